#include "install/Installer.h"

#include "install/Installed.h"
#include "install/MacAdmin.h"
#include "platform/Locations.h"

namespace
{
    // Deletes the unpacking folder on every way out of the placement.
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    };

    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }

    // JUCE does not carry the archive's Unix modes over; execute bits matter
    // for the plug-in binaries inside the bundles.
    void restoreExecuteBits (const juce::ZipFile& zip, const juce::File& folder)
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);

            if (entry == nullptr || entry->isSymbolicLink)
                continue;

            const auto mode = entry->externalFileAttributes >> 16;
            const auto file = folder.getChildFile (entry->filename);

            if ((mode & 0111) != 0 && file.existsAsFile() && ! file.isSymbolicLink())
                file.setExecutePermission (true);
        }
    }

    struct Paths
    {
        juce::File vst3Source, vst3Destination, auSource, auDestination;
        bool auPresent = false;
    };

    juce::String placementScript (const Product& product, const Paths& p)
    {
        const auto vst3Folder = Installed::vst3Dir();
        const auto auFolder = Installed::auDir();

        juce::String script = "set -e; mkdir -p " + q (vst3Folder);
        if (auFolder != juce::File())
            script << " " << q (auFolder);
        script << "; ";

        const auto copy = platform::bundleCopyCommand();
        script << "rm -rf " << q (p.vst3Destination) << "; " << copy << " " << q (p.vst3Source) << " " << q (p.vst3Destination) << "; ";

        if (p.auPresent)
            script << "rm -rf " << q (p.auDestination) << "; " << copy << " " << q (p.auSource) << " " << q (p.auDestination) << "; ";

        script << "if [ \"$(id -u)\" = 0 ]; then chown -R " << platform::adminOwner() << " " << q (p.vst3Destination);
        if (p.auPresent)
            script << " " << q (p.auDestination);
        script << "; fi; ";

        script << legacyCleanup (product) << platform::pluginRescanCommand();
        return script;
    }

    bool placeDirectly (const Product& product, const Paths& p, juce::String& error)
    {
        Installed::vst3Dir().createDirectory();

        if (p.vst3Destination.exists() && ! p.vst3Destination.deleteRecursively())
        {
            error = "Close your DAW and try again (" + product.name + " is in use).";
            return false;
        }

        if (! p.vst3Source.moveFileTo (p.vst3Destination) && ! p.vst3Source.copyDirectoryTo (p.vst3Destination))
        {
            error = "Couldn't copy into the VST3 folder. Run REZ EVIRA Zuviver as administrator.";
            return false;
        }

        if (p.auPresent)
        {
            Installed::auDir().createDirectory();
            p.auDestination.deleteRecursively();

            if (! p.auSource.moveFileTo (p.auDestination))
                p.auSource.copyDirectoryTo (p.auDestination);
        }

        return true;
    }
}

juce::String legacyCleanup (const Product& product)
{
    juce::String fragment = "rm -rf " + q (Installed::legacyBundle (product));
    const auto au = Installed::legacyAu (product);

    if (au != juce::File())
        fragment << " " << q (au);

    return fragment + "; ";
}

bool Installer::placeFromZip (const juce::File& zip, const Product& product, juce::String& error)
{
    const auto privateTemp = platform::privateTempFolder();

    if (privateTemp == juce::File())
    {
        error = "Couldn't create a private temporary folder.";
        return false;
    }

    const auto unpacked = privateTemp.getChildFile ("ZAD-Azazozu-" + product.id);
    unpacked.deleteRecursively();

    if (! unpacked.createDirectory())
    {
        error = "Couldn't create a private temporary folder.";
        return false;
    }

    const Cleanup cleanup { unpacked };

    {
        juce::ZipFile archive (zip);

        if (archive.uncompressTo (unpacked, true).failed())
        {
            error = "Couldn't unpack the installer.";
            return false;
        }

        restoreExecuteBits (archive, unpacked);
    }

    Paths paths;
    paths.vst3Source = unpacked.getChildFile (product.name + ".vst3");
    paths.vst3Destination = Installed::bundle (product);
    paths.auSource = unpacked.getChildFile (product.name + ".component");

    if (! paths.vst3Source.isDirectory())
    {
        error = "The installer package is incomplete.";
        return false;
    }

    // Without an Audio Unit folder (a system without Audio Units) the AU bundle is left alone.
    paths.auDestination = Installed::auBundle (product);
    paths.auPresent = paths.auDestination != juce::File() && paths.auSource.isDirectory();

    if (useAdmin())
        return MacAdmin::run (placementScript (product, paths), error);

    return placeDirectly (product, paths, error);
}
