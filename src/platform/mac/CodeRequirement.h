#pragma once

#include <juce_core/juce_core.h>

// The plain parts of checking an update's code signature on macOS: the
// requirement text it must satisfy and the sentences for what fails.
namespace platform::mac
{
    /** Whether `text` has the form of an Apple Team ID: exactly ten
        characters, each an upper-case letter A to Z or a digit. */
    bool isTeamIdentifier (const juce::String& text);

    /** The code requirement of a bundle signed with a Developer ID
        Application certificate that Apple issued to the team `teamId`. Empty when `teamId` is no Team ID, so that
        nothing else ever reaches the requirement's text. */
    juce::String teamRequirement (const juce::String& teamId);

    /** The sentence for a new application whose code signature the Security
        framework refused with `status` (an OSStatus), where the running
        application is signed by the team `teamId` (empty: signed ad hoc). */
    juce::String signatureRefusal (int status, const juce::String& teamId);

    /** The sentence when the check itself could not be made (`status`, an OSStatus). */
    juce::String signatureUncheckable (int status);

    /** The sentence when the running application's own signature cannot be read. */
    juce::String ownSignatureUnreadable();
}
