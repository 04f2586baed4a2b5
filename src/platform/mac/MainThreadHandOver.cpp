/*
 * Carries a step from another thread to the main thread and blocks the caller until the step has
 * run or been dropped. Each such call has a ticket recording how far its step has got. The caller,
 * the posted work and closing agree through one shared mutex, and one condition variable wakes all
 * waiters to look at their own tickets again.
 */
#include "platform/mac/MainThreadHandOver.h"

namespace platform::mac
{
namespace
{
    enum class Turn { queued, running, done, dropped };

    struct Ticket
    {
        const std::function<void()>* step;
        Turn turn = Turn::queued;
    };
}

MainThreadHandOver::MainThreadHandOver (Post postToMain, IsMainThread mainThreadCheck)
    : post (std::move (postToMain)), isMainThread (std::move (mainThreadCheck))
{
}

bool MainThreadHandOver::run (const std::function<void()>& step)
{
    if (isMainThread())
    {
        {
            // Held only for the look at closing, so the step may itself call run or close without
            // deadlock.
            const std::lock_guard<std::mutex> hold (shared->lock);
            if (shared->closing)
                return false;
        }

        step();
        return true;
    }

    auto ticket = std::make_shared<Ticket>();
    ticket->step = &step;

    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        if (shared->closing)
            return false;
    }

    // The step is reached only while its caller waits: a dropped ticket is
    // never run, and a running one is waited for.
    post ([state = shared, ticket]
    {
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            // A dropped ticket stops here, before its pointer to the departed caller's step is
            // followed.
            if (ticket->turn != Turn::queued)
                return;
            ticket->turn = Turn::running;
        }

        (*ticket->step)();

        {
            const std::lock_guard<std::mutex> hold (state->lock);
            ticket->turn = Turn::done;
        }
        state->changed.notify_all();
    });

    std::unique_lock<std::mutex> hold (shared->lock);
    shared->changed.wait (hold, [&] { return ticket->turn == Turn::done || (shared->closing && ticket->turn == Turn::queued); });

    if (ticket->turn == Turn::done)
        return true;

    ticket->turn = Turn::dropped;
    return false;
}

void MainThreadHandOver::close()
{
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->closing = true;
    }
    shared->changed.notify_all();
}
}
