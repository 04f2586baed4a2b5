#include "install/Installed.h"
#include "install/Installer.h"
#include "platform/Locations.h"
#include "support/Fuzz.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <set>

// Damaged installer archives, from a fixed seed so that a failure can be run
// again: each one either installs a whole bundle or fails with one of the
// placement's sentences, and never leaves anything half done.
TEST (ArchiveFuzz, DamagedArchivesInstallWholeOrFailCleanly)
{
    if (! test::haveZipTool())
        GTEST_SKIP() << "the zip tool is needed to make archives";

    test::IsolatedUser user;
    test::TempFolder work { "zav-fuzz" };
    const auto vst3 = user.root / "VST3";
    user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
    const auto& product = products().getReference (1);

    juce::MemoryBlock original;
    ASSERT_TRUE (test::makeInstaller (work.path(), product.name, true).loadFileAsData (original));

    const std::set<juce::String> sentences {
        "Couldn't unpack the installer.",
        "The installer package is incomplete.",
        "This plug-in has no version for this computer.",
        "The installer package is unsafe: its plug-in must be a folder whose links stay inside it.",
        "Couldn't copy into the VST3 folder. Run REZ EVIRA Zuviver as administrator.",
    };

    const auto zip = work / "damaged.zip";
    juce::Random random (424242);
    int placed = 0;

    for (int i = 0; i < test::fuzzRuns(); ++i)
    {
        // Half of the damage goes into the entry names and the directory at the end.
        auto bytes = test::mutated (original, random);
        if (random.nextBool() && bytes.getSize() > 300)
        {
            juce::MemoryBlock tail (static_cast<const char*> (original.getData()) + original.getSize() - 300, 300);
            bytes = original;
            bytes.removeSection (original.getSize() - 300, 300);
            const auto damagedTail = test::mutated (tail, random);
            bytes.append (damagedTail.getData(), damagedTail.getSize());
        }

        ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String error;
        const bool ok = Installer::placeFromZip (zip, product, error);

        if (ok)
        {
            ++placed;
            EXPECT_TRUE (Installed::bundle (product).isDirectory()) << "run " << i;
        }
        else
        {
            // Damage to the sizes in the directory can make an archive declare more than it may unpack to.
            const auto tooLarge = error.startsWith ("Couldn't unpack the installer: it unpacks to ");
            EXPECT_TRUE (sentences.count (error) == 1 || tooLarge) << "run " << i << ": " << error;
        }

        for (const auto& folder : { vst3, user.root / "Components" })
            EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0)
                << "run " << i << ": no staging copy is left in " << folder.getFullPathName();
    }

    EXPECT_GT (placed, 0) << "some damage (in stored text, say) still leaves a usable archive";
}

// Installer archives whose central directory misstates the sizes of some
// entries, smaller or larger (up to the largest a directory can hold): any
// such archive is refused with one of the unpacking's sentences, and nothing
// reaches the plug-in folder.
TEST (ArchiveFuzz, MisstatedSizesAreRefused)
{
    if (! test::haveZipTool())
        GTEST_SKIP() << "the zip tool is needed to make archives";

    test::IsolatedUser user;
    test::TempFolder work { "zav-fuzz" };
    const auto vst3 = user.root / "VST3";
    user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
    const auto& product = products().getReference (1);

    const auto original = test::makeInstaller (work.path(), product.name, false);
    const juce::ZipFile opened (original);
    const juce::String entries[] = { product.name + ".vst3/" + test::bundleBinary (product.name),
                                     product.name + ".vst3/Contents/Resources/moduleinfo.json" };
    const auto zip = work / "misstated.zip";
    juce::Random random (515151);

    for (int i = 0; i < test::fuzzRuns() / 4; ++i)
    {
        ASSERT_TRUE (original.copyFileTo (zip));
        const auto& entry = entries[random.nextInt (2)];
        const auto* stored = opened.getEntry (entry);
        ASSERT_NE (stored, nullptr) << entry;
        const auto real = (juce::uint32) stored->uncompressedSize;
        const juce::uint32 choices[] = { 0, real - 1, real + 1, (juce::uint32) random.nextInt (1 << 20), 0xffffffffu };
        const auto declared = choices[random.nextInt (5)];
        test::setDeclaredSize (zip, entry, declared != real ? declared : real + 1);

        juce::String error;
        EXPECT_FALSE (Installer::placeFromZip (zip, product, error)) << "run " << i;
        EXPECT_TRUE (error == "Couldn't unpack the installer." || error.startsWith ("Couldn't unpack the installer: it unpacks to "))
            << "run " << i << ": " << error;
        EXPECT_FALSE (Installed::bundle (product).exists()) << "run " << i;
        EXPECT_TRUE (Installed::vst3Dir().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty())
            << "run " << i << ": no staging copy is left";
    }
}
