// One window, for bench/window-idle.sh to set the application's window against:
//   bare  a DocumentWindow holding a single TextButton, no timers;
//   app   the same window holding the application's MainComponent, under its Look.
// With --first-paint it prints "first paint: MS ms", the time from the start
// of the process to the first frame of the window's content, and quits;
// without, it stays open (the bare one is the idle reference).
//
//   zav-bench-window bare|app [--first-paint]

#include "ui/Look.h"
#include "ui/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
    double bootClockSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_BOOTTIME, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
    }

    // The kernel's start time of this process (field 22 of /proc/self/stat, in
    // clock ticks on the boot clock), so that exec, loading the libraries and
    // static initialisers all count, as they do for a user waiting for the
    // window. It is truncated to a tick (10 ms at the usual 100 Hz), which
    // adds up to one tick to every figure, in both modes alike.
    double processStartSeconds()
    {
        std::ifstream statFile ("/proc/self/stat");
        std::string stat ((std::istreambuf_iterator<char> (statFile)), std::istreambuf_iterator<char>());

        // The name in parentheses may hold blanks: count fields after its closing one, which ends field 2.
        std::istringstream rest (stat.substr (stat.rfind (')') + 1));
        std::string field;

        for (int i = 3; i <= 22; ++i)
            rest >> field;

        return std::stod (field) / (double) sysconf (_SC_CLK_TCK);
    }

    class Content : public juce::Component
    {
    public:
        Content (std::unique_ptr<juce::Component> childToShow, bool fillsContent, bool reportsFirstPaint)
            : child (std::move (childToShow)), fills (fillsContent), reportFirstPaint (reportsFirstPaint)
        {
            addAndMakeVisible (*child);
            setSize (1120, 720);
        }

        void resized() override
        {
            child->setBounds (fills ? getLocalBounds() : getLocalBounds().withSizeKeepingCentre (160, 40));
        }

        // Runs once the whole content, children included, has been drawn into the frame.
        void paintOverChildren (juce::Graphics&) override
        {
            if (! reportFirstPaint || reported)
                return;

            reported = true;
            std::printf ("first paint: %.0f ms\n", (bootClockSeconds() - processStartSeconds()) * 1000.0);
            std::fflush (stdout);
            juce::JUCEApplication::quit();
        }

    private:
        std::unique_ptr<juce::Component> child;
        const bool fills, reportFirstPaint;
        bool reported = false;
    };

    class BenchWindow : public juce::DocumentWindow
    {
    public:
        BenchWindow (const juce::String& title, Content* content)
            : juce::DocumentWindow (title, juce::Colour (0xff0f0f11),
                                    juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (content, true);
            setResizable (false, false);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::quit();
        }
    };
}

class WindowBenchmark : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "zav-bench-window"; }
    const juce::String getApplicationVersion() override { return ZAV_APP_VERSION; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        const auto mode = args[0];
        const auto firstPaint = args.contains ("--first-paint");

        if (mode != "bare" && mode != "app")
        {
            std::fprintf (stderr, "Usage: zav-bench-window bare|app [--first-paint]\n");
            setApplicationReturnValue (2);
            quit();
            return;
        }

        std::unique_ptr<juce::Component> child;

        if (mode == "app")
        {
            // As the application does: the look first, since the panel draws text with it.
            look = std::make_unique<Look>();
            juce::Desktop::getInstance().setDefaultLookAndFeel (look.get());
            child = std::make_unique<MainComponent>();
        }
        else
        {
            child = std::make_unique<juce::TextButton> ("Button");
        }

        window = std::make_unique<BenchWindow> ("zav-bench-window " + mode,
                                                new Content (std::move (child), mode == "app", firstPaint));
    }

    void shutdown() override
    {
        window.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        look.reset();
    }

private:
    std::unique_ptr<Look> look;
    std::unique_ptr<BenchWindow> window;
};

START_JUCE_APPLICATION (WindowBenchmark)
