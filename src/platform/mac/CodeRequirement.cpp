#include "platform/mac/CodeRequirement.h"

namespace platform::mac
{
namespace
{
    // The code signing results of the Security framework (CSCommon.h) that say what is wrong.
    constexpr int unsignedCode = -67062;           // errSecCSUnsigned
    constexpr int signatureFailed = -67061;        // errSecCSSignatureFailed
    constexpr int resourcesNotSealed = -67057;     // errSecCSResourcesNotSealed
    constexpr int badResource = -67054;            // errSecCSBadResource
    constexpr int requirementFailed = -67050;      // errSecCSReqFailed
    constexpr int infoPlistFailed = -67030;        // errSecCSInfoPlistFailed
    constexpr int resourceDirectoryFailed = -67023; // errSecCSResourceDirectoryFailed
    constexpr int unsignedNestedCode = -67022;     // errSecCSUnsignedNestedCode
    constexpr int badNestedCode = -67021;          // errSecCSBadNestedCode
}

bool isTeamIdentifier (const juce::String& text)
{
    return text.length() == 10 && text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

juce::String teamRequirement (const juce::String& teamId)
{
    if (! isTeamIdentifier (teamId))
        return {};

    // A Developer ID Application certificate (its issuer's and its own marker
    // fields), not any certificate of the team: an Apple Development one is
    // made by any member of it, on any of their Macs.
    return "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
           " and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"
           " and certificate leaf[subject.OU] = \"" + teamId + "\"";
}

juce::String signatureRefusal (int status, const juce::String& teamId)
{
    switch (status)
    {
        case unsignedCode:
            return "The update is unsafe: its app carries no code signature.";

        case requirementFailed:
            if (teamId.isNotEmpty())
                return "The update is unsafe: its app is not signed by the developer of this one (team " + teamId + ").";

            break;

        case unsignedNestedCode:
            return "The update is unsafe: its app holds a program that carries no code signature.";

        case signatureFailed:
        case resourcesNotSealed:
        case badResource:
        case infoPlistFailed:
        case resourceDirectoryFailed:
        case badNestedCode:
            return "The update is unsafe: its app was changed after it was signed.";

        default:
            break;
    }

    return "The update is unsafe: its app's code signature is not valid (code signing error " + juce::String (status) + ").";
}

juce::String signatureUncheckable (int status)
{
    return "Couldn't check the update's code signature (error " + juce::String (status) + ").";
}

juce::String ownSignatureUnreadable()
{
    return "Couldn't read the code signature of REZ EVIRA Zuviver itself, so the update was not installed.";
}
}
