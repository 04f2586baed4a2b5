#include "install/RollBack.h"

#include "catalog/MetadataTrust.h"
#include "install/Installed.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"

bool rollBack (const Product& product, KeptArchives& kept, juce::String& version, juce::String& error)
{
    const auto installed = Installed::version (product.id);

    if (installed.isEmpty() || installed == "old")
    {
        error = product.name + " is not installed, so there is nothing to roll back.";
        return false;
    }

    juce::File archive;
    juce::String earlier, signature;

    if (! kept.earlierArchive (product, archive, earlier, signature, error))
        return false;

    // A step back: the administrator is asked for it every time.
    // Checked, where the administrator places it, against the signing keys trusted now.
    const platform::MakersSignature signedAs { signature.isNotEmpty() ? earlier : juce::String(), signature,
                                               signature.isNotEmpty() ? MetadataTrust().keys() : juce::String() };

    if (! Installer::placeFromZip (archive, product, error, signedAs, true) || ! Installed::set (product.id, earlier, error))
        return false;

    kept.rolledBack (product);
    version = earlier;
    return true;
}
