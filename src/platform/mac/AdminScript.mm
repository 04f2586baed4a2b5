#include "platform/mac/AppleScriptRun.h"

#include "platform/mac/MainThreadHandOver.h"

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

    MainThreadHandOver& handOver()
    {
        static MainThreadHandOver instance (
            [] (std::function<void()> work) { dispatch_async (dispatch_get_main_queue(), ^{ work(); }); },
            [] { return [NSThread isMainThread] == YES; });
        return instance;
    }
}

AppleScriptOutcome runAppleScriptOnMainThread (const juce::String& source)
{
    // NSAppleScript belongs to the main thread: a job thread hands the source
    // over and waits there until the password dialog and the script are done.
    const std::string copy = source.toStdString();
    AppleScriptOutcome outcome;

    if (! handOver().run ([&] { outcome = execute (copy); }))
        outcome.quitting = true;

    return outcome;
}

void refuseMainThreadScripts()
{
    handOver().close();
}
}
