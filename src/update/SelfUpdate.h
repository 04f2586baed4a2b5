#pragma once

#include "app/BuildSettings.h"
#include "install/BackgroundJob.h"
#include "platform/AppBundle.h"
#include "platform/Privileged.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The application's own update: the update manifest last fetched, and the
    state of a self-update under way. Message thread only; its background
    jobs reach it through posted calls guarded by `alive`. */
class SelfUpdate
{
public:
    SelfUpdate();
    ~SelfUpdate();

    /** Fetches the manifest in the background; a JSON object replaces the
        stored one. With a key built in, the maker's signed metadata is
        fetched instead and, once accepted, its application entry becomes
        the manifest's entry for this system; a refused one leaves the
        manifest as it was and says why in `refusal`. onDone (may be empty) then runs on the message thread,
        after a failed fetch too, unless this object has gone. One check at a
        time: false while one runs, or when the fetch could not be started
        (onDone then never runs). */
    bool check (std::function<void()> onDone);

    /** Asks the check and the download under way to stop, for an owner that
        is about to go: neither reports any more, and no update is put in
        place unless its replacement has begun. The object then only waits
        for them when it goes. */
    void stop();

    /** True when the manifest offers a version newer than the running one,
        with an address and a digest of 64 hexadecimal digits. */
    bool available() const;

    /** The version the manifest offers; empty without one. */
    juce::String latestVersion() const;

    /** Downloads the offered image in the background, checks its size and
        digest and has the running application replaced by the one inside.
        Does nothing while a self-update runs or when none is offered.
        onProgress runs after each progress step; onDone (ok, text) once at
        the end, unless this object has gone: text is the replaced bundle's
        path, "dry run: " and the image's path with ZAV_UPDATE_DRYRUN set, or
        the sentence of the failure. After a replacement `installedVersion`
        holds the version put in place. True when the job has started; false,
        with every state as it was, when it has not (none offered, one running,
        or its thread could not be started). */
    bool downloadAndInstall (std::function<void()> onProgress, std::function<void (bool, juce::String)> onDone);

    /** Puts the application inside the image in place of `app`: old one
        aside, new one in, old one removed last, through the privileged
        runner when the user cannot write there, with what the maker signed
        about the image (nothing in a build without a key). False, with a
        sentence in `error`, when it cannot; `app` is then as it was. Blocks;
        any thread. */
    static bool replaceBundle (const juce::File& app, const juce::File& image, juce::String& appPath, juce::String& error,
                               const platform::MakersSignature& signedAs = {});

    juce::var manifest;

    /** Negative while no self-update runs, else its progress from 0 to 0.99. */
    double progress = -1.0;

    /** The sentence of the last failed self-update. */
    juce::String error;

    /** Why the maker's signed metadata fetched last was refused; empty once
        one was accepted (or with no key built in). */
    juce::String refusal;

    /** The version this process has just put in place, which is offered no more. */
    juce::String installedVersion;

    /** The application folder an update replaces: the running one (a test
        may name another). */
    juce::File app { platform::runningBundle() };

    /** The maker's root key (the build setting): an update must be signed by
        a signing key it vouches for; empty: the digest alone. */
    juce::String publicKey { buildSettings::updatePublicKey() };

    /** Cleared when the object goes; each background job holds its own reference. */
    const std::shared_ptr<std::atomic<bool>> alive;

private:
    bool checking = false;

    // Declared after everything their work reaches, so they are waited for first.
    BackgroundJob checkJob { "ZAV update check" };
    BackgroundJob downloadJob { "ZAV update download" };

    /** The manifest's entry for this system, or void. */
    juce::var entry() const;
};

/** Where the manifest is fetched: "ZAV_CONNECT_MANIFEST" whenever it is set
    (even empty), else the web site's "/downloads/connect.json". */
juce::String manifestAddress();
