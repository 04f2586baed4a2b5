/*
 * Reads, writes and judges a line-based text that lists root keys and signing keys and ends in
 * Ed25519 signatures. parse() is the gate the others go through: it splits the text into the
 * signed part and the signature lines, and refuses whatever it does not know. judge() sets a
 * candidate against the document trusted so far, while signingKeyHolds() uses the signing keys of
 * a document to check some other message. No state is kept between calls.
 */
#include "install/KeyDocument.h"

#include "install/Ed25519Check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
    // Applies to roots, signing keys and signatures separately. It also bounds the work in
    // judge(): at most 8 x 8 checks for the trusted roots and 8 x 8 for the candidate's own.
    constexpr std::size_t maxEach = 8;

    bool startsWith (const std::string& text, const char* prefix, std::string& rest)
    {
        const auto n = std::strlen (prefix);

        if (text.compare (0, n, prefix) != 0)
            return false;

        rest = text.substr (n);
        return true;
    }

    // Base64 as ed25519Holds reads it, and nothing around it.
    std::size_t decodedLength (const std::string& base64)
    {
        // Whitespace gives 0, which is neither the 32 bytes of a key nor the 64 of a signature, so
        // the line is refused.
        return base64.find_first_of (" \t\r\n") == std::string::npos ? bytesFromBase64 (base64).size() : 0;
    }

    bool parseSerial (const std::string& text, std::uint64_t& serial)
    {
        // Nineteen digits always fit 64 bits, so stoull cannot throw. Refusing a leading 0 leaves
        // one spelling for each number and rules out serial 0, which judge() relies on to mean
        // that there is no current document.
        if (text.empty() || text.size() > 19 || text.find_first_not_of ("0123456789") != std::string::npos || text[0] == '0')
            return false;

        serial = std::stoull (text);
        return true;
    }

    bool contains (const std::vector<std::string>& list, const std::string& item)
    {
        return std::find (list.begin(), list.end(), item) != list.end();
    }
}

