#pragma once

#include <juce_core/juce_core.h>

/** Runs shell scripts that may need administrator rights. The system asks for
    the password with its own dialog; "ZAV_ADMIN_TEST" selects two test modes:
    "sudo" (sudo -n, no dialog) and "noprivs" (the same runner, no privileges). */
struct MacAdmin
{
    /** One shell word: the text in single quotes, each single quote written as '\''. */
    static juce::String q (const juce::String& text);

    /** Runs one POSIX shell script and blocks until it ends. On failure `error`
        holds a sentence for the user; on success it is left as it was. */
    static bool run (const juce::String& script, juce::String& error);
};
