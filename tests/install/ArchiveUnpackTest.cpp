#include "catalog/Product.h"
#include "install/Installer.h"
#include "platform/Locations.h"
#include "support/AppRunner.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// What unpacking may do, whatever the archive holds, for both kinds of
// archive: an installer placed into a redirected plug-in folder and an update
// image replacing an application folder. Nothing outside the unpacking folder
// changes, and no more is written than the archive declares, up to a limit.
namespace
{
using Fill = std::function<void (const juce::File& folder)>;

struct ArchiveUnpack : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-unpack" };
    const Product& product = products().getReference (0);
    juce::File vst3 = user.root / "VST3";
    juce::File app = user.root / "Applications/REZ EVIRA Zuviver.app";

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
        test::makeBundle (vst3.getChildFile (product.name + ".vst3"), "installed");
        test::makeApp (app, "installed");
    }

    struct Kind
    {
        const char* label;
        juce::File placed;                          // the bundle or application that an unpacking may replace
        juce::File marker;                          // a file in it that says which one is in place
        std::function<juce::File (const Fill&)> archiveWith;    // a usable archive, plus what `fill` adds inside the bundle
        std::function<bool (const juce::File&, juce::String&)> unpack;
        std::function<juce::String (const juce::String&)> sentence;  // the failure sentence for a reason
        juce::String unsafe;
    };

    std::vector<Kind> kinds()
    {
        const auto bundle = vst3.getChildFile (product.name + ".vst3");

        return {
            { "installer", bundle, bundle.getChildFile ("Contents/Resources/moduleinfo.json"),
              [this] (const Fill& fill)
              {
                  return test::zipOf (work.path(), [&] (const juce::File& content)
                  {
                      const auto b = content.getChildFile (product.name + ".vst3");
                      test::makeBundle (b, "new");
                      fill (b.getChildFile ("Contents/Resources"));
                  });
              },
              [this] (const juce::File& zip, juce::String& error) { return Installer::placeFromZip (zip, product, error); },
              [] (const juce::String& reason) { return "Couldn't unpack the installer: " + reason + "."; },
              "The installer package is unsafe: its plug-in must be a folder whose links stay inside it." },
            { "update image", app, app.getChildFile ("res/marker.txt"),
              [this] (const Fill& fill)
              {
                  return test::zipOf (work.path(), [&] (const juce::File& content)
                  {
                      const auto a = content.getChildFile ("REZ EVIRA Zuviver.app");
                      test::makeApp (a, "new");
                      fill (a.getChildFile ("res"));
                  });
              },
              [this] (const juce::File& zip, juce::String& error)
              {
                  juce::String path;
                  return SelfUpdate::replaceBundle (app, zip, path, error);
              },
              [] (const juce::String& reason) { return "Couldn't open the update (" + reason + ")."; },
              "The update is unsafe: its app must be a folder whose links stay inside it." },
        };
    }

    // Whatever an unpacking left in the private temporary folder.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (auto& f : platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        return names;
    }

    static void writeZeros (const juce::File& file, size_t bytes)
    {
        const juce::MemoryBlock zeros (bytes, true);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (zeros.getData(), zeros.getSize())) << file.getFullPathName();
    }
};
}

TEST_F (ArchiveUnpack, NothingOutsideTheUnpackingFolderChanges)
{
    // A link entry naming a file outside: the archive is refused, and the
    // file keeps its time (unpacking once set it through the link).
    const auto outside = work / "outside.txt";
    test::writeFile (outside, "keep");
    const juce::Time past (2001, 0, 1, 12, 0, 0);

    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.label);
        ASSERT_TRUE (outside.setLastModificationTime (past));

        const auto zip = kind.archiveWith ([&] (const juce::File& folder)
        {
            EXPECT_TRUE (juce::File::createSymbolicLink (folder.getChildFile ("escape"), outside.getFullPathName(), true));
        });

        juce::String error;
        EXPECT_FALSE (kind.unpack (zip, error));
        EXPECT_EQ (error, kind.unsafe);
        EXPECT_EQ (outside.getLastModificationTime().toMilliseconds(), past.toMilliseconds());
        EXPECT_EQ (outside.loadFileAsString(), "keep");
        EXPECT_TRUE (kind.marker.loadFileAsString().contains ("installed"));
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}

TEST_F (ArchiveUnpack, ArchivesThatUnpackLargerThanTheLimitAreRefused)
{
    // Three megabytes of zeros pack into a few kilobytes.
    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.label);
        const auto zip = kind.archiveWith ([] (const juce::File& folder) { writeZeros (folder.getChildFile ("zeros.bin"), 3 << 20); });
        ASSERT_LT (zip.getSize(), 100 * 1024);

        user.env.set ("ZAV_UNPACK_LIMIT_MB", "1");
        juce::String error;
        EXPECT_FALSE (kind.unpack (zip, error));
        EXPECT_EQ (error, kind.sentence ("it unpacks to 3.0 MB, more than the 1.0 MB allowed"));
        EXPECT_TRUE (kind.marker.loadFileAsString().contains ("installed"));
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

        // The same archive under a higher limit.
        user.env.set ("ZAV_UNPACK_LIMIT_MB", "8");
        EXPECT_TRUE (kind.unpack (zip, error)) << error;
        EXPECT_TRUE (kind.marker.loadFileAsString().contains ("new"));
    }
}

TEST_F (ArchiveUnpack, AnEntryLongerThanItsDeclaredSizeStopsTheUnpackingAtOnce)
{
    // The central directory says 1000 bytes; the data holds 16 MB of zeros.
    // The real binary runs with a 4 MB limit on the size of any file it
    // writes: writing past it would kill it.
    const auto zip = kinds()[0].archiveWith ([] (const juce::File& folder) { writeZeros (folder.getChildFile ("zeros.bin"), 16 << 20); });
    test::setDeclaredSize (zip, product.name + ".vst3/Contents/Resources/zeros.bin", 1000);

    test::AppRun run;
    run.prefix = { "prlimit", "--fsize=4194304", "--" };
    run.environment = test::AppRun::ownUser (user.root / "child-home", user.root / "child");
    run.environment.add ("ZAV_VST3_DIR=" + vst3.getFullPathName());

    const auto r = run.run ({ "--install-zip", zip.getFullPathName(), product.name });

    ASSERT_TRUE (r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ (r.output, "FAILED Couldn't unpack the installer.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (vst3.getChildFile (product.name + ".vst3/Contents/Resources/moduleinfo.json").loadFileAsString(), "{\"marker\": \"installed\"}");
}
