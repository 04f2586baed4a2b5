/*
 * Runs Installer jobs from the request to the final report against a real service, a scripted
 * FaultServer or a proxy that cuts connections, and checks what was placed, recorded and kept. The
 * fixture gives each test its own user and a redirected plug-in folder, and install() points
 * ZAV_API at a server and runs one job with an empty key. Resume builds on this: a first install
 * is cut off, its part and identity stay in the private temp folder, and the next job continues or
 * discards them. Tests of signed offers run an Installer of their own after trustSigningKey.
 */
#include "install/ArchiveSignature.h"
#include "install/Installed.h"
#include "install/Installer.h"
#include "install/Sha256.h"
#include "platform/Locations.h"
#include "support/CuttingProxy.h"
#include "support/FaultServer.h"
#include "support/JobRunner.h"
#include "support/RunningService.h"
#include "support/Records.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

using test::FaultServer;

namespace
{
// A user of the test's own, installing into a redirected folder.
struct DownloadJob : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-job" };
    // Built from user.root, so it has to stay declared after user: members are initialised in the
    // order of their declaration.
    juce::File vst3 = user.root / "plugins/VST3";
    const Product& product = products().getReference (0);

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
    }

    std::string archiveBytes (const juce::String& marker = "v1")
    {
        juce::MemoryBlock data;
        test::makeInstaller (work.path(), product.name, false, marker).loadFileAsData (data);
        // The size is passed along because a zip holds null bytes, and a string built from the
        // pointer alone would end at the first of them.
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    static std::string digestOf (const std::string& bytes)
    {
        // sha256OfFile reads from disk, so the bytes go through a file in a folder that lasts as
        // long as this call.
        test::TempFolder folder;
        const auto file = folder / "bytes";
        file.replaceWithData (bytes.data(), bytes.size());
        return sha256OfFile (file).toStdString();
    }

    test::JobReport install (const juce::String& base, const juce::String& offeredVersion,
                             std::function<void (Installer&, double)> onProgress = {})
    {
        // Stays set after the call until the next install() replaces it, which lets one test cut a
        // download at one service and go on at another.
        user.env.set ("ZAV_API", base);
        Installer job;
        // The transfer's cases, with the digest alone as without a key built
        // in; signatures have their own suite (ArchiveSignatureTest).
        job.publicKey = juce::String();
        return test::runJob (job, product, offeredVersion, std::move (onProgress));
    }

    juce::Array<juce::File> leftoverDownloads() const
    {
        // Lists the direct entries of the folder, so a kept download counts as two: the part and
        // the identity beside it.
        return platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    // Where a cut-off download of the product is kept, and what it belongs to.
    juce::File keptPart() const { return platform::privateTempFolder().getChildFile ("part-" + product.id + ".zip"); }
    // The same name with its extension changed: for a product id of verb the pair would be
    // part-verb.zip and part-verb.json.
    juce::File keptIdentity() const { return keptPart().withFileExtension ("json"); }

    bool placed() const { return Installed::bundle (product).exists(); }
};
}

TEST_F (DownloadJob, InstallsFromTheRealServiceWithProgressAndOneFinalReport)
{
    // Large enough for many progress reports.
    const auto payload = work / "payload.bin";
    // 3 << 20 is 3145728 bytes, and noise hardly shrinks in a zip, so the transfer stays close to
    // that size.
    test::writeNoise (payload, 3 << 20, 3);
    test::makeBundle (work.path().getChildFile ("content/" + product.name + ".vst3"));
    ASSERT_TRUE (payload.copyFileTo (work.path().getChildFile ("content/" + product.name + ".vst3/Contents/Resources/payload.bin")));
    const auto zip = work / "installer.zip";
    test::zipFolder (work / "content", zip);

    test::RunningService running;
    running.publish (product.id, platform::word(), "1.3.0", zip);
    // Published after 1.3.0 but lower in number, and its file is bare noise instead of an archive:
    // were it served in place of 1.3.0, the install would fail.
    running.publish (product.id, platform::word(), "1.2.9", work / "payload.bin");

    const auto report = install (running.base(), "1.3.0");

    EXPECT_TRUE (report.ok) << report.text;
    EXPECT_EQ (report.text, "1.3.0");
    EXPECT_EQ (report.note, "") << "the placed plug-in loads";
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_FALSE (report.progressAfterFinal);

    // An assertion that ends the test, because the indexes below count back from an unsigned size:
    // on a list of two, size() - 3 would wrap round to a huge index. Four entries mean at least
    // one report before the closing 0.9, 0.95 and 1.0.
    ASSERT_GE (report.progress.size(), 4u);
    EXPECT_TRUE (std::is_sorted (report.progress.begin(), report.progress.end()));
    EXPECT_DOUBLE_EQ (report.progress[report.progress.size() - 3], 0.9) << "the download fills the first 90 percent";
    EXPECT_DOUBLE_EQ (report.progress[report.progress.size() - 2], 0.95);
    EXPECT_DOUBLE_EQ (report.progress.back(), 1.0);

    EXPECT_TRUE (Installed::bundle (product).getChildFile ("Contents/Resources/payload.bin").existsAsFile());
    EXPECT_EQ (Installed::version (product.id), "1.3.0");
    EXPECT_TRUE (leftoverDownloads().isEmpty());
}

