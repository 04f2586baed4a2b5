#include "install/RollBack.h"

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
    juce::String earlier;

    if (! kept.earlierArchive (product, archive, earlier, error))
        return false;

    if (! Installer::placeFromZip (archive, product, error) || ! Installed::set (product.id, earlier, error))
        return false;

    kept.rolledBack (product);
    version = earlier;
    return true;
}