namespace keyDocument
{
std::string timeText (std::int64_t seconds)
{
    const auto t = (std::time_t) seconds;
    std::tm parts {};

    if (gmtime_r (&t, &parts) == nullptr)
        return {};

    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Returns -1 for whatever is not a valid time, including times before 1970.
std::int64_t timeFromText (const std::string& text)
{
    std::tm parts {};
    char end = 0;

    if (text.size() != 20
        || std::sscanf (text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                        &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &end) != 7
        || end != 'Z')
        return -1;

    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm normalizes instead of failing: 2023-04-31 becomes 1 May, which is written back as
    // 2023-05-01 and so differs from the input. The same comparison catches the blanks and signs
    // that %2d lets through.
    const auto seconds = (std::int64_t) timegm (&parts);

    // Only a time written as timeText writes it: no month 13, no day 31 of April.
    return seconds >= 0 && timeText (seconds) == text ? seconds : -1;
}

// Gives the exact bytes to be signed; signature lines are appended after them. Nothing is checked
// here: a ninth root would be written, but parse() would refuse the result.
std::string unsignedText (std::uint64_t serial, std::int64_t expires,
                          const std::vector<std::string>& roots, const std::vector<std::string>& signing)
{
    auto text = std::string (purposeLine) + "serial " + std::to_string (serial) + "\n" + "expires " + timeText (expires) + "\n";

    for (auto& key : roots)
        text += "root " + key + "\n";

    for (auto& key : signing)
        text += "signing " + key + "\n";

    return text;
}

// After a false, `keys` may be partly filled and must not be relied on.
bool parse (const std::string& text, Keys& keys)
{
    keys = {};

    // The required newline at the end means that every find below succeeds, so `end` is never
    // npos.
    if (text.size() > maxBytes || text.compare (0, std::strlen (purposeLine), purposeLine) != 0 || text.back() != '\n')
        return false;

    bool haveSerial = false, haveExpiry = false;
    std::size_t at = std::strlen (purposeLine);

    while (at < text.size())
    {
        const auto end = text.find ('\n', at);
        const auto line = text.substr (at, end - at);
        std::string value;

        if (startsWith (line, "signature ", value))
        {
            // The signed part is everything before the first signature line, its last newline
            // included.
            if (keys.signatures.empty())
                keys.signedPart = text.substr (0, at);

            if (decodedLength (value) != 64 || keys.signatures.size() == maxEach)
                return false;

            keys.signatures.push_back (value);
        }
        else if (! keys.signatures.empty())
        {
            // Signatures must come last: a line after them would lie outside the signed part, yet
            // be read as content.
            return false;
        }
        else if (startsWith (line, "serial ", value))
        {
            if (haveSerial || ! parseSerial (value, keys.serial))
                return false;

            haveSerial = true;
        }
        else if (startsWith (line, "expires ", value))
        {
            // A failed time leaves -1 in `expires`, but the document is refused at once.
            if (haveExpiry || (keys.expires = timeFromText (value)) < 0)
                return false;

            haveExpiry = true;
        }
        else if (startsWith (line, "root ", value) || startsWith (line, "signing ", value))
        {
            auto& list = line[0] == 'r' ? keys.roots : keys.signing;

            if (decodedLength (value) != 32 || list.size() == maxEach || contains (list, value))
                return false;

            list.push_back (value);
        }
        else
        {
            return false;
        }

        at = end + 1;
    }

    keys.text = text;
    return haveSerial && haveExpiry && ! keys.roots.empty() && ! keys.signing.empty() && ! keys.signatures.empty();
}

bool signedBy (const Keys& keys, const std::string& publicKey)
{
    return std::any_of (keys.signatures.begin(), keys.signatures.end(),
                        [&] (const std::string& s) { return ed25519Holds (publicKey, keys.signedPart, s); });
}

// Two texts that differ only in their signature lines are the same. One that cannot be parsed
// equals nothing, not even itself.
bool sameDocument (const std::string& a, const std::string& b)
{
    Keys first, second;
    return parse (a, first) && parse (b, second) && first.signedPart == second.signedPart;
}

// Looks at neither the signatures nor the expiry of the document itself; it relies on the caller
// to pass a text that judge() has accepted.
bool signingKeyHolds (const std::string& text, const std::string& message, const std::string& signature)
{
    Keys keys;

    return parse (text, keys) && std::any_of (keys.signing.begin(), keys.signing.end(),
                                              [&] (const std::string& key) { return ed25519Holds (key, message, signature); });
}

// The checks run from form to signatures, serial and expiry, and the first failure is the verdict,
// so an older list that has also expired is reported as older. Only the candidate's expiry counts:
// a trusted document past its own date still supplies the roots and the serial.
Verdict judge (const std::string& candidate, const std::string& trusted, const std::string& builtInRoot,
               std::int64_t now, Keys& read)
{
    Keys current;

    // A trusted text that cannot be read counts as none: the reset clears what parse() had filled
    // in, which leaves serial 0 and no roots.
    if (! trusted.empty() && ! parse (trusted, current))
        current = {};

    // The built-in root counts only while there is no readable trusted document; after that, its
    // roots alone decide.
    const auto trustedRoots = current.roots.empty() ? std::vector<std::string> { builtInRoot } : current.roots;

    if (! parse (candidate, read))
        return Verdict::malformed;

    const auto byTrustedRoot = std::any_of (trustedRoots.begin(), trustedRoots.end(),
                                            [&] (const std::string& root) { return ! root.empty() && signedBy (read, root); });
    // To go from root A to root B, a document listing only B needs signatures by both: A because
    // it is trusted now, B to show that its key is at hand. The next one then needs only B.
    const auto byEachOwnRoot = std::all_of (read.roots.begin(), read.roots.end(),
                                            [&] (const std::string& root) { return signedBy (read, root); });

    if (! byTrustedRoot || ! byEachOwnRoot)
        return Verdict::wrongSignature;

    // Only the signed part counts: signature lines are nobody's word, and one
    // added or spelled otherwise must not make the same document another.
    if (read.serial < current.serial || (read.serial == current.serial && read.signedPart != current.signedPart))
        return Verdict::older;

    // A time exactly clockSkewSeconds past the expiry is still accepted.
    if (read.expires + clockSkewSeconds < now)
        return Verdict::expired;

    return Verdict::accepted;
}

std::string sentenceFor (Verdict verdict, const Keys& read)
{
    switch (verdict)
    {
        case Verdict::older:
            return "REZ EVIRA's list of signing keys is older than one this computer has already seen, so nothing was changed.";
        case Verdict::expired:
            // The first ten characters are the date: "2025-03-01T00:00:00Z" gives "2025-03-01".
            return "REZ EVIRA's list of signing keys expired on " + timeText (read.expires).substr (0, 10)
                 + ", so nothing was changed; updates may be held back.";
        case Verdict::wrongSignature:
            return "REZ EVIRA's list of signing keys is not signed by REZ EVIRA's key, so nothing was changed.";
        case Verdict::malformed:
            return "REZ EVIRA's list of signing keys could not be read, so nothing was changed.";
        case Verdict::accepted:
            break;
    }

    return {};
}
}
