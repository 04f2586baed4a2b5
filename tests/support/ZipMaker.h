#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace test
{
    /** Lays out a plug-in bundle folder the way the maker ships it: an
        executable binary that loads (0755), a resource (0644) and a symbolic link. */
    void makeBundle (const juce::File& bundle, const juce::String& marker = "v1");

    /** Writes a real shared object (`sharedObject`'s bytes) followed by the
        text "binary MARKER", which binaryText reads back; mode 0755. */
    void writePluginBinary (const juce::File& file, const juce::File& sharedObject, const juce::String& marker);

    /** A shared object for this machine whose GetPluginFactory gives a factory. */
    juce::File loadingPlugin();

    /** A shared object for this machine that does not load (a symbol nobody provides). */
    juce::File unloadablePlugin();

    /** The loading shared object with its ELF machine changed to another
        machine's, written into `folder`. */
    juce::File foreignPlugin (const juce::File& folder);

    /** The "binary MARKER" text at the end of a binary writePluginBinary wrote. */
    juce::String binaryText (const juce::File& binary);

    /** Zips the contents of `folder` into `zip` with the zip tool, storing
        Unix modes and symbolic links as links. */
    void zipFolder (const juce::File& folder, const juce::File& zip);

    /** A complete installer archive for the product name: name.vst3 and,
        when asked, name.component at the top level. */
    juce::File makeInstaller (const juce::File& workFolder, const juce::String& productName,
                              bool withAu, const juce::String& marker = "v1");

    /** An archive of whatever `fill` puts into an empty content folder, zipped
        as the maker would (modes and links kept). */
    juce::File zipOf (const juce::File& workFolder, const std::function<void (const juce::File& content)>& fill);

    /** An archive written by JUCE's own writer, which stores names the zip tool
        will not (absolute, with ".." parts): each source file (or link) under
        its stored name. */
    juce::File zipWithNames (const juce::File& zip, const std::vector<std::pair<juce::File, juce::String>>& entries);

    /** Installer archives that must never be placed, each with a label: the
        bundle a link to a folder, a link inside the bundle that is absolute,
        one that climbs out, and one that climbs out through another link. */
    std::vector<std::pair<juce::String, juce::File>> unsafeInstallers (const juce::File& workFolder, const juce::String& productName);

    /** The relative path of the bundle's binary. */
    juce::String bundleBinary (const juce::String& productName);

    /** A small program for this machine (an ELF file) that stands in for the
        application in update images; see StandInProgram.cpp. */
    juce::File standInProgram();

    /** Lays out an application folder the way the maker ships it: the program
        (the stand-in, 0755) at "zuviver", a resource saying `marker` and a link. */
    void makeApp (const juce::File& app, const juce::String& marker = "new");

    /** An update image holding one application folder "REZ EVIRA Zuviver.app"
        made by makeApp. */
    juce::File appImage (const juce::File& workFolder, const juce::String& marker = "new");

    /** Rewrites the uncompressed size that the archive's central directory
        declares for the entry named `entryName`, as a crafted archive would. */
    void setDeclaredSize (const juce::File& zip, const juce::String& entryName, juce::uint32 size);

    /** True when the zip tool is there to make archives. */
    bool haveZipTool();
}
