#include "platform/mac/AppleScriptRun.h"

#import <Foundation/Foundation.h>

namespace platform::mac
{
namespace
{
    AppleScriptOutcome execute (const std::string& source)
    {
        AppleScriptOutcome outcome;

        @autoreleasepool
        {
            NSAppleScript* script = [[NSAppleScript alloc] initWithSource: [NSString stringWithUTF8String: source.c_str()]];
            NSDictionary* errorInfo = nil;
            outcome.ran = [script executeAndReturnError: &errorInfo] != nil;

            if (! outcome.ran && errorInfo != nil)
            {
                outcome.errorNumber = [[errorInfo objectForKey: NSAppleScriptErrorNumber] longLongValue];

                if (NSString* message = [errorInfo objectForKey: NSAppleScriptErrorMessage])
                    if (const char* utf8 = [message UTF8String])
                        outcome.errorMessage = juce::String::fromUTF8 (utf8);
            }

            [script release];
        }

        return outcome;
    }
}

AppleScriptOutcome runAppleScriptOnMainThread (const juce::String& source)
{
    // NSAppleScript belongs to the main thread: a job thread hands the source
    // over and waits there until the password dialog and the script are done.
    const std::string copy = source.toStdString();

    if ([NSThread isMainThread])
        return execute (copy);

    __block AppleScriptOutcome outcome;
    dispatch_sync (dispatch_get_main_queue(), ^{ outcome = execute (copy); });
    return outcome;
}
}
