#include "platform/Display.h"

#include <CoreGraphics/CoreGraphics.h>

namespace platform
{
bool hasDisplay()
{
    // A process started where nobody is logged in to the window server (an ssh
    // session, a daemon) has no graphical session to open windows in.
    const auto session = CGSessionCopyCurrentDictionary();

    if (session == nullptr)
        return false;

    CFRelease (session);
    return true;
}
}
