/*
 * Runs a log writer against a plain string stream, a stream that blocks and a stream whose first
 * write fails, then reads back what arrived. In these tests the stream is declared outside the
 * writer's block and read after it, so the writer is gone, and its output complete, before the
 * text is examined.
 */
#include "LogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <sstream>
#include <thread>

TEST (LogWriter, KeepsEveryLineWholeAndEachThreadsLinesInOrder)
{
    std::ostringstream out;
    {
        LogWriter writer (out);
        std::vector<std::thread> threads;

        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&writer, t]
            {
                for (int i = 0; i < 1000; ++i)
                    writer.add ("thread " + juce::String (t) + " line " + juce::String (i));
            });

        // The threads hold a reference to the writer, so they must end before the block destroys
        // it.
        for (auto& thread : threads)
            thread.join();
    }

    const auto lines = juce::StringArray::fromLines (juce::String (out.str()).trimEnd());
    ASSERT_EQ (lines.size(), 8000);
    // The number expected next from each of the eight threads.
    int next[8] {};

    for (auto& line : lines)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        ASSERT_EQ (words.size(), 4) << line;
        const auto t = words[1].getIntValue();
        ASSERT_TRUE (t >= 0 && t < 8) << line;
        // Lines of different threads may mix freely; within one thread the numbers must run 0, 1,
        // 2 and so on without a gap.
        EXPECT_EQ (words[3].getIntValue(), next[t]++) << line;
    }
}

namespace
{
    // A stream that takes nothing until it is opened.
    class GatedBuffer : public std::stringbuf
    {
    public:
        void open()
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Set under the lock, so that a waiter cannot check the flag, miss the notification
            // and then sleep for good.
            isOpen = true;
            changed.notify_all();
        }

    protected:
        // A stream hands over text through xsputn and single characters without buffer room
        // through overflow, so both have to wait at the gate.
        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            waitUntilOpen();
            return std::stringbuf::xsputn (s, n);
        }

        int_type overflow (int_type c) override
        {
            waitUntilOpen();
            return std::stringbuf::overflow (c);
        }

    private:
        void waitUntilOpen()
        {
            std::unique_lock<std::mutex> guard (lock);
            // The condition also lets a write through at once when the gate was opened before it
            // came.
            changed.wait (guard, [this] { return isOpen; });
        }

        std::mutex lock;
        std::condition_variable changed;
        bool isOpen = false;
    };
}

TEST (LogWriter, StalledStreamHoldsBackAtMostAMegabyteAndTheLinesLeftOutAreCounted)
{
    GatedBuffer buffer;
    std::ostream out (&buffer);
    // 99 characters and a line end make 100 bytes, so the 30000 lines below come to 3000000 bytes,
    // well beyond the limit.
    const auto line = juce::String::repeatedString ("x", 99);
    {
        LogWriter writer (out);
        writer.add ("first");

        // The first write stalls; what follows queues up to its limit.
        for (int i = 0; i < 30000; ++i)
            writer.add (line);

        // Opened while the writer still exists: closing it with the gate shut could wait for the
        // stalled write without end.
        buffer.open();
    }

    // The writer may take its first batch late, when the queue has already
    // filled once; lines are then left out twice, and each time counted.
    const auto lines = juce::StringArray::fromLines (juce::String (buffer.str()).trimEnd());
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[0], "first");
    int kept = 0, left = 0;

    for (int i = 1; i < lines.size(); ++i)
    {
        // A notice such as "(123 log lines left out: ..." loses its bracket through substring (1),
        // and getIntValue then reads the leading 123.
        if (lines[i] == line)
            ++kept;
        else if (lines[i].startsWith ("(") && lines[i].endsWith (" log lines left out: the log could not be written fast enough)"))
            left += lines[i].substring (1).getIntValue();
        else
            ADD_FAILURE() << "an unexpected line: " << lines[i].substring (0, 80);
    }

    EXPECT_GT (left, 0) << "a stalled stream drops lines beyond the limit";
    // 2097152 + 200 bytes allow at most 20973 kept lines of 100 bytes, so at least 9027 of the
    // 30000 must have been left out.
    EXPECT_LE ((size_t) kept * 100, (size_t) (2 << 20) + 200) << "the batch stuck in the stream, and a megabyte queued behind it";
    EXPECT_EQ (kept + left, 30000) << "every line is either written or counted";
}

namespace
{
    // A stream whose first write fails, as on a full disk, and whose later writes succeed.
    class BreakableBuffer : public std::stringbuf
    {
    public:
        // Atomic because the test polls it while the writer may be writing.
        std::atomic<int> attempts { 0 };

    protected:
        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            // Taking 0 characters makes the ostream set its bad state, and it then refuses output
            // until that state is cleared. Later lines therefore arrive only if the writer clears
            // it.
            return attempts++ == 0 ? 0 : std::stringbuf::xsputn (s, n);
        }

        int_type overflow (int_type c) override
        {
            return attempts++ == 0 ? traits_type::eof() : std::stringbuf::overflow (c);
        }
    };
}

TEST (LogWriter, FailedWriteDoesNotSilenceTheLog)
{
    BreakableBuffer buffer;
    std::ostream out (&buffer);
    {
        LogWriter writer (out);
        writer.add ("lost while the disk was full");

        // Waits up to about 20 seconds for the failing write. Were the second line added earlier,
        // it could share the first one's batch and be lost with it.
        for (int i = 0; i < 10000 && buffer.attempts == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        ASSERT_GT (buffer.attempts, 0);
        writer.add ("written once there was room again");
    }

    const auto text = juce::String (buffer.str());
    EXPECT_TRUE (text.contains ("written once there was room again")) << text;
    EXPECT_TRUE (text.contains ("(1 log lines left out")) << text;
    EXPECT_FALSE (text.contains ("lost while the disk was full")) << text;
}
