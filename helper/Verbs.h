#pragma once

#include <string>
#include <vector>

/** Where the helper works; it knows these itself, never from its caller. */
struct HelperPlaces
{
    std::string pluginFolder;   // where plug-in bundles are placed and removed
    std::string appFolder;      // the folder that holds the application it may replace
    std::string appName;        // that application's folder name
    std::string appProgram;     // its program, relative to the application folder
    std::string recordFolder;   // root's record of the signed versions it placed
};

/** What the helper checks signatures with: the maker's root key (base64;
    empty in a build without one, which places only what is asked for every
    time), which vouches for the signing keys of the key document a signed
    verb brings, and the word of this platform that signatures name. */
struct HelperTrust
{
    std::string publicKey;
    std::string platformWord;
};

/** Carries out one command line of the helper (verb and its words, without
    the program name). The archive a verb places comes on `input`, exactly
    SIZE bytes of it:
      place PRODUCT VERSION SIZE SIGNATURE KEYS        the maker's signed installer archive, not older than the version recorded
      place-older PRODUCT VERSION SIZE SIGNATURE KEYS  the same, at any version (asked for every time)
      place-unsigned PRODUCT SIZE                      an installer archive nobody signed (asked for every time)
      remove PRODUCT
      replace-app VERSION SIZE SIGNATURE KEYS          the maker's signed update image, not older than the version recorded
      replace-app-unsigned SIZE                        an update image nobody signed (asked for every time)
    KEYS is the maker's key document (KeyDocument.h) in base64; the helper
    keeps the newest it accepted in root's record and checks SIGNATURE
    against the signing keys of the one it trusts.
    A product's bundles are named from the product, never by the caller.
    False with one sentence for the user when it refuses or fails; then
    nothing at a destination has changed. */
bool runVerb (const std::vector<std::string>& words, int input, const HelperPlaces& places, const HelperTrust& trust,
              std::string& sentence);
