/*
 * Builds signed metadata documents and judges received ones. Both sides sign or check the purpose
 * line followed by the metadata text, which travels as a string inside the outer JSON, so its
 * exact bytes survive. `read` works from the outside in: outer shape, key document, signature,
 * then the content's fields, platform, serial and expiry. The first check that fails decides the
 * outcome and the sentence, and the content is handed out only after the last one has passed.
 */
#include "catalog/SignedMetadata.h"

#include "catalog/Json.h"
#include "install/Ed25519.h"

#include <algorithm>

namespace
{
    constexpr int maxSignatures = 8;

    const juce::String readFailed = "REZ EVIRA's catalog could not be read, so nothing was installed or updated from it.";

    // Lowercase digits only: the same digest written in capitals is refused.
    bool isSha256 (const juce::var& value)
    {
        const auto text = value.toString();
        return value.isString() && text.length() == 64 && text.containsOnly ("0123456789abcdef");
    }

    bool isText (const juce::var& value)
    {
        return value.isString() && value.toString().isNotEmpty();
    }

    // Numbers written as text or with a fraction are refused, so the casts made after this check
    // lose nothing. `least` is 1 unless the caller allows zero.
    bool isWholeNumber (const juce::var& value, juce::int64 least = 1)
    {
        return (value.isInt() || value.isInt64()) && (juce::int64) value >= least;
    }

    // Every field the application relies on is there and of its type; the
    // maker's tool writes nothing else, so anything else is a damaged document.
    bool isEntry (const juce::var& entry, bool isApp)
    {
        // An empty archive may be listed (nothing installs it); an update's image may not.
        return entry.getDynamicObject() != nullptr && isText (entry["version"]) && isWholeNumber (entry["size"], isApp ? 1 : 0)
            && isSha256 (entry["sha256"]) && isText (entry["signature"])
            && (isApp ? isText (entry["url"]) : isText (entry["id"]));
    }

    bool isContent (const juce::var& content)
    {
        const auto* list = content["products"].getArray();

        // Both dates must be readable: a negative time marks one that is not, and a missing field
        // reaches the parser as an empty text.
        if (content.getDynamicObject() == nullptr || list == nullptr || ! isText (content["platform"])
            || ! isWholeNumber (content["serial"])
            || keyDocument::timeFromText (content["signed"].toString().toStdString()) < 0
            || keyDocument::timeFromText (content["expires"].toString().toStdString()) < 0)
            return false;

        for (auto& entry : *list)
            if (! isEntry (entry, false))
                return false;

        // The application entry may be absent, but one that is present must be complete; even
        // "app": null fails the whole document.
        return ! content.hasProperty ("app") || isEntry (content["app"], true);
    }

    juce::String day (juce::int64 seconds)
    {
        return juce::String (keyDocument::timeText (seconds).substr (0, 10));
    }
}

namespace signedMetadata
{
juce::var content (const juce::String& platformWord, juce::uint64 serial, juce::int64 signedAt, juce::int64 expires,
                   const juce::Array<juce::var>& products, const juce::var& app)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("platform", platformWord);
    object->setProperty ("serial", (juce::int64) serial);
    object->setProperty ("signed", juce::String (keyDocument::timeText (signedAt)));
    object->setProperty ("expires", juce::String (keyDocument::timeText (expires)));
    object->setProperty ("products", products);

    if (app.getDynamicObject() != nullptr)
        object->setProperty ("app", app);

    return juce::var (object);
}

juce::String make (const juce::var& content, const juce::String& keysText, const juce::String& signingKeyPem)
{
    // Serialised once, and this same string is both signed and stored. Serialising again for the
    // document could change spacing or order and break the signature.
    const auto text = juce::JSON::toString (content, true);
    const auto signature = ed25519::sign (signingKeyPem, purposeLine + text);

    if (signature.isEmpty())
        return {};

    auto* document = new juce::DynamicObject();
    document->setProperty ("keys", keysText);
    document->setProperty ("metadata", text);
    document->setProperty ("signatures", juce::Array<juce::var> { signature });
    return juce::JSON::toString (juce::var (document)) + "\n";
}

