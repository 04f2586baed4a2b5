#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

/** Writes log lines to a stream from a thread of its own. A caller only queues
    its line; all lines queued while the previous write ran go out together in
    the next one, and each write is flushed at once. So serving threads never
    wait for the stream or for each other, and a busy service writes many lines
    per system call. Should the stream stall, lines beyond a megabyte are
    counted instead of kept, and the count is written once it moves again. */
class LogWriter
{
public:
    explicit LogWriter (std::ostream& stream);

    /** Writes what is still queued, then stops. */
    ~LogWriter();

    void add (const juce::String& line);

private:
    void run();

    std::ostream& out;
    std::mutex lock;
    std::condition_variable wake;
    std::string queued;
    size_t dropped = 0;
    bool stopping = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LogWriter)
};
