// Draws the application's icon, the logo's mark alone, as a square PNG.
//
// Usage: zav-make-icon SIZE FILE.png   (SIZE in pixels, 16 to 1024)

#include "Mark.h"

#include <iostream>

using namespace juce;

int main (int argc, char** argv)
{
    const String sizeText (argc == 3 ? argv[1] : "");
    const auto size = sizeText.getIntValue();

    if (argc != 3 || ! sizeText.containsOnly ("0123456789") || size < 16 || size > 1024)
    {
        std::cerr << "Usage: zav-make-icon SIZE FILE.png   (SIZE in pixels, 16 to 1024)\n";
        return 2;
    }

    Image icon (Image::ARGB, size, size, true);
    {
        Graphics g (icon);
        // A margin of a sixteenth, as icon themes leave around a square.
        drawMark (g, icon.getBounds().toFloat().reduced ((float) size / 16.0f));
    }

    const auto file = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[2]));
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
