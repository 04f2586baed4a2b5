/*
 * Runs the demo release program with an empty folder as its whole PATH, then opens each archive it
 * should have written with the application's own unpacker. For every product, platform and version
 * it checks that the bundle is usable, carries the version in the archive's name and has an
 * executable binary.
 */
#include "catalog/Product.h"
#include "install/ArchiveUnpack.h"
#include "install/BundleVersion.h"
#include "platform/PluginBinary.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    bool executable (const juce::File& file)
    {
        const auto mode = test::modeOf (file);
        // A negative mode must be ruled out first: -1 has all its bits set and would pass the
        // mask. All three execute bits are needed, so 0755 passes and 0744 does not.
        return mode >= 0 && (mode & 0111) == 0111;
    }
}

// zav-make-demo-releases as the service package runs it, where no zip tool
// need be installed: its archives are written by the program itself, and the
// application unpacks them with every check of an install.
TEST (DemoReleases, WritesArchivesWithoutOutsideToolsThatTheAppUnpacks)
{
    test::TempFolder work { "zav-demo-releases" };
    const auto releases = work / "releases";
    const auto noTools = work / "no-tools";
    ASSERT_TRUE (noTools.createDirectory());

    // What a killed run left beside an archive it was writing.
    const auto left = releases.getChildFile ("products/" + products().getReference (0).id + "/linux/.1.2.0.zip.part-0123456789abcdef");
    test::writeFile (left, "half an archive");

    const auto r = platform::runProcess ({ "/usr/bin/env", "PATH=" + noTools.getFullPathName(), ZAV_DEMO_RELEASES_PATH, releases.getFullPathName() });
    ASSERT_TRUE (r.succeeded()) << r.output << r.errorOutput;
    EXPECT_FALSE (left.exists());
    EXPECT_EQ (r.output, "Filled " + releases.getFullPathName() + " with demo releases of " + juce::String (products().size()) + " products.\n");

    for (const auto& p : products())
        for (const juce::String platformWord : { "mac", "linux" })
            for (const juce::String version : { "1.0.0", "1.2.0" })
            {
                SCOPED_TRACE ((p.id + " " + platformWord + " " + version).toStdString());
                const auto zip = releases.getChildFile ("products/" + p.id + "/" + platformWord + "/" + version + ".zip");
                // Each archive gets a folder of its own, so the count of entries below sees
                // nothing from another one.
                const auto into = work.path().getChildFile ("unpacked").getChildFile (p.id + "-" + platformWord + "-" + version);
                ASSERT_TRUE (into.createDirectory());
                juce::String why;
                // Ends the test at the first archive that does not unpack whole, since the checks
                // below need its contents.
                ASSERT_EQ (unpackArchive (zip, into, why), Unpacked::whole) << why;

                const auto vst3 = into.getChildFile (p.name + ".vst3");
                EXPECT_EQ (checkBundle (vst3), BundleState::usable);
                EXPECT_EQ (bundleVersion (vst3), version);

                if (platformWord == "linux")
                {
                    const auto binary = platform::nativePluginBinary (vst3);
                    EXPECT_TRUE (binary.existsAsFile());
                    EXPECT_TRUE (executable (binary));
                    // A Linux archive holds the .vst3 alone, while a mac one also brings the
                    // .component.
                    EXPECT_EQ (into.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
                }
                else
                {
                    EXPECT_TRUE (executable (vst3.getChildFile ("Contents/MacOS/" + p.name)));
                    EXPECT_EQ (checkBundle (into.getChildFile (p.name + ".component")), BundleState::usable);
                }
            }
}
