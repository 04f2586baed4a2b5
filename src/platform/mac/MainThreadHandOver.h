#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::mac
{
    /** Runs steps on the main thread for other threads, each waiting for its
        own. The main thread stops taking work once the application has begun
        to quit, so from then on no step starts and nobody waits for one that
        has not: a job thread must never keep the quit, which waits for it,
        waiting in turn for the main thread. */
    class MainThreadHandOver
    {
    public:
        /** Queues work for the main thread; whether the calling thread is it. */
        using Post = std::function<void (std::function<void()> work)>;
        using IsMainThread = std::function<bool()>;

        MainThreadHandOver (Post post, IsMainThread isMainThread);

        /** Runs `step` on the main thread (directly when called there) and
            returns once it has run. False, with `step` not run, when closing
            began before it started; a step already running is waited for. */
        bool run (const std::function<void()>& step);

        /** From now on no step starts, and callers whose step has not
            started stop waiting. Called on any thread, more than once too. */
        void close();

    private:
        struct Shared
        {
            std::mutex lock;
            std::condition_variable changed;
            bool closing = false;
        };

        Post post;
        IsMainThread isMainThread;
        // Work still queued for the main thread may outlive this object.
        std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    };
}