TEST_F (DownloadJob, PluginThatWillNotLoadIsInstalledRecordedAndTold)
{
    const auto zip = test::zipOf (work.path(), [&] (const juce::File& content)
    {
        const auto bundle = content.getChildFile (product.name + ".vst3");
        test::makeBundle (bundle);
        // Has to follow makeBundle, which writes a binary of its own to the same path.
        test::writePluginBinary (bundle.getChildFile (test::bundleBinary (product.name)), test::unloadablePlugin(), "v1");
    });

    test::RunningService running;
    running.publish (product.id, platform::word(), "1.3.0", zip);

    const auto report = install (running.base(), "1.3.0");

    // A plug-in that will not load does not fail the install: the job still ends well, places and
    // records the version, and tells of the trouble in the note alone.
    EXPECT_TRUE (report.ok) << report.text;
    EXPECT_EQ (report.note, product.name + " 1.3.0 installed, but it will not load on this computer: undefined symbol: zavSymbolNobodyProvides.");
    EXPECT_TRUE (placed());
    EXPECT_EQ (Installed::version (product.id), "1.3.0");
}

TEST_F (DownloadJob, SendsTheProductAndPlatformAsJson)
{
    FaultServer server (FaultServer::answer (404, {}, "{\"error\": \"no-release\"}"));
    // The report is ignored, as this test is about the request. The 404 ends the job without an
    // archive having to be made.
    install (server.base(), "1.3.0");

    ASSERT_EQ (server.requestLines().size(), 1u);
    EXPECT_EQ (server.requestLines()[0], "POST /v1/download HTTP/1.1");
    const auto body = juce::JSON::parse (juce::String (server.requestBodies()[0]));
    EXPECT_EQ (body["product"].toString(), product.id);
    EXPECT_EQ (body["platform"].toString(), platform::word());
}

namespace
{
enum class Digest { right, upperCase, wrong, none };

// One reply to the download request and the end the job must come to. The test puts the reply
// together from these fields, so a new case is in most respects a new row in the list below.
struct Answer
{
    const char* label;
    int status;
    std::vector<std::string> headers;   // besides the digest
    Digest digest;
    long long contentLength;            // -2: the body's size, -1: none sent, positive: only half the body comes
    const char* message;                // the final report
    bool ok;
    bool trailingGarbage = false;       // body longer than announced, sent chunked
    bool keepsPart = false;             // cut off: what came is kept for the next install
    friend void PrintTo (const Answer& c, std::ostream* os) { *os << c.label; }
};

class Answers : public DownloadJob, public ::testing::WithParamInterface<Answer> {};
}

