#include "platform/Browser.h"

#include "platform/mac/Tools.h"
#include "platform/posix/OwnSession.h"

#include <unistd.h>

namespace platform
{
    bool openInBrowser (const juce::String& address)
    {
        // open(1) hands the address to the user's default browser through Launch Services.
        const auto opener = mac::systemTools().path ("open");

        if (::access (opener.toRawUTF8(), X_OK) != 0)
            return false;

        // Started in the background by a shell in a session of its own, without
        // this process's descriptors: the instance lock must end with the process.
        return startInBackground (opener, address);
    }
}
