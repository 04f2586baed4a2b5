// zav-make-demo-releases: fills a release folder with a small installer
// archive for every product, for macOS (VST3 and Audio Unit bundles) and for
// Linux (VST3 only), in two versions each so that the newest is the one served.
//   zav-make-demo-releases FOLDER

#include "ToolOptions.h"
#include "catalog/Product.h"
#include "platform/TempFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

#include <sys/stat.h>

// The demo plug-in's shared object, built by the build and carried inside this program.
extern const unsigned char demoPluginBinary[];
extern const std::size_t demoPluginBinarySize;

namespace
{
    const juce::StringArray versions { "1.0.0", "1.2.0" };

    const juce::String usage = "Usage: zav-make-demo-releases FOLDER\n"
                               "Writes small demo installers of every product, for mac and linux in two versions\n"
                               "each, into the release folder FOLDER (made when missing), for zav-service to serve.\n";

    struct WriterCloser
    {
        void operator() (archive* a) const { archive_write_free (a); }
    };

    struct EntryCloser
    {
        void operator() (archive_entry* e) const { archive_entry_free (e); }
    };

    // A folder when `data` is null, else a file. The app's unpacker takes a
    // file's execute bits from the Unix mode stored with it.
    bool addEntry (archive* out, const juce::String& name, int mode, const void* data = nullptr, std::size_t size = 0)
    {
        const std::unique_ptr<archive_entry, EntryCloser> entry (archive_entry_new());
        archive_entry_set_pathname_utf8 (entry.get(), name.toRawUTF8());
        archive_entry_set_filetype (entry.get(), data == nullptr ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm (entry.get(), (mode_t) mode);
        archive_entry_set_size (entry.get(), (la_int64_t) size);
        archive_entry_set_mtime (entry.get(), std::time (nullptr), 0);

        return archive_write_header (out, entry.get()) == ARCHIVE_OK
            && (size == 0 || archive_write_data (out, data, size) == (la_ssize_t) size);
    }

    bool addBundle (archive* out, const juce::String& bundle, const Product& p, const juce::String& version, bool mac)
    {
        // The Linux binary loads for real, so the install's load check passes.
        const auto binaryFolder = bundle + (mac ? "/Contents/MacOS/" : "/Contents/x86_64-linux/");
        const auto macBinary = "demo build of " + p.name + " " + version + "\n";
        const auto moduleInfo = "{\"Name\": \"" + p.name + "\", \"Version\": \"" + version + "\"}\n";

        return addEntry (out, bundle + "/", 0755)
            && addEntry (out, bundle + "/Contents/", 0755)
            && addEntry (out, binaryFolder, 0755)
            && (mac ? addEntry (out, binaryFolder + p.name, 0755, macBinary.toRawUTF8(), macBinary.getNumBytesAsUTF8())
                    : addEntry (out, binaryFolder + p.name + ".so", 0755, demoPluginBinary, demoPluginBinarySize))
            && addEntry (out, bundle + "/Contents/Resources/", 0755)
            && addEntry (out, bundle + "/Contents/Resources/moduleinfo.json", 0644, moduleInfo.toRawUTF8(), moduleInfo.getNumBytesAsUTF8());
    }

    // Written under a hidden name (which the service leaves out) and renamed
    // into place, so a running service never offers half an archive.
    bool makeArchive (const juce::File& releases, const Product& p, const juce::String& platformWord, const juce::String& version)
    {
        const bool mac = platformWord == "mac";
        const auto zip = releases.getChildFile ("products/" + p.id + "/" + platformWord + "/" + version + ".zip");
        const auto folder = zip.getParentDirectory();
        const auto prefix = "." + zip.getFileName() + ".part-";

        if (! folder.createDirectory())
            return false;

        // A name of this run's own, claimed while it is written: what a killed
        // run left goes, what another run is writing stays.
        platform::removeUnclaimedFiles (folder, prefix, {});
        const platform::ClaimedFile part (folder, prefix, {});
        const std::unique_ptr<archive, WriterCloser> out (archive_write_new());
        const auto partPath = part.getFile().getFullPathName();

        const bool written = part.isValid() && out != nullptr
            && archive_write_set_format_zip (out.get()) == ARCHIVE_OK
            && archive_write_set_options (out.get(), "hdrcharset=UTF-8") == ARCHIVE_OK
            && archive_write_open_filename (out.get(), partPath.toRawUTF8()) == ARCHIVE_OK
            && addBundle (out.get(), p.name + ".vst3", p, version, mac)
            && (! mac || addBundle (out.get(), p.name + ".component", p, version, mac))
            && archive_write_close (out.get()) == ARCHIVE_OK;

        // A claimed file is the user's alone; an archive is for every reader. The
        // claim's own clean-up finds the name gone once it is in place.
        return written && ::chmod (partPath.toRawUTF8(), 0644) == 0
            && std::rename (partPath.toRawUTF8(), zip.getFullPathName().toRawUTF8()) == 0;
    }
}

int main (int argc, char** argv)
{
    if (const auto status = answerOptions (argc, argv, "zav-make-demo-releases", usage))
        return *status;

    if (argc != 2)
    {
        std::cerr << usage;
        return 2;
    }

    const auto releases = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    for (auto& p : products())
        for (auto* platform : { "mac", "linux" })
            for (auto& version : versions)
                if (! makeArchive (releases, p, platform, version))
                {
                    std::cerr << "Couldn't write the " << platform << " archive of " << p.name << " " << version
                              << " into " << releases.getFullPathName() << ".\n";
                    return 1;
                }

    std::cout << "Filled " << releases.getFullPathName() << " with demo releases of "
              << products().size() << " products.\n";
    return 0;
}