TEST_P (Answers, EndWithTheirReportAndLoseNothing)
{
    const auto& c = GetParam();
    const auto zip = archiveBytes();
    // A copy, since the digest and the transfer encoding are added to it while the parameter
    // itself is const.
    auto headers = c.headers;
    std::string body = zip;

    if (c.status == 404)
        body = "{\"error\": \"no-release\"}";
    else if (c.status == 500)
        body = "<html><body>Internal error</body></html>";

    // Taken of the whole body, even where half of it is sent or bytes are added afterwards. Those
    // two cases are therefore stopped by their length and not by a digest that does not fit.
    const auto digest = digestOf (body);
    if (c.digest == Digest::right)     headers.push_back ("X-ZAV-SHA256: " + digest);
    // The same value in capitals; its case expects success, so the comparison must not depend on
    // the case of the hex digits.
    if (c.digest == Digest::upperCase) headers.push_back ("X-ZAV-SHA256: " + juce::String (digest).toUpperCase().toStdString());
    if (c.digest == Digest::wrong)     headers.push_back ("X-ZAV-SHA256: " + std::string (64, 'a'));

    std::string response;
    if (c.trailingGarbage)
    {
        // Chunked, so the client takes the whole body, which is longer than the length announced.
        headers.push_back ("Transfer-Encoding: chunked");
        const auto longer = body + "extra";
        char size[32];
        // A chunk starts with its size in hexadecimal. For a body of 4096 bytes, the 5 of "extra"
        // make 4101, written as 1005, while the length announced stays 4096. The chunk of size 0
        // then ends the body.
        std::snprintf (size, sizeof (size), "%zx", longer.size());
        response = FaultServer::answer (c.status, headers, std::string (size) + "\r\n" + longer + "\r\n0\r\n\r\n", (long long) body.size());
    }
    else
    {
        // A positive contentLength works as a switch and its value is not sent: body_shorter gives
        // 1, the header announces the real size, and half of the bytes follow.
        response = FaultServer::answer (c.status, headers, c.contentLength > 0 ? body.substr (0, body.size() / 2) : body,
                                        c.contentLength > 0 ? (long long) body.size() : c.contentLength);
    }

    // Gives the state file some content before the install, so that comparing its text afterwards
    // would show a record that was lost as well as one that was added.
    EXPECT_TRUE (test::recorded ("other-product", "7.0"));
    const auto stateBefore = stateFile().loadFileAsString();

    FaultServer server (response);
    const auto report = install (server.base(), "1.0");

    EXPECT_EQ (report.ok, c.ok);
    EXPECT_EQ (report.text, c.message);
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_FALSE (report.progressAfterFinal);
    if (c.keepsPart)
        EXPECT_EQ (leftoverDownloads().size(), 2) << "the part and its identity, and nothing else";
    else
        EXPECT_TRUE (leftoverDownloads().isEmpty()) << "nothing is left of a download that cannot be continued";

    if (! c.ok)
    {
        EXPECT_FALSE (placed());
        EXPECT_EQ (stateFile().loadFileAsString(), stateBefore) << "installed.json untouched";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, Answers, ::testing::Values (
    Answer { "json_error",        404, {}, Digest::none, -2, "Download failed (no-release).", false },
    Answer { "html_error",        500, { "Content-Type: text/html" }, Digest::none, -2, "Download failed (500).", false },
    Answer { "body_shorter",      200, { "X-ZAV-Version: 1.0" }, Digest::right, 1, "The download was interrupted. Please try again.", false, false, true },
    Answer { "body_longer",       200, { "X-ZAV-Version: 1.0" }, Digest::right, -2, "The download brought more bytes than it announced, so it was stopped and nothing was installed.", false, true },
    Answer { "wrong_digest",      200, { "X-ZAV-Version: 1.0" }, Digest::wrong, -2, "The downloaded file is damaged. Please try again.", false },
    Answer { "no_digest",         200, { "X-ZAV-Version: 1.0" }, Digest::none, -2, "The download could not be verified. Please try again later.", false },
    Answer { "upper_case_digest", 200, { "X-ZAV-Version: 1.0" }, Digest::upperCase, -2, "1.0", true },
    Answer { "no_content_length", 200, { "X-ZAV-Version: 1.0" }, Digest::right, -1, "1.0", true },
    Answer { "empty_version",     200, { "X-ZAV-Version: " }, Digest::right, -2, "The download names no version, not the 1.0 that was offered, so nothing was installed.", false },
    Answer { "another_version",   200, { "X-ZAV-Version: 0.9" }, Digest::right, -2, "The download is version 0.9, not the 1.0 that was offered, so nothing was installed.", false }),
    [] (const auto& p) { return std::string (p.param.label); });

namespace
{
// An answer that would bring more than a download may take: more than an
// installer may unpack to (ZAV_UNPACK_LIMIT_MB), more than the private
// folder has free, or more than it announced itself.
struct Bound
{
    const char* label;
    const char* limitMb;        // ZAV_UNPACK_LIMIT_MB; empty: the default
    long long announced;        // Content-Length; -1: none, 0: far more than the private folder has free
    bool chunked;               // the body comes in chunks, whatever its announced length
    long long taken;            // the most the job may take of the body before it stops
    const char* message;        // "*" stands for a size the machine decides; FOLDER for the private folder
    friend void PrintTo (const Bound& c, std::ostream* os) { *os << c.label; }
};

class Bounds : public DownloadJob, public ::testing::WithParamInterface<Bound> {};

// What the sockets between the server and the job may hold when the job
// stops reading, on top of what it took.
constexpr long long socketSlack = 32 << 20;
}

TEST_P (Bounds, StopTheTransferAtOnceAndKeepNothing)
{
    const auto& c = GetParam();
    user.env.set ("ZAV_UNPACK_LIMIT_MB", c.limitMb);
    const auto folder = platform::privateTempFolder();
    // Worked out here because free space is known only at run time. With 10 GiB free this
    // announces 21 GiB; the added GiB keeps the figure well above the free space even on a volume
    // that is nearly full.
    const auto announced = c.announced != 0 ? c.announced : 2 * folder.getBytesFreeOnVolume() + (1LL << 30);

    // Far more than what may be taken and what the sockets hold, sent as long as the job reads.
    const std::string block (64 << 10, 'x');
    // 128 MiB, sent as 2048 blocks of 64 KiB. That is four times socketSlack, so a job that reads
    // to the end cannot pass the check on the bytes sent.
    const long long streamed = 128LL << 20;
    // Sixty-four hex digits have the form of a SHA-256, so the header itself gives no cause for
    // refusal; the transfer has to stop on its size before the digest matters.
    std::vector<std::string> headers { "X-ZAV-Version: 1.0", "X-ZAV-SHA256: " + std::string (64, 'a') };
    if (c.chunked)
        headers.push_back ("Transfer-Encoding: chunked");

    FaultServer server ([&] (const std::string&)
    {
        // The 10000 in front of each chunk is hexadecimal for 65536, the size of block, so the two
        // have to change together. The chunk of size 0 that would end the body is never sent.
        return FaultServer::Reply { FaultServer::answer (200, headers, {}, announced), false,
                                    c.chunked ? "10000\r\n" + block + "\r\n" : block,
                                    streamed / (long long) block.size() };
    });

    EXPECT_TRUE (test::recorded ("other-product", "7.0"));
    const auto stateBefore = stateFile().loadFileAsString();

    const auto report = install (server.base(), "1.0");

    EXPECT_FALSE (report.ok);
    // The list of cases is built before the test has a user, so the path of the private folder can
    // be filled in no earlier than here.
    EXPECT_TRUE (report.text.matchesWildcard (juce::String (c.message).replace ("FOLDER", folder.getFullPathName()), false)) << report.text;
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_TRUE (leftoverDownloads().isEmpty()) << "nothing is kept of a refused download";
    EXPECT_FALSE (placed());
    EXPECT_EQ (stateFile().loadFileAsString(), stateBefore) << "installed.json untouched";

    const auto sent = server.bytesSent();
    // One entry, so a refused download is not asked for a second time. It also has to hold before
    // sent[0] is read.
    ASSERT_EQ (sent.size(), 1u);
    // For a limit of 1 MB the bound is 1 MiB taken plus 32 MiB of slack, 34603008 bytes, against
    // the 134217728 on offer.
    EXPECT_LT (sent[0], c.taken + socketSlack) << "the transfer stops at the bound, not at the end of the " << streamed << " bytes sent";
}

// Where taken is 0 the announced length alone must bring the refusal. The free-space case raises
// the unpack limit to 1073741824 MB, a full pebibyte, so that the limit does not strike first. In
// the last case the first chunk of 65536 bytes already goes past the 1024 announced.
INSTANTIATE_TEST_SUITE_P (Cases, Bounds, ::testing::Values (
    Bound { "announces_more_than_the_unpack_limit", "1", 64LL << 20, false, 0,
            "The download is 64.0 MB, more than the 1.0 MB allowed for an installer, so nothing was installed." },
    Bound { "announces_a_huge_length", "", 100LL << 30, false, 0,
            "The download is 100.0 GB, more than the 2.0 GB allowed for an installer, so nothing was installed." },
    Bound { "announces_more_than_the_free_space", "1073741824", 0, false, 0,
            "The download is *, more than the * free for it in FOLDER, so nothing was installed." },
    Bound { "past_the_unpack_limit_without_a_length", "1", -1, false, 1 << 20,
            "The download went past the 1.0 MB allowed for an installer, so it was stopped and nothing was installed." },
    Bound { "past_its_announced_length", "", 1024, true, 1024,
            "The download brought more bytes than it announced, so it was stopped and nothing was installed." }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (DownloadJob, WithoutContentLengthProgressStartsAt095)
{
    const auto zip = archiveBytes();
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: 2.0", "X-ZAV-SHA256: " + digestOf (zip) }, zip, -1));

    const auto report = install (server.base(), "2.0");
    ASSERT_TRUE (report.ok) << report.text;
    // Compared as a whole list: with no total to measure against, the transfer has no fraction to
    // report, and not even a 0 may come before 0.95.
    EXPECT_EQ (report.progress, (std::vector<double> { 0.95, 1.0 }));
    EXPECT_EQ (Installed::version (product.id), "2.0");
}

TEST_F (DownloadJob, EmptyVersionInstallsNothingAndKeepsTheRecord)
{
    const auto zip = archiveBytes();
    const auto binary = Installed::bundle (product).getChildFile (test::bundleBinary (product.name));
    // An older bundle and its record are in place beforehand, so the checks at the end show that
    // the refusal left both as they were.
    test::makeBundle (Installed::bundle (product), "0.5");
    EXPECT_TRUE (test::recorded (product.id, "0.5"));
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: ", "X-ZAV-SHA256: " + digestOf (zip) }, zip));

    const auto report = install (server.base(), "2.0");
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "The download names no version, not the 2.0 that was offered, so nothing was installed.");
    EXPECT_EQ (test::binaryText (binary), "binary 0.5");
    EXPECT_EQ (Installed::version (product.id), "0.5");
}

TEST_F (DownloadJob, WithoutAnOfferedVersionNothingIsAskedFor)
{
    const auto zip = archiveBytes();
    // The answer held ready is a good one, version and digest included, so the job can fail here
    // for no other reason than the empty offer.
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: 1.0", "X-ZAV-SHA256: " + digestOf (zip) }, zip));

    const auto report = install (server.base(), "");
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "No version of " + product.name + " is on offer, so nothing was installed.");
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_TRUE (server.requestLines().empty());
    EXPECT_FALSE (placed());
}

TEST_F (DownloadJob, RecordThatCannotBeSavedFailsTheInstall)
{
    const auto zip = archiveBytes();
    // Version and digest are both right, so the job gets past the download and its checks and
    // fails at the record.
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: 2.0", "X-ZAV-SHA256: " + digestOf (zip) }, zip));

    // A folder where the record should be: it can be neither replaced nor read.
    test::writeFile (stateFile().getChildFile ("in-the-way"), "x");

    const auto report = install (server.base(), "2.0");
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "Couldn't save the list of installed plug-ins.");
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_TRUE (leftoverDownloads().isEmpty());
}

