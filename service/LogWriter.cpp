#include "LogWriter.h"

#include <algorithm>

namespace
{
    constexpr size_t maxQueuedBytes = 1 << 20;
}

LogWriter::LogWriter (std::ostream& stream) : out (stream), thread ([this] { run(); }) {}

LogWriter::~LogWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wake.notify_one();
    thread.join();
}

void LogWriter::add (const juce::String& line)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (queued.size() >= maxQueuedBytes)
        {
            ++dropped;
            return;
        }

        queued += line.toStdString();
        queued += '\n';
    }

    wake.notify_one();
}

void LogWriter::run()
{
    std::string batch;

    for (;;)
    {
        size_t lost = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return ! queued.empty() || stopping; });
            batch.swap (queued);
            std::swap (lost, dropped);
            last = stopping;
        }

        // Lines are only left out once the queue is full, so they came after
        // every line of this batch: the note follows the batch.
        out << batch;

        if (lost > 0)
            out << "(" << lost << " log lines left out: the log could not be written fast enough)\n";

        out << std::flush;

        // A failed write (a full disk, a closed pipe) marks the stream as
        // failed for good; its lines are counted as left out and the next
        // batch tries again.
        if (! out)
        {
            out.clear();
            const std::lock_guard<std::mutex> guard (lock);
            dropped += lost + (size_t) std::count (batch.begin(), batch.end(), '\n');
        }

        batch.clear();

        if (last)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (queued.empty())
                return;
        }
    }
}
