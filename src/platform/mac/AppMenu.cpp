#include "platform/AppMenu.h"

#include "platform/mac/AppMenuItems.h"

namespace platform
{
// A menu bar without menus of its own: the window needs none, and JUCE adds
// entries to the application menu only together with a model.
struct AppMenu::Installed : juce::MenuBarModel
{
    juce::StringArray getMenuBarNames() override { return {}; }
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }

    // Each entry carries its own function, which JUCE calls instead.
    void menuItemSelected (int, int) override {}
};

AppMenu::AppMenu (std::function<void()> showAbout, std::function<void()> checkForUpdates)
    : installed (std::make_unique<Installed>())
{
    // JUCE keeps a copy of the entries.
    const auto items = mac::appMenuItems (std::move (showAbout), std::move (checkForUpdates));
    juce::MenuBarModel::setMacMainMenu (installed.get(), &items);
}

AppMenu::~AppMenu()
{
    // The standard application menu comes back, and no entry reaches the model once it has gone.
    juce::MenuBarModel::setMacMainMenu (nullptr);
}
}
