#pragma once

namespace test
{
    /** How many threads this process has now (Linux's /proc). */
    int threadsOfThisProcess();

    /** Whether this process is back to at most `count` threads within 10 s:
        a thread that was waited for may still be in the system's own exit
        code when its wait returns, and may have been counted in `count`. */
    bool threadsSettleAt (int count);

    /** While it lives, no new thread of this process can start: every thread
        created without a stack size of its own asks for more stack than the
        machine can give, as at a process's thread limit. */
    class NoNewThreads
    {
    public:
        NoNewThreads();
        ~NoNewThreads();

        /** Whether a new thread was really refused (checked once at the start). */
        bool holds() const { return refused; }

    private:
        bool refused = false;
    };
}
