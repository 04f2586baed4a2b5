/*
 * Builds the plug-in bundles, application folders and zip archives that installer and update tests
 * feed in, both well-formed ones and ones that must be refused. makeBundle or makeApp fills a
 * scratch content folder, zipFolder packs it with the system's zip tool, and the scratch folder is
 * deleted so that only the archive stays in the work folder. zipWithNames goes through JUCE's
 * builder instead, and setDeclaredSize patches an archive already on disk. Problems are reported
 * as gtest failures: an ASSERT leaves only the helper it stands in, and the caller carries on.
 */
#include "support/ZipMaker.h"

#include "install/MacAdmin.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace test
{
juce::String bundleBinary (const juce::String& productName)
{
    return "Contents/x86_64-linux/" + productName + ".so";
}

void writePluginBinary (const juce::File& file, const juce::File& sharedObject, const juce::String& marker)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (sharedObject.loadFileAsData (bytes)) << sharedObject.getFullPathName();

    // Bytes after the end of a shared object change nothing in how it loads.
    bytes.append (("binary " + marker).toRawUTF8(), ("binary " + marker).getNumBytesAsUTF8());
    // The nested folders must exist first, because writing the file does not create them.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    // Newly written files carry no execute permission, so the mode is set after the write.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0755), 0);
}

juce::File loadingPlugin()
{
    return juce::File (ZAV_DEMO_PLUGIN_PATH);
}

juce::File unloadablePlugin()
{
    return juce::File (ZAV_UNLOADABLE_PLUGIN_PATH);
}

juce::File foreignPlugin (const juce::File& folder)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (loadingPlugin().loadFileAsData (bytes));

    // e_machine, at offset 18 in the file's byte order: ARM64 here unless this is one, then x86-64.
    auto* header = static_cast<unsigned char*> (bytes.getData());
    // Byte 5 of an ELF header gives the byte order, 1 for little-endian. On x86-64, bytes 18 and
    // 19 are 62 and 0, so `own` is 62, `other` becomes 183, and the low byte goes back to offset
    // 18.
    const bool littleEndian = header[5] == 1;
    const int own = littleEndian ? header[18] | (header[19] << 8) : (header[18] << 8) | header[19];
    const int other = own == 183 ? 62 : 183;
    header[littleEndian ? 18 : 19] = (unsigned char) (other & 0xff);
    header[littleEndian ? 19 : 18] = (unsigned char) (other >> 8);

    // A second call with the same folder gets a numbered name, so earlier results are not
    // overwritten.
    const auto file = folder.getNonexistentChildFile ("foreign", ".so", false);
    EXPECT_TRUE (folder.createDirectory());
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

juce::String binaryText (const juce::File& binary)
{
    juce::MemoryBlock bytes;
    binary.loadFileAsData (bytes);
    const std::string all (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Searches from the end, because the shared object's own bytes may also contain "binary ". A
    // marker that itself holds that text would come back cut short.
    const auto at = all.rfind ("binary ");
    return at == std::string::npos ? juce::String() : juce::String::fromUTF8 (all.data() + at, (int) (all.size() - at));
}

void makeBundle (const juce::File& bundle, const juce::String& marker)
{
    // The binary is named after the bundle folder, so "Tidal EQ.vst3" holds
    // "Contents/x86_64-linux/Tidal EQ.so".
    const auto name = bundle.getFileNameWithoutExtension();
    writePluginBinary (bundle.getChildFile (bundleBinary (name)), loadingPlugin(), marker);
    writeFile (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), "{\"marker\": \"" + marker + "\"}", 0644);
    // The target is relative to Contents, so the link still resolves wherever the bundle is
    // unpacked.
    EXPECT_TRUE (juce::File::createSymbolicLink (bundle.getChildFile ("Contents/current"), "x86_64-linux", true));
}

void zipFolder (const juce::File& folder, const juce::File& zip)
{
    // Changing into the folder first makes the stored names relative to it. -y stores links as
    // links; without it zip would follow them and pack their targets. zip adds to an archive that
    // already exists, so `zip` should name a new file.
    const auto result = platform::runProcess ({ "/bin/sh", "-c",
        "cd " + MacAdmin::q (folder.getFullPathName()) + " && zip -q -r -y " + MacAdmin::q (zip.getFullPathName()) + " ." });
    ASSERT_TRUE (result.succeeded()) << result.errorOutput;
}

juce::File makeInstaller (const juce::File& workFolder, const juce::String& productName, bool withAu, const juce::String& marker)
{
    // Unused names for the content folder and the archive let several installers share one work
    // folder.
    const auto content = workFolder.getNonexistentChildFile ("content", {}, false);
    makeBundle (content.getChildFile (productName + ".vst3"), marker);

    if (withAu)
        makeBundle (content.getChildFile (productName + ".component"), marker);

    writeFile (content.getChildFile ("README.txt"), "Thank you.");
    const auto zip = workFolder.getNonexistentChildFile ("installer", ".zip", false);
    zipFolder (content, zip);
    content.deleteRecursively();
    return zip;
}