TEST_F (DownloadJob, LeftoverDownloadOfAKilledProcessIsCleared)
{
    // The name differs from that of a kept part, so this is not something the next install could
    // continue.
    const auto leftover = platform::privateTempFolder().getChildFile ("download_temp5eed.zip");
    test::writeFile (leftover, "half a download");
    FaultServer server (FaultServer::answer (404, {}, "{\"error\": \"no-release\"}"));

    const auto report = install (server.base(), "1.0");
    EXPECT_EQ (report.text, "Download failed (no-release).");
    EXPECT_FALSE (leftover.exists()) << "a job clears what no running job holds";
}

TEST_F (DownloadJob, UnreachableServiceChangesNothing)
{
    int port = 0;
    {
        // Opened to be given a port number and closed at the end of the block, so that the test
        // has no listener there when the job connects.
        FaultServer closed ("");
        port = closed.port();
    }

    const auto report = install ("http://127.0.0.1:" + juce::String (port), "1.0");
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "Couldn't reach REZ EVIRA. Check your internet connection.");
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_FALSE (placed());
}

TEST_F (DownloadJob, CancelledDuringTheTransfer)
{
    // Half the announced body, then silence with the connection left open.
    const std::string part (200000, 'z');
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: 1.0", "X-ZAV-SHA256: " + std::string (64, 'b') },
                                             part, 400000), true);

    const auto started = juce::Time::getMillisecondCounter();
    // The first progress report already asks for the stop. signalThreadShouldExit just sets a
    // flag, so the job has to notice it by itself while the server sends nothing more.
    const auto report = install (server.base(), "1.0", [] (Installer& job, double) { job.signalThreadShouldExit(); });

    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "Cancelled.");
    EXPECT_EQ (report.finalReports, 1);
    EXPECT_FALSE (report.progressAfterFinal);
    // The counter is unsigned, so the difference stays right when it wraps round: a start at
    // 4294967290 and an end at 10 give 16.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u) << "a stalled server does not hold up the cancel";
    EXPECT_FALSE (placed());

    // What came is kept for the next install, with what it belongs to.
    EXPECT_EQ (leftoverDownloads().size(), 2);
    EXPECT_GT (keptPart().getSize(), 0);
    // An upper bound and not an exact size, because the stop may take effect before all of the
    // 200000 bytes have been read.
    EXPECT_LE (keptPart().getSize(), (juce::int64) part.size());
    const auto identity = juce::JSON::parse (keptIdentity());
    EXPECT_EQ (identity["product"].toString(), product.id);
    EXPECT_EQ (identity["version"].toString(), "1.0");
    EXPECT_EQ (identity["sha256"].toString(), juce::String (std::string (64, 'b')));
    // The size recorded is the one announced for the whole file, not the number of bytes that
    // came.
    EXPECT_EQ ((juce::int64) identity["size"], 400000);
}

