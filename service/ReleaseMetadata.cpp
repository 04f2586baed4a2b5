#include "ReleaseMetadata.h"

#include "ReleaseSignature.h"
#include "ReleaseStore.h"
#include "catalog/Json.h"
#include "catalog/Product.h"
#include "catalog/SignedMetadata.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <ctime>

namespace
{
    juce::var entry (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* object = new juce::DynamicObject();

        for (auto& field : fields)
            object->setProperty (field.first, field.second);

        return juce::var (object);
    }

    // The content of the document before, as it was written; nothing when there is none.
    juce::var contentBefore (const juce::File& document)
    {
        return parseJson (parseJson (document.loadFileAsString())["metadata"].toString());
    }
}

namespace ReleaseMetadata
{
juce::File documentFor (const juce::File& releases, const juce::String& platformWord)
{
    return releases.getChildFile ("downloads").getChildFile ("metadata-" + platformWord + ".json");
}

juce::File keysFile (const juce::File& releases)
{
    return releases.getChildFile ("keys.txt");
}

bool signArchives (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                   juce::Array<juce::var>& products, juce::String& error)
{
    const ReleaseStore store (releases);
    products.clear();

    for (auto& product : ::products())
    {
        const auto release = store.latest (product.id, platformWord);

        if (! release)
            continue;

        ReleaseSignature::Signed made;

        if (! ReleaseSignature::write (release->archive, product.id, platformWord, release->version, signingKeyPem, error, &made))
            return false;

        products.add (entry ({ { "id", product.id }, { "version", release->version }, { "size", made.size },
                               { "sha256", made.sha256 }, { "signature", made.signature } }));
    }

    return true;
}

juce::var manifestEntry (const juce::File& releases, const juce::String& platformWord)
{
    const auto manifest = parseJson (releases.getChildFile ("downloads/connect.json").loadFileAsString());
    const auto e = manifest[juce::Identifier (platformWord)];

    if (e.getDynamicObject() == nullptr || e["signature"].toString().isEmpty())
        return {};

    return entry ({ { "url", e["url"] }, { "version", e["version"] }, { "size", e["size"] },
                    { "sha256", e["sha256"] }, { "signature", e["signature"] } });
}

bool write (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
            int validDays, const Parts& given, juce::String& error)
{
    const auto now = (juce::int64) std::time (nullptr);
    const auto keysText = keysFile (releases).loadFileAsString();
    const auto signingKey = ed25519::publicKeyOf (signingKeyPem).toStdString();
    keyDocument::Keys keys;

    if (signingKey.empty())
    {
        error = "The signing key must be an Ed25519 private key in PEM form.";
        return false;
    }

    if (! keyDocument::parse (keysText.toStdString(), keys))
    {
        error = "There is no key document at " + keysFile (releases).getFullPathName() + "; make one with zav-sign-keys.";
        return false;
    }

    if (std::find (keys.signing.begin(), keys.signing.end(), signingKey) == keys.signing.end())
    {
        error = "The key document " + keysFile (releases).getFullPathName() + " does not name this signing key; applications would refuse what it signs.";
        return false;
    }

    if (keys.expires <= now)
    {
        error = "The key document " + keysFile (releases).getFullPathName() + " expired on "
              + juce::String (keyDocument::timeText (keys.expires)) + "; sign a new one with the root key.";
        return false;
    }

    const auto document = documentFor (releases, platformWord);
    const auto before = contentBefore (document);
    const auto serialBefore = before["serial"].isInt() || before["serial"].isInt64() ? (juce::int64) before["serial"] : (juce::int64) 0;
    const auto serial = (juce::uint64) std::max (serialBefore + 1, now);

    juce::Array<juce::var> products;

    if (given.products)
        products = *given.products;
    else if (const auto* list = before["products"].getArray())
        products = *list;

    const auto app = given.app ? *given.app : before["app"];
    const auto content = signedMetadata::content (platformWord, serial, now, now + (juce::int64) validDays * 86400, products, app);
    const auto text = signedMetadata::make (content, keysText, signingKeyPem);

    if (text.isEmpty())
    {
        error = "Couldn't sign the metadata with this key.";
        return false;
    }

    if (! document.getParentDirectory().createDirectory()
        || ! platform::replaceFileAtomically (document, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())))
    {
        error = "Couldn't write " + document.getFullPathName() + ".";
        return false;
    }

    return true;
}
}
