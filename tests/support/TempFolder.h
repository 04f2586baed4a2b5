#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace test
{
    /** A fresh folder under the system's temporary folder, deleted with the object. */
    class TempFolder
    {
    public:
        explicit TempFolder (const juce::String& label = "zav-test");
        ~TempFolder();

        const juce::File& path() const noexcept { return folder; }
        juce::File operator/ (const juce::String& child) const { return folder.getChildFile (child); }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (TempFolder)
    };

    /** Sets or clears environment variables and puts the old values back when it goes. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment() = default;
        ~ScopedEnvironment();

        ScopedEnvironment& set (const char* name, const juce::String& value);
        ScopedEnvironment& unset (const char* name);

    private:
        void remember (const char* name);
        std::map<std::string, std::optional<std::string>> saved;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
    };

    /** A home, configuration and cache folder of the test's own, with no redirect or limit set:
        HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME point into a fresh folder, and no
        service or manifest address from outside the test is left set. */
    struct IsolatedUser
    {
        TempFolder root { "zav-user" };
        ScopedEnvironment env;
        juce::File home, config, cache;

        IsolatedUser();
    };

    /** Writes a file with the given text and Unix mode, creating its folders. */
    void writeFile (const juce::File& file, const juce::String& text, int mode = 0644);

    /** Writes a file of `bytes` random bytes from a fixed seed, creating its folders. */
    void writeNoise (const juce::File& file, size_t bytes, int seed);

    /** The Unix permission bits of a file or folder (not following a link). */
    int modeOf (const juce::File& file);
}