TEST_F (DownloadJob, PlacementFailureIsReportedAndRecordsNothing)
{
    const std::string notAZip = "this is not an archive";
    // The digest fits the text, so the download passes its check and the failure comes from
    // opening it as an archive.
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: 1.0", "X-ZAV-SHA256: " + digestOf (notAZip) }, notAZip));

    const auto report = install (server.base(), "1.0");
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "The installer package is incomplete.");
    EXPECT_EQ (Installed::version (product.id), "");
    EXPECT_FALSE (stateFile().exists());
}

namespace
{
// A job cut off by a dropped connection, then another for the same product.
struct Resume : DownloadJob
{
    // Has to stay declared before the proxy, which takes its port while the fixture is being
    // built.
    test::RunningService running;
    test::CuttingProxy proxy { running.port };

    // A release with a megabyte or two of noise in its bundle, so that a cut
    // lands well inside the transfer; its resource's digest tells its bytes.
    juce::File release (const juce::String& version, const juce::String& marker, int seed, size_t payloadBytes = (size_t) 2 << 20)
    {
        // The marker in the name keeps the payloads of two releases apart, and the file stays in
        // the work folder for the tests to compare the placed one with.
        const auto payload = work / ("payload-" + marker + ".bin");
        test::writeNoise (payload, payloadBytes, seed);
        const auto zip = test::zipOf (work.path().getChildFile (marker), [&] (const juce::File& content)
        {
            const auto bundle = content.getChildFile (product.name + ".vst3");
            test::makeBundle (bundle, marker);
            EXPECT_TRUE (payload.copyFileTo (bundle.getChildFile ("Contents/Resources/payload.bin")));
        });
        running.publish (product.id, platform::word(), version, zip);
        return zip;
    }

    // Compared with the digest of payload-v1.bin or payload-v2.bin, this tells which release was
    // placed and whether a file joined from two transfers came out whole.
    juce::String placedPayloadDigest() const
    {
        return sha256OfFile (Installed::bundle (product).getChildFile ("Contents/Resources/payload.bin"));
    }

    // The first install, cut off at about 60 %: it fails and keeps what came.
    juce::int64 cutFirstInstall (const juce::File& zip)
    {
        // Multiplied before it is divided, since 6 / 10 alone is 0 in integers. An archive of
        // 2000000 bytes is cut at 1200000.
        const auto cut = zip.getSize() * 6 / 10;
        // Applies to the next download request, so the install that follows in the tests passes
        // through the same proxy uncut.
        proxy.cutNext ("POST /v1/download", cut);

        const auto report = install (proxy.base(), "1.3.0");
        EXPECT_TRUE (proxy.exchanges().back().cut);
        EXPECT_FALSE (report.ok);
        EXPECT_EQ (report.text, "The download was interrupted. Please try again.");
        EXPECT_FALSE (placed());
        // Exactly the bytes let through must be on disk: the callers expect the next request to
        // start at this offset.
        EXPECT_EQ (keptPart().getSize(), cut);
        return cut;
    }

    // "HTTP/1.1 " takes up nine characters, so the three digits of the status begin at position 9,
    // as in "HTTP/1.1 206 Partial Content".
    static std::string statusOf (const test::CuttingProxy::Exchange& e) { return e.responseHead.substr (9, 3); }
    // The tests take an empty result to mean that the whole file was asked for.
    static std::string rangeOf (const test::CuttingProxy::Exchange& e) { return test::CuttingProxy::header (e.requestHead, "Range"); }
};
}

