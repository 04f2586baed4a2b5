// Draws the application logo (PNG, 800 x 234, RGBA) and one cover per product
// (JPEG, 720 x 440) into a resources folder. Everything is drawn from shapes and
// a fixed random seed, so a run gives the same pictures every time.
//
// Usage: zav-make-art RESOURCES_DIR   (reads fonts/, writes images/)

#include "Mark.h"
#include "catalog/Product.h"
#include "ui/Fonts.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>

using namespace juce;

namespace
{
// Both typefaces must be non-null before make is used; main checks this once, before any drawing
// starts.
struct Fonts
{
    Typeface::Ptr regular, bold;

    Font make (float height, bool semiBold) const
    {
        return makeFont (semiBold ? bold : regular, height);
    }
};

// Reads the whole file into memory and builds the typeface from those bytes, so the font needn't
// be installed. The caller has to test the result for null.
Typeface::Ptr loadTypeface (const File& file)
{
    MemoryBlock data;
    file.loadFileAsData (data);
    return Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

constexpr float pi = MathConstants<float>::pi;

// The ink colours text and fine detail, the accent the motif and the glow. The bottom colour also
// fills the middle of motifTidal's handles.
struct Palette
{
    Colour top, bottom, accent, ink;
};

// Background shared by all covers: a vertical gradient, a soft light source and a fine grid.
void paintBackdrop (Graphics& g, Rectangle<float> area, const Palette& p, Point<float> glow)
{
    g.setGradientFill (ColourGradient::vertical (p.top, area.getY(), p.bottom, area.getBottom()));
    g.fillRect (area);

    // A radial gradient whose radius is the distance between its two points, here 360 pixels. It
    // has faded to nothing at the rim, so filling the whole area leaves the rest of the backdrop
    // as it was.
    ColourGradient light (p.accent.withAlpha (0.35f), glow, p.accent.withAlpha (0.0f), glow.translated (360.0f, 0.0f), true);
    g.setGradientFill (light);
    g.fillRect (area);

    g.setColour (Colours::white.withAlpha (0.035f));
    // The grid is counted from zero, not from the area's corner, so the area has to start at the
    // origin, as the image bounds passed by main do.
    for (float x = 0.0f; x < area.getWidth(); x += 24.0f)
        g.drawVerticalLine ((int) x, 0.0f, area.getHeight());
    for (float y = 0.0f; y < area.getHeight(); y += 24.0f)
        g.drawHorizontalLine ((int) y, 0.0f, area.getWidth());
}

// Has to run after the motif, since the dark band is what keeps the text readable over it. All
// positions are fixed for a 720 x 440 cover.
void paintTitle (Graphics& g, const Fonts& fonts, const String& name, const Palette& p)
{
    g.setColour (Colours::black.withAlpha (0.35f));
    g.fillRect (Rectangle<float> (0.0f, 340.0f, 720.0f, 100.0f));

    g.setColour (p.ink);
    g.setFont (fonts.make (54.0f, true));
    g.drawText (name, Rectangle<int> (36, 346, 648, 64), Justification::centredLeft);

    g.setColour (p.ink.withAlpha (0.6f));
    g.setFont (fonts.make (17.0f, false));
    g.drawText ("REZ EVIRA", Rectangle<int> (38, 402, 300, 24), Justification::centredLeft);

    g.setColour (p.accent);
    // The bar spans y 336 to 341 and so straddles the band's top edge at 340. A radius of half its
    // height gives it round ends.
    g.fillRoundedRectangle (Rectangle<float> (38.0f, 336.0f, 54.0f, 5.0f), 2.5f);
}

// Tape chorus: several detuned waves drifting against each other.
void motifDrift (Graphics& g, const Palette& p)
{
    for (int layer = 0; layer < 7; ++layer)
    {
        Path wave;
        const float phase = (float) layer * 0.55f;
        const float amp = 34.0f + (float) layer * 6.0f;

        for (int x = 0; x <= 720; x += 4)
        {
            const float t = (float) x / 720.0f;
            // The last factor swells the wave from 0.6 of its amplitude at the edges to all of it
            // in the middle. For layer 0 at x = 360, t is 0.5, the sine is about -0.95 and y is
            // about 138.
            const float y = 170.0f + amp * std::sin (t * 2.0f * pi * 1.6f + phase) * (0.6f + 0.4f * std::sin (t * pi));
            if (x == 0) wave.startNewSubPath ((float) x, y);
            else        wave.lineTo ((float) x, y);
        }

        g.setColour (p.accent.withAlpha (0.18f + 0.1f * (float) layer).withRotatedHue ((float) layer * 0.02f));
        // Width falls from 5.6 to 2 pixels while opacity rises from 0.18 to 0.78, so broad faint
        // waves lie beneath thin strong ones.
        g.strokePath (wave, PathStrokeType (2.0f + (float) (6 - layer) * 0.6f, PathStrokeType::curved, PathStrokeType::rounded));
    }
}

// Gate: a crystal of facets above a threshold line.
void motifQuartz (Graphics& g, const Palette& p)
{
    // Each facet takes two numbers, length and then width. Adding, removing or reordering a draw
    // changes the facets that follow.
    Random rng (17);
    const Point<float> centre (470.0f, 160.0f);

    for (int i = 0; i < 9; ++i)
    {
        // JUCE measures these angles clockwise from straight up. Facet 4 gets -pi/2, which puts
        // its tip at angle 0, straight up, and its two base corners to the left and right. The
        // others fan out by up to 0.88 radians either way.
        const float angle = -pi / 2.0f + ((float) i - 4.0f) * 0.22f;
        const float length = 90.0f + rng.nextFloat() * 110.0f;
        const float width = 18.0f + rng.nextFloat() * 16.0f;
        const Point<float> tip = centre.getPointOnCircumference (length, angle + pi / 2.0f);
        const Point<float> left = centre.getPointOnCircumference (width, angle);
        const Point<float> right = centre.getPointOnCircumference (width, angle + pi);

        Path facet;
        facet.startNewSubPath (left);
        facet.lineTo (tip);
        facet.lineTo (right);
        // This corner is the same for all the facets, which joins them at the root.
        facet.lineTo (centre.translated (0.0f, 30.0f));
        facet.closeSubPath();

        g.setGradientFill (ColourGradient (p.accent.withAlpha (0.85f), tip, p.accent.darker (0.8f).withAlpha (0.5f), centre, false));
        g.fillPath (facet);
        g.setColour (Colours::white.withAlpha (0.25f));
        g.strokePath (facet, PathStrokeType (1.2f));
    }

    g.setColour (p.ink.withAlpha (0.5f));
    const float dashes[] = { 10.0f, 8.0f };
    Path threshold;
    threshold.startNewSubPath (40.0f, 250.0f);
    threshold.lineTo (680.0f, 250.0f);
    Path dashed;
    // The dashed stroke comes back as an outline, 10 pixels on and 8 off, so it is filled rather
    // than stroked.
    PathStrokeType (2.0f).createDashedStroke (dashed, threshold, dashes, 2);
    g.fillPath (dashed);
}

// Plate reverb: a glowing plate with rising embers.
void motifEmber (Graphics& g, const Palette& p)
{
    Random rng (5);

    // Rings go from the largest, radius 208, to the smallest, radius 26, and each is painted over
    // those before. Their opacities build up: the middle lies under all eight, from 0.05 to 0.26,
    // and ends about 75% accent.
    for (int ring = 8; ring > 0; --ring)
    {
        const float r = (float) ring * 26.0f;
        g.setColour (p.accent.withAlpha (0.05f + 0.03f * (float) (8 - ring)));
        g.fillEllipse (Rectangle<float> (r * 2.0f, r * 2.0f).withCentre ({ 360.0f, 190.0f }));
    }

    for (int i = 0; i < 140; ++i)
    {
        // Position, size and colour all draw from the same sequence, so an extra draw here would
        // move every later ember. x and y are the ellipse's top left corner, not its centre.
        const float x = 120.0f + rng.nextFloat() * 480.0f;
        const float y = 40.0f + rng.nextFloat() * 260.0f;
        const float size = 1.5f + rng.nextFloat() * 4.5f;
        g.setColour (p.accent.brighter (rng.nextFloat()).withAlpha (0.3f + rng.nextFloat() * 0.6f));
        g.fillEllipse (x, y, size, size);
    }

    g.setColour (p.ink.withAlpha (0.7f));
    g.drawRoundedRectangle (Rectangle<float> (230.0f, 150.0f, 260.0f, 80.0f), 8.0f, 2.0f);
}

// Bus compressor: a gain-reduction meter arc with its needle.
void motifNorth (Graphics& g, const Palette& p)
{
    // The pivot shared by arcs, ticks and needle. Angles run clockwise from straight up, so the
    // scale reaches 1.2 radians to either side.
    const Point<float> centre (360.0f, 300.0f);

    for (int i = 0; i < 4; ++i)
    {
        Path arc;
        const float r = 230.0f - (float) i * 34.0f;
        arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, -1.2f, 1.2f, true);
        g.setColour (p.accent.withAlpha (0.75f - 0.15f * (float) i));
        g.strokePath (arc, PathStrokeType (i == 0 ? 5.0f : 2.0f));
    }

    for (int tick = 0; tick <= 12; ++tick)
    {
        // Thirteen ticks, 0.2 radians apart, with tick 6 straight up. Every third starts at radius
        // 226 and crosses the outer arc at 230; the others stop at 236, just outside it.
        const float a = -1.2f + 2.4f * (float) tick / 12.0f;
        const auto outer = centre.getPointOnCircumference (246.0f, a);
        const auto inner = centre.getPointOnCircumference (tick % 3 == 0 ? 226.0f : 236.0f, a);
        g.setColour (p.ink.withAlpha (0.7f));
        g.drawLine ({ inner, outer }, 2.0f);
    }

    g.setColour (p.ink);
    g.drawLine ({ centre, centre.getPointOnCircumference (210.0f, -0.45f) }, 4.0f);
    // Drawn after the needle to cover its blunt end at the pivot.
    g.fillEllipse (Rectangle<float> (22.0f, 22.0f).withCentre (centre));
}

// Equaliser: a response curve over a frequency grid, with band handles.
void motifTidal (Graphics& g, const Palette& p)
{
    g.setColour (p.ink.withAlpha (0.12f));
    for (int i = 1; i < 10; ++i)
        g.drawVerticalLine (i * 72, 40.0f, 320.0f);

    // Maps t, from 0 to 1 across the cover, to a y position. y grows downwards, so the subtracted
    // bells are boosts and the added one is a cut. At t = 0.22 the other bells are almost zero,
    // giving 180 - 70 = 110.
    auto response = [] (float t)
    {
        return 180.0f - 70.0f * std::exp (-std::pow ((t - 0.22f) / 0.08f, 2.0f))
                      + 55.0f * std::exp (-std::pow ((t - 0.55f) / 0.1f, 2.0f))
                      - 60.0f * std::exp (-std::pow ((t - 0.86f) / 0.12f, 2.0f));
    };

    // Two paths are needed: the fill is closed along y = 330, while the curve stays open so that
    // its stroke doesn't run round the bottom edge.
    Path curve, fill;
    for (int x = 0; x <= 720; x += 3)
    {
        const float y = response ((float) x / 720.0f);
        if (x == 0) { curve.startNewSubPath (0.0f, y); fill.startNewSubPath (0.0f, 330.0f); fill.lineTo (0.0f, y); }
        else        { curve.lineTo ((float) x, y); fill.lineTo ((float) x, y); }
    }
    fill.lineTo (720.0f, 330.0f);
    fill.closeSubPath();

    g.setGradientFill (ColourGradient::vertical (p.accent.withAlpha (0.45f), 100.0f, p.accent.withAlpha (0.0f), 330.0f));
    g.fillPath (fill);
    g.setColour (p.accent);
    g.strokePath (curve, PathStrokeType (4.0f, PathStrokeType::curved, PathStrokeType::rounded));

    // These repeat the bell centres in response and must change with them, or the handles leave
    // the peaks and the dip.
    for (float t : { 0.22f, 0.55f, 0.86f })
    {
        const Point<float> handle (t * 720.0f, response (t));
        g.setColour (p.ink);
        g.fillEllipse (Rectangle<float> (16.0f, 16.0f).withCentre (handle));
        g.setColour (p.bottom);
        g.fillEllipse (Rectangle<float> (8.0f, 8.0f).withCentre (handle));
    }
}

// Saturation: a moth's wings made of soft-clipped curves.
void motifMoth (Graphics& g, const Palette& p)
{
    const Point<float> centre (360.0f, 175.0f);

    for (int side = -1; side <= 1; side += 2)
    {
        for (int i = 0; i < 14; ++i)
        {
            Path wing;
            const float spread = 60.0f + (float) i * 14.0f;
            wing.startNewSubPath (centre);
            // tanh levels off, so the wing ends crowd together towards the outside: curve 0 ends
            // on the centre line, curve 6 about 175 pixels out and curve 13 about 224. The side
            // factor mirrors x only.
            wing.cubicTo (centre.translated ((float) side * spread, -150.0f + (float) i * 6.0f),
                          centre.translated ((float) side * (spread + 120.0f), -20.0f),
                          centre.translated ((float) side * std::tanh ((float) i / 6.0f) * 230.0f, 120.0f - (float) i * 4.0f));
            g.setColour (p.accent.withAlpha (0.15f + 0.05f * (float) i).withRotatedHue ((float) i * 0.012f));
            g.strokePath (wing, PathStrokeType (1.6f + (float) i * 0.15f, PathStrokeType::curved, PathStrokeType::rounded));
        }
    }

    // The body comes last, to hide the point where all the wing curves start.
    g.setColour (p.ink);
    g.fillEllipse (Rectangle<float> (14.0f, 120.0f).withCentre (centre.translated (0.0f, 20.0f)));
}

// What a cover needs besides the product's name. The glow is in cover pixels.
struct Style
{
    Palette palette;
    Point<float> glow;
    std::function<void (Graphics&, const Palette&)> motif;
};

bool writeImage (const Image& image, const File& file, ImageFileFormat& format)
{
    // FileOutputStream continues at the end of an existing file, so without this a second run
    // would add the new picture after the old bytes.
    file.deleteFile();
    FileOutputStream out (file);
    return out.openedOk() && format.writeImageToStream (image, out);
}

void drawLogo (Graphics& g, const Fonts& fonts)
{
    const Colour amber (0xffffb04a), ink (0xffeceae6);

    // 27 pixels above and below the 180-pixel mark make up the logo's height of 234. drawMark
    // restores the graphics state, so the text below is placed in plain logo pixels.
    drawMark (g, Rectangle<float> (20.0f, 27.0f, 180.0f, 180.0f));

    g.setColour (ink);
    g.setFont (fonts.make (96.0f, true));
    g.drawText ("REZ EVIRA", Rectangle<int> (228, 30, 572, 110), Justification::centredLeft);

    g.setColour (amber);
    g.setFont (fonts.make (46.0f, false));
    g.drawText ("Zuviver", Rectangle<int> (232, 130, 560, 70), Justification::centredLeft);
}
}

