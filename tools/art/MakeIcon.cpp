// Draws the application's icon, the logo's mark alone, as a square PNG.
//
// Usage: zav-make-icon [--mac] SIZE FILE.png   (SIZE in pixels, 16 to 1024)
//
// --mac places the mark on macOS's icon grid (824 of 1024 units, with a
// shadow beneath), so that it sits among the other applications' icons.

#include "Mark.h"

#include <iostream>

using namespace juce;

int main (int argc, char** argv)
{
    const bool mac = argc == 4 && String (argv[1]) == "--mac";
    const int first = mac ? 2 : 1;
    const String sizeText (argc == first + 2 ? argv[first] : "");
    const auto size = sizeText.getIntValue();

    if (argc != first + 2 || ! sizeText.containsOnly ("0123456789") || size < 16 || size > 1024)
    {
        std::cerr << "Usage: zav-make-icon [--mac] SIZE FILE.png   (SIZE in pixels, 16 to 1024)\n";
        return 2;
    }

    const auto unit = (float) size / 1024.0f;
    Image icon (Image::ARGB, size, size, true);
    {
        Graphics g (icon);

        if (mac)
        {
            const auto body = icon.getBounds().toFloat().reduced (100.0f * unit);
            Path outline;
            outline.addRoundedRectangle (body.translated (0.0f, 10.0f * unit), body.getWidth() * markCornerShare);
            DropShadow (Colours::black.withAlpha (0.3f), roundToInt (20.0f * unit), {}).drawForPath (g, outline);
            drawMark (g, body);
        }
        else
        {
            // A margin of a sixteenth, as icon themes leave around a square.
            drawMark (g, icon.getBounds().toFloat().reduced ((float) size / 16.0f));
        }
    }

    const auto file = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[first + 1]));
    file.deleteFile();
    FileOutputStream out (file);
    PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (icon, out))
    {
        std::cerr << "Couldn't write the icon to " << file.getFullPathName() << ".\n";
        return 1;
    }

    return 0;
}
