#include "install/RollBack.h"

#include "catalog/MetadataTrust.h"
#include "install/ArchiveSignature.h"
#include "install/Installed.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"
#include "install/Sha256.h"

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

    // A step back: the administrator is asked for it every time. Its
    // signature must hold under the signing keys trusted now, where the
    // administrator places it too; one by a key since replaced is said here,
    // before anybody is asked for a password.
    const auto keys = signature.isNotEmpty() ? MetadataTrust().keys() : juce::String();
    juce::String unsigned_;

    if (signature.isNotEmpty() && ! ArchiveSignature::check (keys, product.id, earlier, sha256OfFile (archive), signature, unsigned_))
    {
        error = "The kept installer of " + product.name + " " + earlier
              + " is not signed by a key REZ EVIRA signs with now, so it was not used. Nothing was changed.";
        return false;
    }

    const platform::MakersSignature signedAs { signature.isNotEmpty() ? earlier : juce::String(), signature, keys };

    if (! Installer::placeFromZip (archive, product, error, signedAs, true) || ! Installed::set (product.id, earlier, error))
        return false;

    kept.rolledBack (product);
    version = earlier;
    return true;
}
