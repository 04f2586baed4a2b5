#include "platform/CodeSignature.h"

#include "platform/mac/CodeRequirement.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/CSCommon.h>
#include <Security/SecBase.h>
#include <Security/SecCode.h>
#include <Security/SecRequirement.h>
#include <Security/SecStaticCode.h>

namespace platform
{
namespace
{
    // A Core Foundation object from a Create or Copy call, released on every way out.
    template <typename Ref>
    struct Owned
    {
        Ref ref = nullptr;

        Owned() = default;
        Owned (const Owned&) = delete;
        Owned& operator= (const Owned&) = delete;

        ~Owned()
        {
            if (ref != nullptr)
                CFRelease (ref);
        }
    };

    // The running application's Team ID into `team`, left empty for an ad-hoc
    // signature, which names none. False when the signature cannot be read or
    // names something that is no Team ID.
    bool readRunningTeam (juce::String& team)
    {
        Owned<SecCodeRef> self;

        if (SecCodeCopySelf (kSecCSDefaultFlags, &self.ref) != errSecSuccess || self.ref == nullptr)
            return false;

        Owned<CFDictionaryRef> information;

        if (SecCodeCopySigningInformation (self.ref, kSecCSSigningInformation, &information.ref) != errSecSuccess
            || information.ref == nullptr)
            return false;

        // Owned by the dictionary: not released here.
        const void* value = CFDictionaryGetValue (information.ref, kSecCodeInfoTeamIdentifier);

        if (value == nullptr)
            return true;

        if (CFGetTypeID (value) != CFStringGetTypeID())
            return false;

        team = juce::String::fromCFString (static_cast<CFStringRef> (value));
        return mac::isTeamIdentifier (team);
    }
}

bool checkCodeSignature (const juce::File& bundle, juce::String& error)
{
    juce::String team;

    if (! readRunningTeam (team))
    {
        error = mac::ownSignatureUnreadable();
        return false;
    }

    const auto path = bundle.getFullPathName().toStdString();
    Owned<CFURLRef> url;
    url.ref = CFURLCreateFromFileSystemRepresentation (kCFAllocatorDefault, reinterpret_cast<const UInt8*> (path.data()),
                                                       static_cast<CFIndex> (path.size()), true);

    if (url.ref == nullptr)
    {
        error = mac::signatureUncheckable (errSecAllocate);
        return false;
    }

    Owned<SecStaticCodeRef> code;

    if (const auto status = SecStaticCodeCreateWithPath (url.ref, kSecCSDefaultFlags, &code.ref); status != errSecSuccess)
    {
        error = mac::signatureRefusal (status, team);
        return false;
    }

    // An ad-hoc build names no team to hold the update to: its signature need only be valid.
    Owned<SecRequirementRef> requirement;

    if (team.isNotEmpty())
    {
        Owned<CFStringRef> text;
        text.ref = mac::teamRequirement (team).toCFString();

        if (const auto status = SecRequirementCreateWithString (text.ref, kSecCSDefaultFlags, &requirement.ref); status != errSecSuccess)
        {
            error = mac::signatureUncheckable (status);
            return false;
        }
    }

    // Every slice of the universal program, the programs nested in the bundle
    // (the load check) and a layout that leaves no room for tampering.
    const SecCSFlags flags = kSecCSCheckAllArchitectures | kSecCSCheckNestedCode | kSecCSStrictValidate;

    if (const auto status = SecStaticCodeCheckValidity (code.ref, flags, requirement.ref); status != errSecSuccess)
    {
        error = mac::signatureRefusal (status, team);
        return false;
    }

    return true;
}
}