// Returns 2 for wrong usage, 1 for a missing font, a missing style or a failed write, and 0
// otherwise.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: zav-make-art RESOURCES_DIR\n";
        return 2;
    }

    const File resources = File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    Fonts fonts { loadTypeface (resources.getChildFile ("fonts/PretendardRegular.otf")),
                  loadTypeface (resources.getChildFile ("fonts/PretendardSemiBold.otf")) };

    if (fonts.regular == nullptr || fonts.bold == nullptr)
    {
        std::cerr << "The fonts are missing from " << resources.getFullPathName() << "/fonts.\n";
        return 1;
    }

    const auto images = resources.getChildFile ("images");
    const auto covers = images.getChildFile ("covers");
    // Creates the images folder too if needed, so this must come before the logo is written.
    covers.createDirectory();

    PNGImageFormat png;
    JPEGImageFormat jpeg;
    jpeg.setQuality (0.82f);

    Image logo (Image::ARGB, 800, 234, true);
    {
        Graphics g (logo);
        drawLogo (g, fonts);
    }

    bool ok = writeImage (logo, images.getChildFile ("logo.png"), png);

    const Colour ink (0xffeceae6);
    // Keyed by product id. A product without an entry ends the run with an error, leaving the
    // pictures already written in place.
    const std::map<String, Style> styles {
        { "velvet-drift",  { { Colour (0xff2a1740), Colour (0xff0f0a1c), Colour (0xffd08cff), ink }, { 200.0f, 120.0f }, motifDrift } },
        { "quartzgate",    { { Colour (0xff0f2a33), Colour (0xff08141a), Colour (0xff7fe3ff), ink }, { 480.0f, 140.0f }, motifQuartz } },
        { "ember-plate",   { { Colour (0xff3a1408), Colour (0xff140604), Colour (0xffffb04a), ink }, { 360.0f, 190.0f }, motifEmber } },
        { "north-bus",     { { Colour (0xff132033), Colour (0xff070c14), Colour (0xff9fc3ff), ink }, { 360.0f, 280.0f }, motifNorth } },
        { "tidal-eq",      { { Colour (0xff06302b), Colour (0xff041411), Colour (0xff4ade80), ink }, { 150.0f, 140.0f }, motifTidal } },
        { "moth-wing-sat", { { Colour (0xff33281a), Colour (0xff120e09), Colour (0xfff2d18b), ink }, { 360.0f, 150.0f }, motifMoth } },
    };

    for (auto& product : products())
    {
        const auto style = styles.find (product.id);

        if (style == styles.end())
        {
            std::cerr << "No cover style for " << product.id << ".\n";
            return 1;
        }

        Image image (Image::RGB, 720, 440, true);
        Graphics g (image);
        paintBackdrop (g, image.getBounds().toFloat(), style->second.palette, style->second.glow);
        style->second.motif (g, style->second.palette);
        paintTitle (g, fonts, product.name, style->second.palette);

        // The hyphens are dropped, so "moth-wing-sat" becomes mothwingsat.jpg. Ids that differ
        // only in hyphens would share a file.
        const auto file = covers.getChildFile (product.id.removeCharacters ("-") + ".jpg");
        // The write stands to the left of && so that it still happens after an earlier failure,
        // which ok goes on remembering.
        ok = writeImage (image, file, jpeg) && ok;
        std::cout << file.getFileName() << ": " << file.getSize() << " bytes\n";
    }

    std::cout << "logo.png: " << images.getChildFile ("logo.png").getSize() << " bytes\n";
    return ok ? 0 : 1;
}
