/*
 * Gives a test folders, files and environment variables of its own. TempFolder deletes its folder
 * and ScopedEnvironment restores its variables when they are destroyed. IsolatedUser joins the
 * two: its variables point into its own folder, and since env is declared after root, the old
 * values are back before the folder is deleted.
 */
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace test
{
TempFolder::TempFolder (const juce::String& label)
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile (label + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false);
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

void ScopedEnvironment::remember (const char* name)
{
    // Only the first value counts: with HOME at /a, setting /b and then /c still restores /a.
    if (saved.count (name) != 0)
        return;

    const char* old = std::getenv (name);
    // nullopt records that the variable was unset, so that the destructor removes it instead of
    // leaving it set to an empty text.
    saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
}

ScopedEnvironment& ScopedEnvironment::set (const char* name, const juce::String& value)
{
    remember (name);
    ::setenv (name, value.toRawUTF8(), 1);
    return *this;
}

ScopedEnvironment& ScopedEnvironment::unset (const char* name)
{
    remember (name);
    ::unsetenv (name);
    return *this;
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (auto& [name, value] : saved)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

IsolatedUser::IsolatedUser()
{
    home = root / "home";
    config = root / "config";
    cache = root / "cache";
    // Only home is made here; config and cache are just paths until something creates them.
    home.createDirectory();

    env.set ("HOME", home.getFullPathName())
       .set ("XDG_CONFIG_HOME", config.getFullPathName())
       .set ("XDG_CACHE_HOME", cache.getFullPathName())
       .unset ("ZAV_VST3_DIR")
       .unset ("ZAV_ADMIN_TEST")
       .unset ("ZAV_UNPACK_LIMIT_MB")
       .unset ("ZAV_API")
       .unset ("ZAV_CONNECT_MANIFEST");
}

void writeFile (const juce::File& file, const juce::String& text, int mode)
{
    file.getParentDirectory().createDirectory();
    // The mode is set after the write, so the umask has no say in it.
    file.replaceWithText (text, false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode);
}

void writeNoise (const juce::File& file, size_t bytes, int seed)
{
    juce::MemoryBlock noise (bytes);
    juce::Random (seed).fillBitsRandomly (noise.getData(), noise.getSize());
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (noise.getData(), noise.getSize())) << file.getFullPathName();
}

int modeOf (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    // Drops the file type but keeps the setuid, setgid and sticky bits: 0100644 becomes 0644.
    return (int) (info.st_mode & 07777);
}
}
