#pragma once

#include "install/Installer.h"

#include <vector>

namespace test
{
    /** What one run of the download job reported, in the order it arrived. */
    struct JobReport
    {
        std::vector<double> progress;
        int finalReports = 0;
        bool progressAfterFinal = false;
        bool ok = false;
        juce::String text;
        juce::String note;     // the sentence saying the placed plug-in will not load
    };

    /** Starts the job for the product at the version offered, as the window
        does, and runs the message loop until its final report, then a little
        longer to catch anything posted late. `onProgress` runs on the message
        thread after each progress report. */
    JobReport runJob (Installer& job, const Product& product, const juce::String& offeredVersion,
                      std::function<void (Installer&, double)> onProgress = {});

    /** The offer the service at `apiBase` makes of the product, as the
        window takes it: from its signed metadata, judged and kept as the
        window's catalog fetch does; only the version when it has none. */
    Installer::Offer offerFrom (const juce::String& apiBase, const Product& product);

    /** The same with the whole offer, as the signed metadata makes it. */
    JobReport runJob (Installer& job, const Product& product, const Installer::Offer& offer,
                      std::function<void (Installer&, double)> onProgress = {});
}