TEST_F (Resume, SecondInstallTakesOnlyTheRestFromTheRealService)
{
    const auto zip = release ("1.3.0", "v1", 71);
    const auto total = zip.getSize();
    const auto cut = cutFirstInstall (zip);

    const auto identity = juce::JSON::parse (keptIdentity());
    EXPECT_EQ (identity["product"].toString(), product.id);
    EXPECT_EQ (identity["version"].toString(), "1.3.0");
    EXPECT_EQ (identity["sha256"].toString(), sha256OfFile (zip));
    EXPECT_EQ ((juce::int64) identity["size"], total);

    const auto report = install (proxy.base(), "1.3.0");
    ASSERT_TRUE (report.ok) << report.text;
    EXPECT_EQ (report.text, "1.3.0");
    EXPECT_EQ (placedPayloadDigest(), sha256OfFile (work / "payload-v1.bin"));
    EXPECT_EQ (Installed::version (product.id), "1.3.0");

    const auto exchanges = proxy.exchanges();
    // The first exchange is the one that was cut, so the second install may add just one more.
    ASSERT_EQ (exchanges.size(), 2u);
    // Byte positions count from 0, so the first byte still wanted has the part's length as its
    // position. A part of 1200000 bytes asks for "bytes=1200000-", which runs to the end of the
    // file.
    EXPECT_EQ (rangeOf (exchanges[1]), "bytes=" + std::to_string (cut) + "-");
    EXPECT_EQ (statusOf (exchanges[1]), "206");
    EXPECT_EQ (exchanges[1].bodyFromServer, total - cut) << "the service sends only the rest";

    ASSERT_FALSE (report.progress.empty());
    // A part of 60 percent starts the bar near 0.9 * 0.6 = 0.54. The tolerance leaves room for
    // bytes that arrive before the first report.
    EXPECT_NEAR (report.progress.front(), 0.9 * (double) cut / (double) total, 0.01) << "progress goes on from the part";
    EXPECT_TRUE (leftoverDownloads().isEmpty()) << "an install deletes its part";
}

namespace
{
// What the service says to a request for the rest when its file has changed since the cut. The
// size of the new file decides: a range that starts inside it gets an answer, one that starts past
// its end does not.
struct NewVersion
{
    const char* label;
    size_t payloadBytes;        // of the version published after the cut
    const char* rangeAnswer;    // the status the request for the rest gets
    friend void PrintTo (const NewVersion& c, std::ostream* os) { *os << c.label; }
};

class NewVersions : public Resume, public ::testing::WithParamInterface<NewVersion> {};
}

TEST_P (NewVersions, StartOverWithTheNewVersion)
{
    const auto& c = GetParam();
    cutFirstInstall (release ("1.3.0", "v1", 72));
    // Published after the cut, so the kept part holds bytes of 1.3.0 while the service now has
    // 1.4.0 to give.
    const auto newer = release ("1.4.0", "v2", 73, c.payloadBytes);

    const auto report = install (proxy.base(), "1.4.0");
    ASSERT_TRUE (report.ok) << report.text;
    EXPECT_EQ (report.text, "1.4.0");
    EXPECT_EQ (placedPayloadDigest(), sha256OfFile (work / "payload-v2.bin"));

    const auto exchanges = proxy.exchanges();
    // The cut transfer, the request for the rest, and the request for the whole file, in this
    // order.
    ASSERT_EQ (exchanges.size(), 3u);
    EXPECT_NE (rangeOf (exchanges[1]), "");
    EXPECT_EQ (statusOf (exchanges[1]), c.rangeAnswer);
    EXPECT_EQ (rangeOf (exchanges[2]), "") << "the part is thrown away and the whole file asked for";
    EXPECT_EQ (statusOf (exchanges[2]), "200");
    EXPECT_EQ (exchanges[2].bodyToClient, newer.getSize());
    EXPECT_TRUE (leftoverDownloads().isEmpty());
}

// The part is about 60 percent of 2 MiB, some 1.2 MiB. That offset lies inside an archive with 3
// MiB of noise, hence 206, and past the end of one with a payload of 1000 bytes, hence 416. Both
// have to end in a fresh download.
INSTANTIATE_TEST_SUITE_P (Cases, NewVersions, ::testing::Values (
    NewVersion { "larger_than_the_part", (size_t) 3 << 20, "206" },
    NewVersion { "smaller_than_the_part", 1000, "416" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Resume, WrongJoinIsCaughtByTheDigestAndThePartThrownAway)
{
    const auto zip = release ("1.3.0", "v1", 74);
    const auto cut = cutFirstInstall (zip);

    // Bytes of the kept part changed since they came.
    {
        // JUCE opens an existing file without emptying it, so seven bytes in the middle are
        // overwritten and the length stays the same. The next range request is then unchanged, and
        // the digest of the joined file is what gives the damage away. Leaving the block writes
        // the bytes out before the job reads them.
        juce::FileOutputStream out (keptPart());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (cut / 2));
        ASSERT_TRUE (out.writeText ("damaged", false, false, nullptr));
    }

    const auto report = install (proxy.base(), "1.3.0");
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "The downloaded file is damaged. Please try again.");
    EXPECT_FALSE (placed());
    EXPECT_EQ (statusOf (proxy.exchanges().back()), "206");
    EXPECT_TRUE (leftoverDownloads().isEmpty()) << "the part is gone";

    // With the part thrown away the same install works on a second try; had it been kept, each
    // further try would join the same damaged bytes.
    const auto again = install (proxy.base(), "1.3.0");
    ASSERT_TRUE (again.ok) << again.text;
    EXPECT_EQ (rangeOf (proxy.exchanges().back()), "");
    EXPECT_EQ (placedPayloadDigest(), sha256OfFile (work / "payload-v1.bin"));
}

