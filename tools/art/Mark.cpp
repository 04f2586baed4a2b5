#include "Mark.h"

using namespace juce;

void drawMark (Graphics& g, Rectangle<float> area)
{
    // Drawn on a 180-unit square, the size the mark has in the logo.
    const Colour amber (0xffffb04a);
    const auto mark = Rectangle<float> (0.0f, 0.0f, 180.0f, 180.0f);

    Graphics::ScopedSaveState saved (g);
    g.addTransform (AffineTransform::scale (area.getWidth() / mark.getWidth()).translated (area.getPosition()));

    g.setGradientFill (ColourGradient (amber, mark.getTopLeft(), amber.darker (0.6f), mark.getBottomRight(), false));
    g.fillRoundedRectangle (mark, markCornerShare * mark.getWidth());

    // Flat, a fall, flat again.
    Path z;
    z.startNewSubPath (42.0f, 47.0f);
    z.lineTo (138.0f, 47.0f);
    z.lineTo (42.0f, 133.0f);
    z.lineTo (138.0f, 133.0f);
    g.setColour (Colour (0xff111113));
    g.strokePath (z, PathStrokeType (17.0f, PathStrokeType::mitered, PathStrokeType::rounded));
}