Reading read (const juce::var& outer, const juce::String& trustedKeys, juce::uint64 highestSerial,
              const juce::String& builtInRoot, const juce::String& platformWord, juce::int64 now)
{
    Reading reading;
    // A malformed outcome with this sentence is the starting state, so the plain early returns
    // below need to set nothing.
    reading.sentence = readFailed;

    const auto* signatures = outer["signatures"].getArray();

    if (outer.getDynamicObject() == nullptr || ! outer["keys"].isString() || ! outer["metadata"].isString()
        || signatures == nullptr)
        return reading;

    // The signing keys first: a document signed by a key the maker's root
    // never named, or named in a list this computer has seen replaced, is
    // no more than anybody's.
    const auto keysText = outer["keys"].toString();
    keyDocument::Keys keys;
    // The verdict also fills `keys`, whose text the signature check below relies on, so this has
    // to come first.
    const auto verdict = keyDocument::judge (keysText.toStdString(), trustedKeys.toStdString(),
                                             builtInRoot.toStdString(), now, keys);

    if (verdict != keyDocument::Verdict::accepted)
    {
        reading.outcome = Outcome::keysRefused;
        reading.sentence = juce::String::fromUTF8 (keyDocument::sentenceFor (verdict, keys).c_str());
        return reading;
    }

    const auto text = outer["metadata"].toString();
    // Must match byte for byte what `make` signs: the purpose line, then the text as received, not
    // parsed and written out again.
    const auto signedBytes = (purposeLine + text).toStdString();

    // A few signatures at most: each costs a check over the whole text.
    const auto signedBySigningKey = signatures->size() <= maxSignatures
        && std::any_of (signatures->begin(), signatures->end(), [&] (const juce::var& signature)
           {
               // One good signature is enough. An entry that isn't a string is passed over and
               // doesn't spoil the others.
               return signature.isString()
                   && keyDocument::signingKeyHolds (keys.text, signedBytes, signature.toString().toStdString());
           });

    if (! signedBySigningKey)
    {
        reading.outcome = Outcome::wrongSignature;
        reading.sentence = "REZ EVIRA's catalog is not signed by REZ EVIRA, so nothing was installed or updated from it.";
        return reading;
    }

    // Parsed only once the signature holds, so no field inside the text influences anything before
    // that.
    const auto content = parseJson (text);

    if (! isContent (content))
        return reading;

    // `isContent` has ensured a serial of at least 1 and readable dates. They are filled in before
    // the remaining checks, so a refused reading can carry them too; use them as accepted values
    // only when the outcome says so.
    reading.serial = (juce::uint64) (juce::int64) content["serial"];
    reading.signedAt = keyDocument::timeFromText (content["signed"].toString().toStdString());
    reading.expires = keyDocument::timeFromText (content["expires"].toString().toStdString());

    if (content["platform"].toString() != platformWord)
    {
        reading.outcome = Outcome::wrongPlatform;
        reading.sentence = "REZ EVIRA's catalog is for another system, so nothing was installed or updated from it.";
        return reading;
    }

    // Serials count under one key document: a new one starts them over, so a
    // leaked key that signed a serial far ahead cannot lock the maker out.
    const auto sameKeys = keyDocument::sameDocument (keys.text, trustedKeys.toStdString());

    // With 41 as the highest serial under the same keys, 40 is refused while 41 and 42 pass. Under
    // a different key document the floor is 0, so any serial that `isContent` let through passes.
    if (reading.serial < (sameKeys ? highestSerial : 0))
    {
        reading.outcome = Outcome::older;
        reading.sentence = "REZ EVIRA's catalog (signed on " + day (reading.signedAt)
                         + ") is older than one this computer has already seen, so nothing was installed or updated"
                           " from it; updates may be held back.";
        return reading;
    }

    // The allowance is added to the expiry, so a clock running slightly fast doesn't refuse a
    // document early. A document is still accepted at the exact second where the sum equals `now`.
    if (reading.expires + keyDocument::clockSkewSeconds < now)
    {
        reading.outcome = Outcome::expired;
        reading.sentence = "REZ EVIRA's catalog is out of date (signed on " + day (reading.signedAt)
                         + "), so nothing was installed or updated from it; updates may be held back.";
        return reading;
    }

    reading.outcome = Outcome::accepted;
    // Set on this path alone, so a refused reading never hands out entries or a key document to
    // store.
    reading.content = content;
    reading.keysText = keysText;
    reading.sentence.clear();
    return reading;
}
}
