/*
 * Tests the partly downloaded file that a job leaves behind for the next one to continue. A part
 * is a pair of files, one with the bytes and one with the product, version, digest and total size
 * they belong to; the helpers lay out such pairs by hand. A job builds a KeptPart, sends its Range
 * header, gives the service's answer to take() and then writes through open(); when the object
 * goes, the pair stays or is removed. Further tests cover two jobs on one product, clearOld with
 * its limits of space and age, and damaged identities.
 */
#include "install/KeptPart.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
const juce::String digestA = juce::String::repeatedString ("a", 64), digestB = juce::String::repeatedString ("b", 64);

// The private folder of a user of the test's own, with parts put there as a killed job leaves them.
struct KeptParts : ::testing::Test
{
    test::TempFolder folder { "zav-parts" };

    juce::File partOf (const juce::String& id) const { return folder / ("part-" + id + ".zip"); }
    juce::File identityOf (const juce::String& id) const { return folder / ("part-" + id + ".json"); }

    // The bytes written and the total in the identity are given apart, so a part can be short, as
    // with 600 of 1000, or complete, as with 900 of 900.
    void leave (const juce::String& id, juce::int64 bytes, juce::int64 total, const juce::String& version = "1.0",
                const juce::String& digest = digestA)
    {
        juce::MemoryBlock data ((size_t) bytes);
        juce::Random (5).fillBitsRandomly (data.getData(), data.getSize());
        ASSERT_TRUE (partOf (id).replaceWithData (data.getData(), data.getSize()));
        test::writeFile (identityOf (id), "{\"product\": \"" + id + "\", \"version\": \"" + version + "\", \"sha256\": \""
                                              + digest + "\", \"size\": " + juce::String (total) + "}");
    }

    void age (const juce::String& id, juce::RelativeTime by) const
    {
        // Sets back the time of the bytes alone, not of the identity. It has to come after the
        // last write to the part, which would make it new again.
        ASSERT_TRUE (partOf (id).setLastModificationTime (juce::Time::getCurrentTime() - by));
    }

    // Not the opposite of gone: when one file of the pair is left without the other, both are
    // false, so tests ask for the one they mean.
    bool kept (const juce::String& id) const { return partOf (id).existsAsFile() && identityOf (id).existsAsFile(); }
    bool gone (const juce::String& id) const { return ! partOf (id).exists() && ! identityOf (id).exists(); }
};

struct Answer
{
    const char* label;
    int status;
    std::vector<std::pair<const char*, const char*>> headers;
    KeptPart::Answer expected;
    bool partStays;                 // the identity of the kept bytes is still there after the answer
    friend void PrintTo (const Answer& c, std::ostream* os) { *os << c.label; }
};

class PartAnswers : public KeptParts, public ::testing::WithParamInterface<Answer> {};

// The kept part: 600 of 1000 bytes of version 1.0 with digest A.
const std::vector<std::pair<const char*, const char*>> theRest {
    { "Content-Range", "bytes 600-999/1000" }, { "Content-Length", "400" }, { "X-ZAV-Version", "1.0" }, { "X-ZAV-SHA256", "" }
};

// Changes one header of a good answer, so that each refused case built from it has a single cause;
// an empty value stands for a missing header.
std::vector<std::pair<const char*, const char*>> theRestWith (const char* name, const char* value)
{
    auto headers = theRest;
    for (auto& h : headers)
        if (juce::String (h.first) == name)
            h.second = value;
    return headers;
}
}

TEST_P (PartAnswers, ContinueThePartOnlyWithExactlyItsRest)
{
    const auto& c = GetParam();
    // Bytes 0 to 599 are there, so the rest runs from 600 to 999: 400 bytes, as the Content-Length
    // of the good answer says.
    leave ("tidal-eq", 600, 1000);

    juce::StringPairArray headers;
    // The empty digest in theRest becomes digest A in capitals here, while the identity holds it
    // in small letters, so the comparison must ignore case.
    for (auto& [name, value] : c.headers)
        headers.set (name, juce::String (value).isEmpty() && juce::String (name) == "X-ZAV-SHA256" ? digestA.toUpperCase() : value);

    KeptPart part (folder.path(), "tidal-eq");
    EXPECT_EQ (part.rangeHeaders(), juce::StringArray ("Range: bytes=600-"));

    EXPECT_EQ (part.take (c.status, headers), c.expected);
    // The first call answers and clears the wish to ask again, so one bad answer leads to one more
    // request and not to an endless row.
    EXPECT_EQ (part.asksAgain(), c.expected == KeptPart::Answer::askAgain);
    EXPECT_FALSE (part.asksAgain()) << "asked again once";
    // Before asking again the identity is dropped, so the next request has no Range and asks for
    // the whole file. A 404 says nothing about the bytes, which stay for a later job.
    EXPECT_EQ (identityOf ("tidal-eq").existsAsFile(), c.partStays);
    EXPECT_EQ (part.rangeHeaders().isEmpty(), ! c.partStays);

    if (c.expected == KeptPart::Answer::rest)
    {
        auto out = part.open();
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (part.keptBytes(), 600);
        EXPECT_EQ (out->getPosition(), 600) << "appended";
    }
}

