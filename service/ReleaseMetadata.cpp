/*
 * Builds, signs and replaces the metadata document of a release folder, and makes the archive and
 * application entries that can go into it. write and canWrite both start in prepare, which checks
 * the keys, reads the document on disk and decides whether its content may be carried over; write
 * then merges the given parts with that content, signs the result, reads it back as an application
 * would and only then replaces the file. signArchives and manifestEntry return values shaped for
 * Parts, but it is the caller who hands them to write. Nothing is remembered between calls: keys,
 * document and archives are read from disk each time.
 */
#include "ReleaseMetadata.h"

#include "ReleaseSignature.h"
#include "ReleaseStore.h"
#include "catalog/Json.h"
#include "catalog/Product.h"
#include "catalog/SignedMetadata.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "platform/AtomicFile.h"
#include "update/UpdateSignature.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace
{
    juce::var entry (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        // The var returned holds a counted reference, so the object is freed with the last var
        // that refers to it, and copies of an entry share one object.
        auto* object = new juce::DynamicObject();

        for (auto& field : fields)
            object->setProperty (field.first, field.second);

        return juce::var (object);
    }

    // Stops at the first product with an archive. prepare asks this to tell a folder that has
    // nothing to list from one whose archives would go unlisted.
    bool hasArchives (const juce::File& releases, const juce::String& platformWord)
    {
        for (auto& product : products())
            if (! ReleaseMetadata::offeredArchives (releases, product.id, platformWord).isEmpty())
                return true;

        return false;
    }

    // A missing serial, or one that is not a JSON integer, counts as 0, so write then falls back
    // to the clock.
    juce::int64 serialOf (const juce::var& content)
    {
        const auto serial = content["serial"];
        return serial.isInt() || serial.isInt64() ? (juce::int64) serial : 0;
    }

    // The document before as it lies: its content, and whether that was
    // signed with one of the key document's signing keys.
    struct Before
    {
        bool exists = false, signedByNamedKey = false;
        juce::var content;
    };

    Before readBefore (const juce::File& document, const keyDocument::Keys& keys)
    {
        // The signature is checked over the very text that is parsed into `content`, not over a
        // new rendering of it, since another spacing or field order would no longer verify. A file
        // that is there but unreadable still has `exists` set, so prepare refuses to keep anything
        // of it instead of treating it as absent.
        Before before;
        before.exists = document.exists();

        const auto outer = parseJson (document.loadFileAsString());
        const auto text = outer["metadata"].toString();
        before.content = parseJson (text);

        // One match between any signature and any signing key is enough, and the || skips further
        // verifying once it is found.
        if (const auto* signatures = outer["signatures"].getArray())
            for (auto& signature : *signatures)
                for (auto& key : keys.signing)
                    before.signedByNamedKey = before.signedByNamedKey
                        || (signature.isString()
                            && ed25519::verify (juce::String (key), signedMetadata::purposeLine + text, signature.toString()));

        return before;
    }

    // The checks of a write, up to the content it starts from.
    bool prepare (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                  const ReleaseMetadata::Parts& given, keyDocument::Keys& keys, Before& before, juce::String& error)
    {
        // The keys come first because readBefore needs the signing keys to judge the old document.
        if (! ReleaseMetadata::checkKeys (releases, signingKeyPem, error, &keys))
            return false;

        const auto document = ReleaseMetadata::documentFor (releases, platformWord);
        before = readBefore (document, keys);

        // With both parts given no content is kept, so a damaged or foreign document does not stop
        // the write. It was read all the same, because write goes on from its serial.
        if (given.products && given.app)
            return true;

        if (! before.exists)
        {
            // Only missing products matter here: when products are given without an app, the new
            // document simply starts with no application entry.
            if (! given.products && hasArchives (releases, platformWord))
            {
                error = "No signed metadata lists the installer archives for " + platformWord + " in "
                      + releases.getFullPathName() + " yet; sign the folder with zav-sign-release first.";
                return false;
            }

            return true;
        }

        // The platform is compared as well as the signature, because a document copied over from
        // another platform would still carry a valid signature. The array check matters since
        // write would otherwise go on with an empty product list.
        if (! before.signedByNamedKey || before.content["platform"].toString() != platformWord
            || ! before.content["products"].isArray())
        {
            error = "The metadata " + document.getFullPathName() + " is not signed with a key that "
                  + ReleaseMetadata::keysFile (releases).getFullPathName()
                  + " names, so nothing of it is kept; sign the folder again with zav-sign-release.";
            return false;
        }

        return true;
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

juce::Array<juce::File> offeredArchives (const juce::File& releases, const juce::String& productId, const juce::String& platformWord)
{
    // The search does not go into subfolders, and a product without a folder gives an empty array.
    // Sorting makes the order independent of the file system.
    auto archives = releases.getChildFile ("products").getChildFile (productId).getChildFile (platformWord)
                        .findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.zip");
    archives.sort();
    return archives;
}

bool checkKeys (const juce::File& releases, const juce::String& signingKeyPem, juce::String& error, keyDocument::Keys* read)
{
    // Each check relies on those before it, and `read` is filled only after the last one, so a
    // caller's keys stay untouched on failure.
    const auto file = keysFile (releases);
    const auto signingKey = ed25519::publicKeyOf (signingKeyPem).toStdString();
    keyDocument::Keys keys;

    if (signingKey.empty())
    {
        error = "The signing key must be an Ed25519 private key in PEM form.";
        return false;
    }

    if (! file.existsAsFile())
    {
        error = "There is no key document at " + file.getFullPathName() + "; sign one with the root key (zav-sign-keys) and copy it there.";
        return false;
    }

    // Every root named must have signed the document; a single missing or wrong signature refuses
    // it whole.
    if (! keyDocument::parse (file.loadFileAsString().toStdString(), keys)
        || ! std::all_of (keys.roots.begin(), keys.roots.end(), [&] (const std::string& root) { return keyDocument::signedBy (keys, root); }))
    {
        error = "The key document " + file.getFullPathName() + " is damaged or not signed by the root key it names; sign it again with zav-sign-keys.";
        return false;
    }

    // The public key derived from the private one is compared as text with the document's keys, so
    // both must be in the same encoding.
    if (std::find (keys.signing.begin(), keys.signing.end(), signingKey) == keys.signing.end())
    {
        error = "The key document " + file.getFullPathName() + " does not name this signing key; applications would refuse what it signs.";
        return false;
    }

    // The expiry second itself already counts as expired.
    if (keys.expires <= (juce::int64) std::time (nullptr))
    {
        error = "The key document " + file.getFullPathName() + " expired on "
              + juce::String (keyDocument::timeText (keys.expires)) + "; sign a new one with the root key.";
        return false;
    }

    if (read != nullptr)
        *read = keys;

    return true;
}

bool signArchives (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
                   juce::Array<juce::var>& products, juce::String& error,
                   const std::function<void (const ArchiveSigned&)>& each)
{
    // `error` keeps the first failure while the loop goes on, so `products` can hold good entries
    // even when the result is false. A caller must look at the result before using them.
    const ReleaseStore store (releases);
    products.clear();
    error.clear();

    // The leading :: is needed because the parameter `products` hides the function of that name.
    for (auto& product : ::products())
    {
        juce::StringArray tried;
        std::map<juce::String, juce::var> signedEntries;

        for (auto& archive : offeredArchives (releases, product.id, platformWord))
        {
            // The version is the file's name without its extension: "1.2.0.zip" gives "1.2.0".
            ArchiveSigned outcome { product.id, archive.getFileNameWithoutExtension(), archive, {} };
            ReleaseSignature::Signed made;
            // Noted before signing, so that an archive whose signing fails is not reported a
            // second time below as one that came in meanwhile.
            tried.add (archive.getFullPathName());

            if (ReleaseSignature::write (archive, product.id, platformWord, outcome.version, signingKeyPem, outcome.error, &made))
                signedEntries[archive.getFullPathName()] = entry ({ { "id", product.id }, { "version", outcome.version }, { "size", made.size },
                                                                    { "sha256", made.sha256 }, { "signature", made.signature } });
            else if (error.isEmpty())
                error = outcome.error;

            if (each)
                each (outcome);
        }

        // Looked for after signing: an archive that came in meanwhile is the one
        // offered, and it is not signed yet.
        const auto newest = store.latest (product.id, platformWord);

        // A product with no archive for the platform is left out of the list and is no failure.
        if (! newest)
            continue;

        // Say 1.0 and 1.1 were signed while 1.2 was copied in: the newest is now 1.2, which is
        // neither signed nor tried, so the product gets no entry and the caller is told to sign
        // again. If the newest was tried but failed, its error is already recorded and nothing is
        // added.
        const auto signedNewest = signedEntries.find (newest->archive.getFullPathName());

        if (signedNewest != signedEntries.end())
        {
            products.add (signedNewest->second);
        }
        else if (! tried.contains (newest->archive.getFullPathName()))
        {
            const ArchiveSigned outcome { product.id, newest->version, newest->archive,
                                          newest->archive.getFullPathName() + " came in while the folder was signed. Sign the release folder again." };

            if (error.isEmpty())
                error = outcome.error;

            if (each)
                each (outcome);
        }
    }

    return error.isEmpty();
}

juce::var manifestEntry (const juce::File& releases, const juce::String& platformWord)
{
    // A missing or unreadable manifest parses to void, and indexing a void var gives void again,
    // so these reads need no checks of their own; the test below then returns void.
    const auto manifest = parseJson (releases.getChildFile ("downloads/connect.json").loadFileAsString());
    const auto e = manifest[juce::Identifier (platformWord)];

    // Only an entry that applications would take: one a key of the key
    // document signed (after a signing key is replaced, the application is
    // offered again once it is published with the new one), whole and typed.
    const auto sha256 = e["sha256"].toString();
    const auto size = e["size"];

    // The digest must be exactly 64 lowercase hex digits, and the size an integer above zero: a
    // size written as text or as a fraction is refused, not converted.
    if (e.getDynamicObject() == nullptr || ! e["url"].isString() || ! e["version"].isString()
        || sha256.length() != 64 || ! sha256.containsOnly ("0123456789abcdef")
        || ! (size.isInt() || size.isInt64()) || (juce::int64) size <= 0
        || ! UpdateSignature::holds (keysFile (releases).loadFileAsString(), platformWord, e["version"].toString(), sha256,
                                     e["signature"].toString()))
        return {};

    // Copied field by field, so anything else in the manifest's entry stays out of the signed
    // document.
    return entry ({ { "url", e["url"] }, { "version", e["version"] }, { "size", e["size"] },
                    { "sha256", e["sha256"] }, { "signature", e["signature"] } });
}

bool write (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
            int validDays, const Parts& given, juce::String& error)
{
    keyDocument::Keys keys;
    Before before;

    if (! prepare (releases, platformWord, signingKeyPem, given, keys, before, error))
        return false;

    const auto now = (juce::int64) std::time (nullptr);
    const auto document = documentFor (releases, platformWord);
    // With an old serial of 1000 and a clock of 2000 the new one is 2000; with an old one of 2000
    // it is 2001. So two writes within one second, or a clock set back, still raise it.
    const auto serial = (juce::uint64) std::max (serialOf (before.content) + 1, now);

    juce::Array<juce::var> products;

    // The old list is reached only after prepare has accepted its document, or when there was none
    // and the list stays empty.
    if (given.products)
        products = *given.products;
    else if (const auto* list = before.content["products"].getArray())
        products = *list;

    // An `app` given as a void var removes the entry, whereas an `app` not given keeps the old
    // one.
    const auto app = given.app ? *given.app : before.content["app"];
    // Widened before multiplying: 14 days are 1209600 seconds, but from 24856 days on the product
    // would overflow an int.
    const auto content = signedMetadata::content (platformWord, serial, now, now + (juce::int64) validDays * 86400, products, app);
    const auto text = signedMetadata::make (content, juce::String::fromUTF8 (keys.text.data(), (int) keys.text.size()), signingKeyPem);

    if (text.isEmpty())
    {
        error = "Couldn't sign the metadata with this key.";
        return false;
    }

    // Judged here as applications will judge it: one they would refuse is never put out.
    const auto judged = signedMetadata::read (parseJson (text), juce::String::fromUTF8 (keys.text.data(), (int) keys.text.size()), 0,
                                              juce::String (keys.roots.front()), platformWord, now);

    // Reached before anything on disk is touched, so a refusal leaves the old document being
    // served.
    if (! judged.accepted())
    {
        error = "The metadata for " + platformWord + " would be refused by applications (" + judged.sentence + "), so it was not written.";
        return false;
    }

    // createDirectory also succeeds when the folder is already there. The byte count leaves out
    // the terminating null, so the file holds the JSON text alone.
    if (! document.getParentDirectory().createDirectory()
        || ! platform::replaceFileAtomically (document, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())))
    {
        error = "Couldn't write " + document.getFullPathName() + ".";
        return false;
    }

    return true;
}

// Runs the same prepare as write and drops what it read. Signing, the final judgement and the disk
// can still fail later, so true is no promise that the write succeeds.
bool canWrite (const juce::File& releases, const juce::String& platformWord, const juce::String& signingKeyPem,
               const Parts& given, juce::String& error)
{
    keyDocument::Keys keys;
    Before before;
    return prepare (releases, platformWord, signingKeyPem, given, keys, before, error);
}
}
