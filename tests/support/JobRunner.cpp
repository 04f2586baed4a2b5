/*
 * Runs an Installer on its own thread while the calling thread turns the message loop, and gathers
 * what its callbacks say into a JobReport. offerFrom() gets the offer for such a run from the
 * service's metadata.
 */
#include "support/JobRunner.h"

#include "catalog/MetadataFetch.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace test
{
Installer::Offer offerFrom (const juce::String& apiBase, const Product& product)
{
    const auto answer = fetchMetadata (apiBase, MetadataTrust());
    // An EXPECT doesn't stop the function: a refused answer is noted as a failure and the search
    // below still runs, ending in an empty offer if the product isn't found.
    EXPECT_TRUE (answer.reading.accepted()) << answer.reading.sentence;

    if (const auto* list = answer.reading.content["products"].getArray())
        for (auto& entry : *list)
            if (entry["id"].toString() == product.id)
                return Installer::offerIn (entry);

    ADD_FAILURE() << "the service offers no " << product.id;
    return {};
}

JobReport runJob (Installer& job, const Product& product, const juce::String& offeredVersion,
                  std::function<void (Installer&, double)> onProgress)
{
    Installer::Offer offer;
    // All the other fields of the offer keep their defaults.
    offer.version = offeredVersion;
    return runJob (job, product, offer, std::move (onProgress));
}

JobReport runJob (Installer& job, const Product& product, const Installer::Offer& offer,
                  std::function<void (Installer&, double)> onProgress)
{
    JobReport report;

    job.product = product;
    job.offered = offer;
    job.onProgress = [&] (double p)
    {
        report.progress.push_back (p);
        // Stays true once set, however many reports follow.
        report.progressAfterFinal = report.progressAfterFinal || report.finalReports > 0;

        if (onProgress)
            onProgress (job, p);
    };
    job.onDone = [&] (bool ok, juce::String text, juce::String note)
    {
        report.note = note;
        ++report.finalReports;
        report.ok = ok;
        report.text = text;
    };

    job.startThread();

    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    // A job that stays silent for 60 seconds ends the wait too; finalReports is then still 0
    // unless a report arrives in the steps below.
    while (report.finalReports == 0 && juce::Time::getMillisecondCounter() < deadline)
        mm->runDispatchLoopUntil (10);

    job.waitForThreadToExit (10000);
    mm->runDispatchLoopUntil (100);

    // Both callbacks hold references to locals of this call, so they must be gone from the job
    // before it returns.
    job.onProgress = nullptr;
    job.onDone = nullptr;
    return report;
}
}
