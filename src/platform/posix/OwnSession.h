#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace platform
{
    /** Starts `/bin/sh -c script` with `words` as $0, $1…, in a session of its
        own, in "/", with default signal handling and none of this process's
        descriptors but the standard ones; with `input` >= 0, that is its
        standard input and its output goes to /dev/null. posix_spawn, never
        fork: this process has threads, and a forked copy of it may only make
        async-signal-safe calls. The child's id goes into `child`. */
    bool startShellInOwnSession (const juce::String& script, const juce::StringArray& words, int input, pid_t& child);

    /** Starts `program argument` in the background from such a shell, which
        ends at once and is reaped here: the program is adopted by init,
        outlives this process and leaves nothing for it to reap. False when
        the shell could not start it. */
    bool startInBackground (const juce::String& program, const juce::String& argument);
}