// A rest from 599 would double a byte, one up to 899 would leave the end missing, and a 416 with a
// total of 500 means the service's file is shorter than the 600 bytes kept.
INSTANTIATE_TEST_SUITE_P (Cases, PartAnswers, ::testing::Values (
    Answer { "exact_rest",           206, theRest, KeptPart::Answer::rest, true },
    Answer { "other_start",          206, theRestWith ("Content-Range", "bytes 599-999/1000"), KeptPart::Answer::askAgain, false },
    Answer { "other_total",          206, theRestWith ("Content-Range", "bytes 600-1099/1100"), KeptPart::Answer::askAgain, false },
    Answer { "not_to_the_end",       206, theRestWith ("Content-Range", "bytes 600-899/1000"), KeptPart::Answer::askAgain, false },
    Answer { "no_content_range",     206, theRestWith ("Content-Range", ""), KeptPart::Answer::askAgain, false },
    Answer { "other_version",        206, theRestWith ("X-ZAV-Version", "1.1"), KeptPart::Answer::askAgain, false },
    Answer { "other_digest",         206, theRestWith ("X-ZAV-SHA256", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
             KeptPart::Answer::askAgain, false },
    Answer { "other_length",         206, theRestWith ("Content-Length", "399"), KeptPart::Answer::askAgain, false },
    Answer { "no_length",            206, theRestWith ("Content-Length", ""), KeptPart::Answer::askAgain, false },
    Answer { "range_not_satisfiable", 416, { { "Content-Range", "bytes */500" } }, KeptPart::Answer::askAgain, false },
    Answer { "whole_file",           200, { { "Content-Length", "1000" }, { "X-ZAV-Version", "1.0" } }, KeptPart::Answer::whole, true },
    Answer { "error",                404, { { "Content-Length", "20" } }, KeptPart::Answer::other, true }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (KeptParts, WholeFileStartsThePartAgainUnderItsNewIdentity)
{
    leave ("tidal-eq", 600, 1000);
    KeptPart part (folder.path(), "tidal-eq");

    juce::StringPairArray headers;
    headers.set ("Content-Length", "2000");
    headers.set ("X-ZAV-Version", "2.0");
    headers.set ("X-ZAV-SHA256", digestB);
    ASSERT_EQ (part.take (200, headers), KeptPart::Answer::whole);

    auto out = part.open();
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (part.keptBytes(), 0);
    EXPECT_EQ (out->getPosition(), 0);
    EXPECT_EQ (partOf ("tidal-eq").getSize(), 0) << "the old bytes are gone";

    // Read while the stream is still open and empty: the identity has to be there before the first
    // byte arrives, or a job killed midway would leave bytes that can't be continued.
    const auto identity = juce::JSON::parse (identityOf ("tidal-eq"));
    EXPECT_EQ (identity["product"].toString(), "tidal-eq");
    EXPECT_EQ (identity["version"].toString(), "2.0");
    EXPECT_EQ (identity["sha256"].toString(), digestB);
    EXPECT_EQ ((juce::int64) identity["size"], 2000);
}

TEST_F (KeptParts, OutlivesItsJobOnlyWhileShortOfItsTotal)
{
    // A part stays only when some bytes but fewer than the total were written, as with 700 of
    // 1000. Without a total it can't be told whether 700 bytes are all there is.
    struct Case { const char* label; int written; const char* contentLength; bool kept; };
    const Case cases[] = {
        { "cut_off",         700,  "1000", true },
        { "nothing_arrived", 0,    "1000", false },
        { "complete",        1000, "1000", false },
        { "longer",          1200, "1000", false },
        { "size_unknown",    700,  "",     false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        {
            KeptPart part (folder.path(), "quartzgate");
            EXPECT_TRUE (part.rangeHeaders().isEmpty());

            juce::StringPairArray headers;
            headers.set ("Content-Length", c.contentLength);
            headers.set ("X-ZAV-SHA256", digestA);
            ASSERT_EQ (part.take (200, headers), KeptPart::Answer::whole);
            EXPECT_EQ (part.getFile(), partOf ("quartzgate"));

            // Declared after part and so destroyed before it: the buffered bytes are written and
            // the file is closed by the time part goes.
            auto out = part.open();
            ASSERT_NE (out, nullptr);
            juce::MemoryBlock bytes ((size_t) c.written, true);
            ASSERT_TRUE (out->write (bytes.getData(), bytes.getSize()));
        }

        EXPECT_EQ (kept ("quartzgate"), c.kept);
        EXPECT_EQ (gone ("quartzgate"), ! c.kept);

        if (c.kept)
        {
            EXPECT_EQ (KeptPart (folder.path(), "quartzgate").rangeHeaders(), juce::StringArray ("Range: bytes=700-"));
        }

        partOf ("quartzgate").deleteFile();
        identityOf ("quartzgate").deleteFile();
    }
}

TEST_F (KeptParts, BelongToOneJobAtATime)
{
    leave ("north-bus", 600, 1000);

    KeptPart first (folder.path(), "north-bus");
    EXPECT_EQ (first.getFile(), partOf ("north-bus"));

    juce::File secondsFile;
    {
        // Another job meanwhile neither continues nor touches the part, nor can it clear it.
        KeptPart second (folder.path(), "north-bus");
        secondsFile = second.getFile();
        EXPECT_NE (secondsFile, partOf ("north-bus"));
        EXPECT_EQ (secondsFile.getParentDirectory(), folder.path());
        EXPECT_TRUE (second.rangeHeaders().isEmpty());

        juce::StringPairArray headers;
        headers.set ("Content-Length", "5");
        headers.set ("X-ZAV-SHA256", digestB);
        ASSERT_EQ (second.take (200, headers), KeptPart::Answer::whole);
        auto out = second.open();
        ASSERT_NE (out, nullptr);
        // 3 of 5 bytes would be enough for a part to stay, but this file is the second job's own
        // and not the product's part, so it goes with the job.
        EXPECT_TRUE (out->write ("abc", 3));
    }

    EXPECT_FALSE (secondsFile.exists()) << "the other job's file goes with it";
    EXPECT_TRUE (kept ("north-bus"));
    EXPECT_EQ (partOf ("north-bus").getSize(), 600);
    EXPECT_EQ (first.rangeHeaders(), juce::StringArray ("Range: bytes=600-"));
}

TEST_F (KeptParts, OldOnesAreClearedAndAllTogetherStayWithinTheirSpace)
{
    const KeptPart::Limits limits { 1000, juce::RelativeTime::days (7) };

    leave ("held-new", 300, 900);                              // newest, and a running job holds it
    leave ("velvet-drift", 200, 900);
    age ("velvet-drift", juce::RelativeTime::minutes (1));
    leave ("quartzgate", 300, 900);
    age ("quartzgate", juce::RelativeTime::hours (1));
    leave ("ember-plate", 300, 900);                           // past the space left: the oldest goes
    age ("ember-plate", juce::RelativeTime::hours (2));
    leave ("north-bus", 100, 900);
    age ("north-bus", juce::RelativeTime::days (8));           // stale
    leave ("tidal-eq", 900, 900);                              // complete: nothing to continue
    leave ("moth-wing-sat", 100, 900);
    identityOf ("moth-wing-sat").deleteFile();                 // no identity
    test::writeFile (identityOf ("orphan"), "{\"product\": \"orphan\"}");   // an identity without its part
    leave ("held-stale", 100, 900);
    age ("held-stale", juce::RelativeTime::days (30));         // stale, but a running job holds it
    test::writeFile (folder / "download_temp1234.zip", "a killed job's download");
    test::writeFile (folder / "other.zip", "not ours");

    // Taken after the files are written and aged, and held until the end of the test, since this
    // hold is what marks a part as in use by a running job.
    platform::HeldFile runningNew (partOf ("held-new")), runningStale (partOf ("held-stale"));
    ASSERT_TRUE (runningNew.isHeld() && runningStale.isHeld());

    // Newest first, 300, 200 and 300 make 800 bytes, and another 300 would pass the 1000. Without
    // the held 300 the sum would be just 800 and the part from two hours ago would stay. The
    // complete part's 900 bytes must not count, or they would crowd out the others.
    KeptPart::clearOld (folder.path(), limits);

    EXPECT_TRUE (kept ("held-new"));
    EXPECT_TRUE (kept ("velvet-drift"));
    EXPECT_TRUE (kept ("quartzgate"));
    EXPECT_TRUE (gone ("ember-plate")) << "800 bytes kept, the held part's counted";
    EXPECT_TRUE (gone ("north-bus"));
    EXPECT_TRUE (gone ("tidal-eq"));
    EXPECT_TRUE (gone ("moth-wing-sat"));
    EXPECT_TRUE (gone ("orphan"));
    EXPECT_TRUE (kept ("held-stale"));
    EXPECT_FALSE ((folder / "download_temp1234.zip").exists());
    EXPECT_TRUE ((folder / "other.zip").existsAsFile());
}

TEST_F (KeptParts, DefaultLimitsAreTwoGigabytesAndSevenDays)
{
    // Sparse files: the limit counts the sizes, not the blocks.
    leave ("velvet-drift", 1, (juce::int64) 3 << 30);
    // The total of 3 GB is above the size either file gets, so neither counts as complete. The
    // cast comes before the shift because the result does not fit an int.
    leave ("quartzgate", 1, (juce::int64) 3 << 30);
    std::filesystem::resize_file (partOf ("velvet-drift").getFullPathName().toStdString(), (std::uintmax_t) 1200 << 20);
    std::filesystem::resize_file (partOf ("quartzgate").getFullPathName().toStdString(), (std::uintmax_t) 900 << 20);
    // Aged after resizing, which sets a new modification time. The sizes add up to 2100 MB against
    // 2048, so the older of the two goes.
    age ("quartzgate", juce::RelativeTime::hours (1));
    leave ("tidal-eq", 10, 1000);
    // Older than the part that is cleared for space, yet it stays: its 10 bytes still fit beside
    // the 1200 MB.
    age ("tidal-eq", juce::RelativeTime::days (6));
    leave ("north-bus", 10, 1000);
    age ("north-bus", juce::RelativeTime::days (7) + juce::RelativeTime::minutes (1));

    KeptPart::clearOld (folder.path(), {});

    EXPECT_TRUE (kept ("velvet-drift"));
    EXPECT_TRUE (gone ("quartzgate")) << "1200 MB and 900 MB are more than 2 GB";
    EXPECT_TRUE (kept ("tidal-eq"));
    EXPECT_TRUE (gone ("north-bus"));
}

TEST_F (KeptParts, DamagedIdentitiesAreNotContinued)
{
    // After the plain text, each identity has one thing wrong: a short digest, no digest, another
    // product, a number as version, a text as size, a negative size.
    const char* identities[] = {
        "not json",
        "{\"product\": \"tidal-eq\", \"version\": \"1.0\", \"sha256\": \"abc\", \"size\": 1000}",
        "{\"product\": \"tidal-eq\", \"version\": \"1.0\", \"size\": 1000}",
        "{\"product\": \"other\", \"version\": \"1.0\", \"sha256\": \"" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\", \"size\": 1000}",
        "{\"product\": \"tidal-eq\", \"version\": 1, \"sha256\": \"" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\", \"size\": 1000}",
        "{\"product\": \"tidal-eq\", \"version\": \"1.0\", \"sha256\": \"" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\", \"size\": \"1000\"}",
        "{\"product\": \"tidal-eq\", \"version\": \"1.0\", \"sha256\": \"" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "\", \"size\": -5}",
    };

    for (auto* identity : identities)
    {
        SCOPED_TRACE (identity);
        leave ("tidal-eq", 600, 1000);
        test::writeFile (identityOf ("tidal-eq"), identity);

        KeptPart part (folder.path(), "tidal-eq");
        EXPECT_TRUE (part.rangeHeaders().isEmpty());
    }

    // Only the files of the last case are left to look at, since each round writes both again
    // before building its KeptPart.
    EXPECT_TRUE (gone ("tidal-eq"));
}
