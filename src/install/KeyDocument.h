#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

/** The maker's key document: which keys may sign releases and metadata
    ("signing"), which keys may sign the next key document ("root"), with a
    serial that only grows and an expiry time. It is signed by a root key,
    which the maker keeps offline; the key built into the application and the
    helper is the first root key. Free of the framework, so that the
    application and the privileged helper judge a document by the very same
    rules.

    The document is text, one field per line:

        REZ EVIRA Zuviver keys
        serial 3
        expires 2027-12-18T07:00:00Z
        root BASE64-PUBLIC-KEY
        signing BASE64-PUBLIC-KEY
        signature BASE64-SIGNATURE

    Every line ends in a line feed. The signed bytes are every line before the
    first "signature" line; signature lines come last. */
namespace keyDocument
{
    /** The first line, which names the purpose of the signed text. */
    inline const char* const purposeLine = "REZ EVIRA Zuviver keys\n";

    /** Time allowed between clocks before an expiry counts. */
    constexpr std::int64_t clockSkewSeconds = 5 * 60;

    /** The largest document taken in. */
    constexpr std::size_t maxBytes = 16 * 1024;

    struct Keys
    {
        std::uint64_t serial = 0;
        std::int64_t expires = 0;          // seconds since 1970, UTC
        std::vector<std::string> roots, signing, signatures;
        std::string signedPart, text;
    };

    /** Reads a document; false when it is not one in the form above (each
        key 32 bytes, each signature 64, at most 8 of each, a serial above 0). */
    bool parse (const std::string& text, Keys& keys);

    /** The document's unsigned part for the given fields, for the maker's tool. */
    std::string unsignedText (std::uint64_t serial, std::int64_t expires,
                              const std::vector<std::string>& roots, const std::vector<std::string>& signing);

    /** "2027-12-18T07:00:00Z" and back; -1 when the text is no such time. */
    std::string timeText (std::int64_t secondsSince1970);
    std::int64_t timeFromText (const std::string& text);

    /** True when one of the document's signatures is `publicKey`'s. */
    bool signedBy (const Keys& keys, const std::string& publicKey);

    /** True when both texts read as documents with the same signed part,
        whatever signature lines they carry. */
    bool sameDocument (const std::string& a, const std::string& b);

    /** True when the document in `text` reads, and one of its signing keys
        made `signature` over `message`. Says nothing of whether the document
        itself is to be trusted: that is `judge`'s. */
    bool signingKeyHolds (const std::string& text, const std::string& message, const std::string& signature);

    enum class Verdict
    {
        accepted,       // newer than the trusted one, or the very same document (its signed part)
        older,          // a lower serial, or another document at the same serial
        expired,
        wrongSignature, // not signed by a trusted root, or not by each root it names
        malformed
    };

    /** Judges `candidate` against what is trusted now: `trusted` is the
        document accepted last, or empty, in which case `builtInRoot` is the
        one root trusted. A new root key is accepted only from a document
        signed by a trusted root and by every root it names, so a root is
        changed by a document signed by the old and the new root alike.
        `read` holds the candidate as far as it could be read. */
    Verdict judge (const std::string& candidate, const std::string& trusted, const std::string& builtInRoot,
                   std::int64_t now, Keys& read);

    /** The sentence for a verdict other than accepted, about the document `read`. */
    std::string sentenceFor (Verdict verdict, const Keys& read);
}
