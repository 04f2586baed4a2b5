#pragma once

#include <functional>
#include <memory>

namespace platform
{
    /** The application's own entries in the system's application menu,
        "About REZ EVIRA Zuviver" and "Check for Updates…", for as long as this
        object lives. Each runs its function on the message thread, some time
        after it was chosen. Message thread only. */
    class AppMenu
    {
    public:
        AppMenu (std::function<void()> showAbout, std::function<void()> checkForUpdates);
        ~AppMenu();

        AppMenu (const AppMenu&) = delete;
        AppMenu& operator= (const AppMenu&) = delete;

    private:
        struct Installed;
        std::unique_ptr<Installed> installed;
    };
}
