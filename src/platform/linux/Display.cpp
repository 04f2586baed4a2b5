/*
 * Takes a non-empty DISPLAY variable as a display, without trying to connect.
 */
#include "platform/Display.h"

#include <cstdlib>

namespace platform
{
bool hasDisplay()
{
    const auto* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != '\0';
}
}
