#include "platform/AppMenu.h"

namespace platform
{
// Linux desktops give an application no menu bar of the system's, and the
// window has none of its own: there is nothing to add the entries to, so
// nothing is installed. The window's update card offers what the check finds.
struct AppMenu::Installed {};

AppMenu::AppMenu (std::function<void()>, std::function<void()>) {}

AppMenu::~AppMenu() = default;
}