TEST_F (Resume, ServiceThatIgnoresTheRangeIsTakenWhole)
{
    const auto zip = release ("1.3.0", "v1", 75);
    cutFirstInstall (zip);

    // Another service in front of the same release, which answers every request whole.
    juce::MemoryBlock data;
    ASSERT_TRUE (zip.loadFileAsData (data));
    const std::string bytes (static_cast<const char*> (data.getData()), data.getSize());
    FaultServer whole (FaultServer::answer (200, { "X-ZAV-Version: 1.3.0", "X-ZAV-SHA256: " + sha256OfFile (zip).toStdString() }, bytes));
    // The proxy cuts nothing here; it is there to record the request's range and the number of
    // exchanges.
    test::CuttingProxy front (whole.port());

    const auto report = install (front.base(), "1.3.0");
    ASSERT_TRUE (report.ok) << report.text;
    EXPECT_NE (rangeOf (front.exchanges().at (0)), "");
    // A 200 in answer to a range brings the file from its first byte, so the job has to take this
    // body in place of the part, neither adding it to the part nor asking again.
    EXPECT_EQ (front.exchanges().size(), 1u);
    EXPECT_EQ (placedPayloadDigest(), sha256OfFile (work / "payload-v1.bin"));
    EXPECT_TRUE (leftoverDownloads().isEmpty());
}

TEST_F (Resume, StoppedJobKeepsItsPartForTheNextInstall)
{
    const auto zip = release ("1.3.0", "v1", 76);
    const auto total = zip.getSize();

    // Stopped as a closed window stops it, once some of the transfer has come.
    proxy.cutNext ("POST /v1/download", total / 2, true);
    const auto stopped = install (proxy.base(), "1.3.0", [] (Installer& job, double progress)
    {
        // The download fills 0.9 of the bar, so 0.2 is reached at about 22 percent of the bytes.
        // That is well before the half at which the proxy steps in, which would show as 0.45.
        if (progress > 0.2)
            job.signalThreadShouldExit();
    });
    EXPECT_EQ (stopped.text, "Cancelled.");
    // Read before the next install, which uses the part up and deletes it.
    const auto kept = keptPart().getSize();
    EXPECT_GT (kept, 0);
    EXPECT_LE (kept, total / 2);

    const auto report = install (proxy.base(), "1.3.0");
    ASSERT_TRUE (report.ok) << report.text;
    // The kept length depends on when the stop took effect, so the rest is reckoned from the
    // measured size and not from a fixed share.
    EXPECT_EQ (proxy.exchanges().back().bodyFromServer, total - kept);
    EXPECT_EQ (placedPayloadDigest(), sha256OfFile (work / "payload-v1.bin"));
}

namespace
{
// The rest of a kept part, answered as asked, that the job refuses.
struct RefusedRest
{
    const char* label;
    const char* limitMb;        // ZAV_UNPACK_LIMIT_MB meanwhile
    const char* offered;        // the version the job is started for
    const char* message;        // "*" stands for the archive's size
    friend void PrintTo (const RefusedRest& c, std::ostream* os) { *os << c.label; }
};

// The part itself is good in these cases. What is refused is the answer to the request for its
// rest, either for its size or for its version, and the part has to go as well so that the next
// install starts afresh.
class RefusedRests : public Resume, public ::testing::WithParamInterface<RefusedRest> {};
}

TEST_P (RefusedRests, TakeThePartWithThem)
{
    const auto& c = GetParam();
    cutFirstInstall (release ("1.3.0", "v1", 77));

    {
        // Ends with the block, so that the last install runs without this limit. At 1 MB the
        // archive, with 2 MiB of noise in it, would be refused again.
        test::ScopedEnvironment meanwhile;
        meanwhile.set ("ZAV_UNPACK_LIMIT_MB", c.limitMb);
        const auto report = install (proxy.base(), c.offered);
        EXPECT_FALSE (report.ok);
        EXPECT_TRUE (report.text.matchesWildcard (c.message, false)) << report.text;
    }

    EXPECT_EQ (statusOf (proxy.exchanges().back()), "206") << "the rest was answered";
    EXPECT_TRUE (leftoverDownloads().isEmpty()) << "a refused rest leaves no part to continue";
    EXPECT_FALSE (placed());

    // The service still has 1.3.0, so this install shows that the refusal left nothing behind that
    // stands in the way of a whole download.
    const auto again = install (proxy.base(), "1.3.0");
    ASSERT_TRUE (again.ok) << again.text;
    EXPECT_EQ (rangeOf (proxy.exchanges().back()), "") << "the whole file is asked for";
    EXPECT_EQ (placedPayloadDigest(), sha256OfFile (work / "payload-v1.bin"));
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedRests, ::testing::Values (
    RefusedRest { "past_the_unpack_limit", "1", "1.3.0",
                  "The download is *, more than the 1.0 MB allowed for an installer, so nothing was installed." },
    RefusedRest { "of_another_version_than_offered", "", "1.4.0",
                  "The download is version 1.3.0, not the 1.4.0 that was offered, so nothing was installed." }),
    [] (const auto& p) { return std::string (p.param.label); });

