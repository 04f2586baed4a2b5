#include "platform/WindowEventFlow.h"

namespace platform
{
    // The run loop takes every event from the window server itself: nothing
    // is read ahead out of its sight, so nothing needs to be kept moving.
    struct WindowEventFlow::Impl {};

    WindowEventFlow::WindowEventFlow() : impl (std::make_unique<Impl>()) {}
    WindowEventFlow::~WindowEventFlow() = default;
}