juce::File zipOf (const juce::File& workFolder, const std::function<void (const juce::File& content)>& fill)
{
    const auto content = workFolder.getNonexistentChildFile ("content", {}, false);
    content.createDirectory();
    // `fill` runs to its end before the zipping starts, so it may capture the caller's locals by
    // reference.
    fill (content);
    const auto zip = workFolder.getNonexistentChildFile ("installer", ".zip", false);
    zipFolder (content, zip);
    content.deleteRecursively();
    return zip;
}

juce::File zipWithNames (const juce::File& zip, const std::vector<std::pair<juce::File, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;

    // Links are stored uncompressed at level 0, since their content is just the target path;
    // ordinary files are deflated at level 6.
    for (const auto& [source, storedName] : entries)
        builder.addFile (source, source.isSymbolicLink() ? 0 : 6, storedName);

    // The stream starts at the end of an existing file, so `zip` should not exist yet.
    juce::FileOutputStream out (zip);
    EXPECT_TRUE (builder.writeToStream (out, nullptr)) << zip.getFullPathName();
    return zip;
}

std::vector<std::pair<juce::String, juce::File>> unsafeInstallers (const juce::File& workFolder, const juce::String& productName)
{
    const auto bundleWithLink = [&] (const juce::String& linkPath, const juce::String& target)
    {
        return zipOf (workFolder, [&] (const juce::File& content)
        {
            const auto bundle = content.getChildFile (productName + ".vst3");
            makeBundle (bundle, "unsafe");
            // A link can be made whether or not its target exists; the target is only text and is
            // not opened here. From Contents, "../../outside" names something beside the bundle.
            EXPECT_TRUE (juce::File::createSymbolicLink (bundle.getChildFile (linkPath), target, true)) << linkPath;
        });
    };

    return {
        { "linked bundle", zipOf (workFolder, [&] (const juce::File& content)
            {
                makeBundle (content.getChildFile ("elsewhere"), "unsafe");
                EXPECT_TRUE (juce::File::createSymbolicLink (content.getChildFile (productName + ".vst3"), "elsewhere", true));
            }) },
        { "absolute link", bundleWithLink ("Contents/passwords", "/etc/shadow") },
        { "link that climbs out", bundleWithLink ("Contents/outside", "../../outside") },
        { "link that climbs out through a link", zipOf (workFolder, [&] (const juce::File& content)
            {
                // Read by name alone, "up/.." stays inside; resolved, it leaves the bundle.
                const auto bundle = content.getChildFile (productName + ".vst3");
                makeBundle (bundle, "unsafe");
                // "up" leads to the bundle itself, so "up/.." resolves to the folder that holds
                // the bundle.
                EXPECT_TRUE (juce::File::createSymbolicLink (bundle.getChildFile ("Contents/up"), "..", true));
                EXPECT_TRUE (juce::File::createSymbolicLink (bundle.getChildFile ("Contents/out"), "up/..", true));
            }) },
    };
}

juce::File standInProgram()
{
    return juce::File (ZAV_STAND_IN_PATH);
}

void makeApp (const juce::File& app, const juce::String& marker)
{
    const auto program = app.getChildFile ("zuviver");
    app.createDirectory();
    ASSERT_TRUE (standInProgram().copyFileTo (program));
    ::chmod (program.getFullPathName().toRawUTF8(), 0755);
    writeFile (app.getChildFile ("res/marker.txt"), marker, 0644);
    EXPECT_TRUE (juce::File::createSymbolicLink (app.getChildFile ("lib"), "zuviver", true));
}

juce::File appImage (const juce::File& workFolder, const juce::String& marker)
{
    return zipOf (workFolder, [&] (const juce::File& content) { makeApp (content.getChildFile ("REZ EVIRA Zuviver.app"), marker); });
}

void setDeclaredSize (const juce::File& zip, const juce::String& entryName, juce::uint32 size)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zip.loadFileAsData (bytes));

    auto* data = static_cast<char*> (bytes.getData());
    const auto name = entryName.toStdString();
    bool found = false;

    // Central directory entries: signature, then the sizes at 20 and 24, the name at 46.
    for (size_t pos = 0; pos + 46 <= bytes.getSize(); ++pos)
    {
        // The scan moves one byte at a time and acts where the four signature bytes match, so it
        // needs no end-of-directory record. The local header's size is left as it was, and the two
        // then disagree.
        if (juce::ByteOrder::littleEndianInt (data + pos) != 0x02014b50)
            continue;

        const auto nameLength = juce::ByteOrder::littleEndianShort (data + pos + 28);

        if (pos + 46 + nameLength <= bytes.getSize() && std::string (data + pos + 46, nameLength) == name)
        {
            // Little-endian, lowest byte first: 1000 is written as E8 03 00 00.
            for (int i = 0; i < 4; ++i)
                data[pos + 24 + (size_t) i] = (char) ((size >> (8 * i)) & 0xff);
            found = true;
        }
    }

    ASSERT_TRUE (found) << entryName;
    ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));
}

bool haveZipTool()
{
    return juce::File ("/usr/bin/zip").existsAsFile();
}
}