namespace
{
// With a key built in, the offer is the signed metadata's entry, and its size
// bounds the download whatever the service announces.
struct SignedBound
{
    const char* label;
    long long announced;        // Content-Length; -1: none
    bool chunked;
    long long taken;            // the most the job may take of the body before it stops
    const char* message;
    friend void PrintTo (const SignedBound& c, std::ostream* os) { *os << c.label; }
};

class SignedBounds : public DownloadJob, public ::testing::WithParamInterface<SignedBound> {};

// Builds an offer as the signed metadata would give it. The signature is made over the product,
// version, platform and digest, and the size is handed on beside it. A test passes another signer
// to get an offer that is complete in form but made with a key the job does not trust.
Installer::Offer signedOffer (const Product& product, const juce::String& version, const std::string& sha256, juce::int64 size,
                              const juce::String& signer = test::signingKey().loadFileAsString())
{
    return { version, sha256, ArchiveSignature::sign (signer, product.id, version, platform::word(), sha256), size, {} };
}
}

TEST_P (SignedBounds, StopTheTransferAtTheSignedSize)
{
    const auto& c = GetParam();
    test::trustSigningKey();

    const std::string block (64 << 10, 'x');
    const long long streamed = 128LL << 20;
    std::vector<std::string> headers { "X-ZAV-Version: 1.0" };
    if (c.chunked)
        headers.push_back ("Transfer-Encoding: chunked");

    FaultServer server ([&] (const std::string& line)
    {
        // A catalogue request gets a 404 without a body, so the long stream of blocks goes to the
        // download alone.
        if (FaultServer::isCatalogRequest (line))
            return FaultServer::Reply { FaultServer::answer (404, {}, {}) };

        return FaultServer::Reply { FaultServer::answer (200, headers, {}, c.announced), false,
                                    c.chunked ? "10000\r\n" + block + "\r\n" : block, streamed / (long long) block.size() };
    });

    user.env.set ("ZAV_API", server.base());
    // Not run through install(), which would empty the job's public key and with it the signed
    // size under test.
    Installer job;
    // The offer is signed for 1 << 20 bytes, the 1.0 MB named in the messages. Its digest fits no
    // body sent here, but the transfer has to end on the size before that counts.
    const auto report = test::runJob (job, product, signedOffer (product, "1.0", std::string (64, 'a'), 1 << 20));

    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, c.message);
    EXPECT_TRUE (leftoverDownloads().isEmpty()) << "nothing is kept of a refused download";
    EXPECT_FALSE (placed());

    const auto sent = server.bytesSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_LT (sent[0], c.taken + socketSlack) << "the transfer stops at the signed size, not at the end of the " << streamed << " bytes sent";
}

// No unpack limit is set, and the 2 MiB announced in the first case is far below the default of
// 2.0 GB, so it is the signed size that has to refuse it. The two endless cases announce no
// length, which leaves counting the bytes as they come.
INSTANTIATE_TEST_SUITE_P (Cases, SignedBounds, ::testing::Values (
    SignedBound { "announces_more_than_signed", 2 << 20, false, 0,
                  "The download is 2.0 MB, more than the 1.0 MB that REZ EVIRA signed, so nothing was installed." },
    SignedBound { "endless_without_a_length", -1, false, 1 << 20,
                  "The download went past the 1.0 MB that REZ EVIRA signed, so it was stopped and nothing was installed." },
    SignedBound { "endless_in_chunks", -1, true, 1 << 20,
                  "The download went past the 1.0 MB that REZ EVIRA signed, so it was stopped and nothing was installed." }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (DownloadJob, WithAKeyOnlyAnOfferTheMakerSignedIsAskedFor)
{
    test::trustSigningKey();
    // The server would hand a real archive to whoever asks, so a job that skipped the check of the
    // offer would show up in downloadAsked.
    FaultServer server (FaultServer::answer (200, { "X-ZAV-Version: 1.0" }, archiveBytes()));
    user.env.set ("ZAV_API", server.base());
    // A key pair made for this test and not passed to trustSigningKey, so its signatures are well
    // formed and still do not count.
    const test::KeyPair stranger;
    const auto digest = digestOf (archiveBytes());

    struct Case { const char* label; Installer::Offer offer; const char* said; };
    // The first offer has all its fields but a foreign signature. The second carries a version
    // with no digest, no signature and a size of 0, and gets a message of its own, since there is
    // no signature to check.
    const Case cases[] = {
        { "signed_by_a_key_the_maker_did_not_name", signedOffer (product, "1.0", digest, 4096, stranger.pem),
          "The download is not signed by REZ EVIRA, so nothing was installed." },
        { "a_version_alone", { "1.0", {}, {}, 0, {} },
          "No signed version of Velvet Drift is on offer, so nothing was installed." },
    };

    for (auto& c : cases)
    {
        // A new job for each case, so that nothing of the first refusal carries over into the
        // second.
        Installer job;
        const auto report = test::runJob (job, product, c.offer);
        EXPECT_FALSE (report.ok) << c.label;
        EXPECT_EQ (report.text, c.said) << c.label;
    }

    EXPECT_FALSE (server.downloadAsked()) << "nothing is fetched for an offer nobody signed";
}
