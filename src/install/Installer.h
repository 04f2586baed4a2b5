#pragma once

#include "app/BuildSettings.h"
#include "catalog/Product.h"
#include "platform/Privileged.h"

#include <juce_core/juce_core.h>

#include <functional>

/** The background job that installs one product from the web service:
    download, size and digest check, placement, record. The owner sets
    `product`, `offered` and the callbacks while the thread is not
    running, then starts it; every report reaches the callbacks on the
    message thread, and each run ends with exactly one call of onDone, after
    its last progress report. */
class Installer : public juce::Thread
{
public:
    Installer();
    ~Installer() override;

    /** What the catalog offered of a product. The archive must be exactly
        this version, or nothing is placed. With a key built in the offer
        comes from the maker's signed metadata, and its digest, size and
        signature take the place of what the service's answer says. */
    struct Offer
    {
        juce::String version, sha256, signature;
        juce::int64 size = 0;
        /** The key document the offer was accepted under; empty: the one this user trusts now. */
        juce::String keys;
    };

    const juce::String apiBaseUrl;
    Product product;
    Offer offered;
    /** The maker's root key (the build setting); empty: the service's digest alone guards a download. */
    juce::String publicKey { buildSettings::updatePublicKey() };
    std::function<void (double)> onProgress;
    /** (ok, text, note): on success text is the version and note, when not
        empty, the sentence saying the placed plug-in will not load. */
    std::function<void (bool, juce::String, juce::String)> onDone;

    void run() override;

    /** The offer a catalog entry makes: its "version", and the "sha256",
        "size", "signature" and "keys" that the signed metadata gives it. */
    static Offer offerIn (const juce::var& catalogEntry);

    /** Places the product's bundles from an installer archive already on disk:
        a top-level name + ".vst3" folder (required) and name + ".component"
        (optional). `signedAs` is what the maker signed about the archive
        (nothing for an archive nobody signed); `older` says that its version
        is below the installed one. Where the administrator places it, both
        decide what is asked: a signed archive of a version no older than
        what was placed may be placed on an answer the system keeps for a
        while; anything else is asked for every time. Blocks until done; on
        failure `error` holds a sentence for the user, on success it is left
        as it was. Records no version. */
    static bool placeFromZip (const juce::File& zip, const Product& product, juce::String& error,
                              const platform::MakersSignature& signedAs = {}, bool older = false);

    /** Opens the product's placed binary once, as the user, in a child
        process with a time limit; empty when it loads, else the sentence
        "<Product> <version> installed, but it will not load on this
        computer: <reason>.", or "…, but it could not be checked whether it
        loads: <reason>." when it was not opened at all. */
    static juce::String loadNote (const Product& product, const juce::String& version);

    /** Deletes the product's bundles and its installed-state entry. */
    static bool remove (const Product& product, juce::String& error);

private:
    /** Deletes downloads in the private temporary folder that no running job
        holds, such as those a killed process left behind, unless they are
        kept parts that a later install may continue. */
    static void clearLeftoverDownloads (const juce::File& privateTemp);

    void postProgress (double progress) const;
    void postDone (bool ok, const juce::String& text, const juce::String& note = {}) const;
};

/** Deletes the product's copies in the per-user plug-in folders, as the
    current user and only where the folder is the user's own real folder. */
void legacyCleanup (const Product& product);
