/*
 * Checks the signature file that lies beside a release archive from two sides: the service sends
 * it as a header when it is well formed, and reading a damaged one gives either a whole signature
 * or a refusal. The first test publishes an archive once, then swaps the file beside it from case
 * to case and compares the answer's headers with the lines logged meanwhile. The second needs no
 * service; it writes a signature and reads back mutated copies.
 */
#include "ReleaseSignature.h"
#include "catalog/Product.h"
#include "install/ArchiveSignature.h"
#include "install/Ed25519.h"
#include "install/Sha256.h"
#include "support/Fuzz.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>

namespace
{
// The real service on loopback, with its log lines kept.
struct ServedSignature : ::testing::Test
{
    // Guards logLines, which the service's callback fills while the test reads it. Both are
    // declared before the service, so they exist when it starts and are still there for lines it
    // logs while stopping.
    std::mutex lock;
    juce::StringArray logLines;
    test::RunningService running { {}, [this] (const juce::String& line)
    {
        const std::lock_guard<std::mutex> guard (lock);
        logLines.add (line);
    } };
    test::TempFolder work { "zav-served-signature" };
    httplib::Client client { "127.0.0.1", running.port };
    const Product& product = products().getReference (0);

    httplib::Result download()
    {
        return client.Post ("/v1/download", "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}",
                            "application/json");
    }

    juce::StringArray signatureProblems()
    {
        const std::lock_guard<std::mutex> guard (lock);
        juce::StringArray found;

        for (auto& line : logLines)
            if (line.containsIgnoreCase ("signature"))
                found.add (line);

        return found;
    }
};
}

TEST_F (ServedSignature, TheDownloadCarriesTheSignatureBesideTheArchiveOnlyWhenItIsOne)
{
    test::writeFile (work / "build.zip", "the archive's bytes");
    const auto archive = running.publish (product.id, "linux", "1.2.0", work / "build.zip");
    const auto file = ReleaseSignature::fileFor (archive);
    ASSERT_EQ (file.getFileName(), "1.2.0.zip.sig");
    // Publishing has left the maker's signature beside the archive. It is kept here because the
    // cases overwrite that file, and trimmed because the header has to match it without a line
    // break.
    const auto makers = file.loadFileAsString().trim();

    struct Case
    {
        const char* label;
        std::function<void()> lay;      // what is put beside the archive
        bool sent, logged;
    };

    // A signature is 64 bytes, which makes 88 base64 characters. Cut to 80 it is still readable
    // base64 but holds 60 bytes, so the length has to be checked as well. A missing file is the
    // one case where nothing is sent and nothing is logged.
    const Case cases[] = {
        { "the maker's signature",       [&] { test::writeFile (file, makers + "\n"); },                  true,  false },
        { "without its line break",      [&] { test::writeFile (file, makers); },                         true,  false },
        { "none",                        [&] {},                                                          false, false },
        { "no base64",                   [&] { test::writeFile (file, "not a signature at all\n"); },    false, true },
        { "cut short",                   [&] { test::writeFile (file, makers.substring (0, 80) + "\n"); }, false, true },
        { "two signatures",              [&] { test::writeFile (file, makers + "\n" + makers + "\n"); }, false, true },
        { "a blank inside",              [&] { test::writeFile (file, makers.substring (0, 40) + " " + makers.substring (40)); }, false, true },
        { "a large file",                [&] { test::writeNoise (file, 1 << 20, 5); },                    false, true },
        { "empty",                       [&] { test::writeFile (file, ""); },                            false, true },
        { "a folder in its place",       [&] { file.createDirectory(); },                                false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears what the case before left, file or folder; "none" lays nothing itself and depends
        // on this.
        file.deleteRecursively();
        c.lay();
        const auto problemsBefore = signatureProblems().size();

        const auto r = download();
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
        EXPECT_EQ (r->body, "the archive's bytes") << "the archive goes out either way";
        EXPECT_EQ (juce::String (r->get_header_value ("X-ZAV-SHA256")), sha256OfFile (archive));
        EXPECT_EQ (r->has_header ("X-ZAV-Signature"), c.sent);

        if (c.sent)
        {
            EXPECT_EQ (juce::String (r->get_header_value ("X-ZAV-Signature")), makers);
            // Matching text is not enough: the signature has to verify for this product, version,
            // platform and digest under the public half of the test key.
            EXPECT_TRUE (ArchiveSignature::verify (ed25519::publicKeyOf (test::signingKey().loadFileAsString()), product.id, "1.2.0", "linux",
                                                   sha256OfFile (archive), r->get_header_value ("X-ZAV-Signature")));
        }

        const auto problems = signatureProblems();
        // Counted with no wait, so the service has to log the problem before the client has its
        // answer.
        ASSERT_EQ (problems.size(), problemsBefore + (c.logged ? 1 : 0)) << problems.joinIntoString ("\n");

        if (c.logged)
        {
            EXPECT_TRUE (problems[problems.size() - 1].contains (file.getFullPathName())) << problems[problems.size() - 1];
        }
    }
}

TEST (ReleaseSignature, ReadTakesOneSignatureAndNothingElse)
{
    test::TempFolder folder { "zav-signature-fuzz" };
    const auto archive = folder / "1.2.0.zip";
    test::writeFile (archive, "bytes");

    juce::String error;
    ASSERT_TRUE (ReleaseSignature::write (archive, "velvet-drift", "linux", "1.2.0", test::updateKey().loadFileAsString(), error)) << error;

    juce::MemoryBlock original;
    ASSERT_TRUE (ReleaseSignature::fileFor (archive).loadFileAsData (original));
    juce::Random random (16);

    for (int run = 0; run < test::fuzzRuns(); ++run)
    {
        // Each run damages the original afresh, so damage does not pile up, and the fixed seed
        // repeats the same sequence.
        const auto damaged = test::mutated (original, random);
        ReleaseSignature::fileFor (archive).replaceWithData (damaged.getData(), damaged.getSize());

        juce::String signature, problem;

        if (ReleaseSignature::read (archive, signature, problem))
        {
            juce::MemoryOutputStream raw;
            // Damage may swap one base64 character for another, so a signature that passes has
            // just its form checked here: 88 characters giving 64 bytes.
            EXPECT_EQ (signature.length(), 88);
            EXPECT_TRUE (juce::Base64::convertFromBase64 (raw, signature) && raw.getDataSize() == 64);
            EXPECT_EQ (problem, "");
        }
        else
        {
            EXPECT_EQ (signature, "");
            EXPECT_TRUE (problem.endsWith ("; the download goes out unsigned.")) << problem;
        }
    }
}
