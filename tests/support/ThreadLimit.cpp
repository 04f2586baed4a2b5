/*
 * Counts this process's threads and makes new ones fail by raising the default stack size beyond
 * what can be mapped. NoNewThreads stores the old default, raises it, tries one thread to see
 * whether the refusal works, and puts the default back in its destructor.
 */
#include "support/ThreadLimit.h"

#include <juce_core/juce_core.h>

#include <pthread.h>

namespace test
{
    namespace
    {
        size_t defaultStackSize()
        {
            pthread_attr_t attr;
            size_t size = 0;
            pthread_getattr_default_np (&attr);
            pthread_attr_getstacksize (&attr, &size);
            pthread_attr_destroy (&attr);
            return size;
        }

        void setDefaultStackSize (size_t size)
        {
            pthread_attr_t attr;
            pthread_getattr_default_np (&attr);
            pthread_attr_setstacksize (&attr, size);
            pthread_setattr_default_np (&attr);
            pthread_attr_destroy (&attr);
        }

        // One value for the whole process, so only one NoNewThreads may live at a time.
        size_t saved = 0;
    }

    int threadsOfThisProcess()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    bool threadsSettleAt (int count)
    {
        // Looks up to 1000 times, 10 ms apart; fewer threads than `count` pass too.
        for (int i = 0; i < 1000; ++i, juce::Thread::sleep (10))
            if (threadsOfThisProcess() <= count)
                return true;

        return false;
    }

    NoNewThreads::NoNewThreads()
    {
        saved = defaultStackSize();

        // Far beyond any machine's memory, so the stack cannot be mapped.
        setDefaultStackSize ((size_t) 1 << 46);

        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init (&attr);
        // The attributes name no stack size, so this thread asks for the raised default.
        const auto result = pthread_create (&thread, &attr, [] (void*) -> void* { return nullptr; }, nullptr);
        pthread_attr_destroy (&attr);

        if (result == 0)
            pthread_join (thread, nullptr);

        refused = result != 0;
    }

    NoNewThreads::~NoNewThreads()
    {
        setDefaultStackSize (saved);
    }
}
