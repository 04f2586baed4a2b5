/*
 * Steers the panel through two environment variables: ZAV_VST3_DIR for where plug-ins go and
 * ZAV_API for the service. Each test starts offline; serve() or serveBroken() brings up the
 * service and points ZAV_API at it, and open() builds the panel and its probe.
 */
#include "support/PanelFixture.h"

#include "platform/Locations.h"
#include "support/ZipMaker.h"

namespace test
{
void PanelFixture::SetUp()
{
    // The skip returns from SetUp() and the test body doesn't run, but TearDown() still does, with
    // panel and probe empty.
    if (! haveZipTool())
        GTEST_SKIP() << "the zip tool is needed to make archives";

    user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
    offline();
}

void PanelFixture::TearDown()
{
    // The probe refers to the panel, so it goes first. The short pump then delivers messages still
    // queued while the service and the folders exist.
    probe.reset();
    panel.reset();
    pump (50);
}

void PanelFixture::serve (const std::map<juce::String, juce::String>& versions)
{
    // One service lasts the whole test, so later calls add releases to it; ZAV_API is set only
    // when it is made.
    if (service == nullptr)
    {
        service = std::make_unique<RunningService>();
        user.env.set ("ZAV_API", service->base());
    }

    for (auto& [id, version] : versions)
        if (version.isNotEmpty())
            service->publish (id, platform::word(), version,
                              makeInstaller (work / id, product (id).name, false, id + " " + version));
}

void PanelFixture::serveBroken (const juce::String& id, const juce::String& version)
{
    // With no versions this publishes nothing and only makes sure that the service runs.
    serve ({});
    const auto bytes = work / (id + "-broken.zip");
    writeNoise (bytes, 4096, 7);
    service->publish (id, platform::word(), version, bytes);
}

void PanelFixture::offline()
{
    // Nothing listens on port 1 of loopback: the connection is refused at once.
    user.env.set ("ZAV_API", "http://127.0.0.1:1");
}

MainComponentProbe& PanelFixture::open()
{
    panel = std::make_unique<MainComponent>();
    probe = std::make_unique<MainComponentProbe> (*panel);
    // Waits for the update check as well, so that it doesn't land in the middle of a test. A
    // timeout is noted as a failure, yet the probe is still returned.
    EXPECT_TRUE (pumpUntil ([this] { return probe->catalogAnswers() >= 1 && panel->updateChecked(); }));
    return *probe;
}

void PanelFixture::installed (const juce::String& id, const juce::String& version)
{
    const auto& p = product (id);
    juce::String error;

    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE (Installed::bundle (p).createDirectory());

    if (version != "?")
    {
        ASSERT_TRUE (Installed::set (id, version, error)) << error;
    }
}

const Product& PanelFixture::product (const juce::String& id)
{
    for (auto& p : products())
        if (p.id == id)
            return p;

    ADD_FAILURE() << "no product " << id;
    return products().getReference (0);
}
}
