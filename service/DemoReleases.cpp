// zav-make-demo-releases: fills a release folder with a small installer
// archive for every product, for macOS (VST3 and Audio Unit bundles) and for
// Linux (VST3 only), in two versions each so that the newest is the one served.
//   zav-make-demo-releases FOLDER

#include "catalog/Product.h"
#include "install/MacAdmin.h"
#include "platform/Subprocess.h"

#include <cstddef>
#include <iostream>

// The demo plug-in's shared object, built by the build and carried inside this program.
extern const unsigned char demoPluginBinary[];
extern const std::size_t demoPluginBinarySize;

namespace
{
    const juce::StringArray versions { "1.0.0", "1.2.0" };

    bool write (const juce::File& file, const juce::String& text, bool executable = false)
    {
        return file.getParentDirectory().createDirectory()
            && file.replaceWithText (text)
            && (! executable || file.setExecutePermission (true));
    }

    bool makeBundle (const juce::File& bundle, const Product& p, const juce::String& version, bool mac)
    {
        // The Linux binary loads for real, so the install's load check passes.
        const auto binary = bundle.getChildFile (mac ? "Contents/MacOS/" + p.name : "Contents/x86_64-linux/" + p.name + ".so");
        const auto written = mac ? write (binary, "demo build of " + p.name + " " + version + "\n")
                                 : binary.getParentDirectory().createDirectory() && binary.replaceWithData (demoPluginBinary, demoPluginBinarySize);

        return written && binary.setExecutePermission (true)
            && write (bundle.getChildFile ("Contents/Resources/moduleinfo.json"),
                      "{\"Name\": \"" + p.name + "\", \"Version\": \"" + version + "\"}\n");
    }

    bool makeArchive (const juce::File& releases, const Product& p, const juce::String& platform, const juce::String& version)
    {
        const bool mac = platform == "mac";
        juce::TemporaryFile work;
        const auto content = work.getFile();

        if (! makeBundle (content.getChildFile (p.name + ".vst3"), p, version, mac)
            || (mac && ! makeBundle (content.getChildFile (p.name + ".component"), p, version, mac)))
            return false;

        const auto zip = releases.getChildFile ("products/" + p.id + "/" + platform + "/" + version + ".zip");
        zip.getParentDirectory().createDirectory();
        zip.deleteFile();

        const auto result = platform::runProcess ({ "/bin/sh", "-c", "cd " + MacAdmin::q (content.getFullPathName())
                                                    + " && zip -q -r -y " + MacAdmin::q (zip.getFullPathName()) + " ." });
        content.deleteRecursively();
        return result.succeeded();
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: zav-make-demo-releases FOLDER\n";
        return 2;
    }

    const auto releases = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    for (auto& p : products())
        for (auto* platform : { "mac", "linux" })
            for (auto& version : versions)
                if (! makeArchive (releases, p, platform, version))
                {
                    std::cerr << "Couldn't make the " << platform << " archive of " << p.name << " " << version
                              << " (is the zip tool installed?).\n";
                    return 1;
                }

    std::cout << "Filled " << releases.getFullPathName() << " with demo releases of "
              << products().size() << " products.\n";
    return 0;
}
