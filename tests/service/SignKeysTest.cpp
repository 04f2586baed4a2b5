#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

#include <ctime>

// zav-sign-keys run for real: the key documents it writes are judged as
// applications judge them.
namespace
{
struct SignKeys : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-sign-keys" };
    juce::File out = work / "keys.txt";
    juce::File rootFile = test::updateKey();
    juce::String root = ed25519::publicKeyOf (rootFile.loadFileAsString());
    juce::String signing = ed25519::publicKeyOf (test::signingKey().loadFileAsString());

    static platform::ProcessResult run (juce::StringArray args)
    {
        args.insert (0, ZAV_SIGN_KEYS_PATH);
        return platform::runProcess (args);
    }

    platform::ProcessResult sign (juce::StringArray more = {}) const
    {
        juce::StringArray args { out.getFullPathName(), rootFile.getFullPathName(), signing };
        args.addArray (more);
        return run (args);
    }

    juce::File keyFile (const test::KeyPair& pair, const juce::String& name) const
    {
        const auto file = work / name;
        test::writeFile (file, pair.pem, 0600);
        return file;
    }

    static keyDocument::Verdict judge (const juce::String& candidate, const juce::String& trusted, const juce::String& builtInRoot,
                                       keyDocument::Keys& read)
    {
        return keyDocument::judge (candidate.toStdString(), trusted.toStdString(), builtInRoot.toStdString(),
                                   (std::int64_t) std::time (nullptr), read);
    }

    static std::vector<std::string> list (std::initializer_list<juce::String> keys)
    {
        std::vector<std::string> l;
        for (auto& k : keys)
            l.push_back (k.toStdString());
        return l;
    }
};
}

TEST_F (SignKeys, WritesADocumentNamingTheKeysThatTheRootSigned)
{
    const test::KeyPair second;

    struct Case { const char* label; juce::StringArray more; juce::StringArray signingKeys; int days; };
    const Case cases[] = {
        { "one signing key, a year",    {},                                 { signing },                    365 },
        { "two signing keys, 30 days",  { second.publicKey, "--days", "30" }, { signing, second.publicKey }, 30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        out.deleteFile();
        const auto start = (std::int64_t) std::time (nullptr);
        const auto r = sign (c.more);
        ASSERT_TRUE (r.succeeded()) << r.errorOutput;
        EXPECT_EQ (r.errorOutput, "");
        EXPECT_TRUE (r.output.startsWith ("Signed the key document " + out.getFullPathName() + ": serial ")) << r.output;

        keyDocument::Keys read;
        ASSERT_EQ (judge (out.loadFileAsString(), {}, root, read), keyDocument::Verdict::accepted);
        EXPECT_EQ (read.roots, list ({ root }));

        std::vector<std::string> expected;
        for (auto& k : c.signingKeys)
            expected.push_back (k.toStdString());
        EXPECT_EQ (read.signing, expected);

        EXPECT_GE (read.serial, (std::uint64_t) start);
        EXPECT_GE (read.expires, start + c.days * 86400);
        EXPECT_LE (read.expires, (std::int64_t) std::time (nullptr) + c.days * 86400);
        EXPECT_EQ (test::modeOf (out), 0644) << "anyone may read it: it goes out in every metadata document";
    }
}

TEST_F (SignKeys, TheSerialGoesOnFromTheDocumentItReplacesAndNeverBelowTheTime)
{
    const auto now = (juce::uint64) std::time (nullptr);

    struct Case { const char* label; juce::uint64 serialBefore; juce::uint64 lowest; bool exactly; };
    const Case cases[] = {
        { "no document before",        0,            now,          false },
        { "one with a low serial",     7,            now,          false },
        { "one with a serial ahead",   now + 100000, now + 100001, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        out.deleteFile();
        juce::String before;

        if (c.serialBefore != 0)
        {
            test::KeyDocumentMaker maker;
            maker.serial = c.serialBefore;
            before = maker.text();
            test::writeFile (out, before);
        }

        const auto r = sign();
        ASSERT_TRUE (r.succeeded()) << r.errorOutput;

        // An application that trusts the document before takes the new one.
        keyDocument::Keys read;
        EXPECT_EQ (judge (out.loadFileAsString(), before, root, read), keyDocument::Verdict::accepted);

        if (c.exactly)
            EXPECT_EQ (read.serial, c.lowest);
        else
            EXPECT_GE (read.serial, c.lowest);

        const auto again = sign();
        ASSERT_TRUE (again.succeeded()) << again.errorOutput;
        keyDocument::Keys next;
        EXPECT_EQ (judge (out.loadFileAsString(), read.text, root, next), keyDocument::Verdict::accepted);
        EXPECT_GT (next.serial, read.serial);
    }
}

TEST_F (SignKeys, ANewRootIsTakenOnFromADocumentBothRootsSigned)
{
    const test::KeyPair newRoot;
    const auto newRootFile = keyFile (newRoot, "new-root.pem");

    ASSERT_TRUE (sign().succeeded());
    const auto first = out.loadFileAsString();

    const auto r = sign ({ "--new-root", newRootFile.getFullPathName() });
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;
    const auto handover = out.loadFileAsString();

    keyDocument::Keys read;
    EXPECT_EQ (judge (handover, first, root, read), keyDocument::Verdict::accepted) << "after the first document";
    EXPECT_EQ (read.roots, list ({ newRoot.publicKey }));
    EXPECT_EQ (judge (handover, {}, root, read), keyDocument::Verdict::accepted) << "with only the built-in root";

    // Signed with both again, for computers that missed the first handover.
    const auto again = sign ({ "--new-root", newRootFile.getFullPathName() });
    ASSERT_TRUE (again.succeeded()) << again.errorOutput;
    const auto secondHandover = out.loadFileAsString();
    EXPECT_EQ (judge (secondHandover, first, root, read), keyDocument::Verdict::accepted) << "by one that knows the old root alone";
    EXPECT_EQ (judge (secondHandover, handover, root, read), keyDocument::Verdict::accepted) << "by one that took the first handover";

    // From then on the new root alone signs, and only a computer that took the handover takes that.
    const auto byNewRoot = run ({ out.getFullPathName(), newRootFile.getFullPathName(), signing });
    ASSERT_TRUE (byNewRoot.succeeded()) << byNewRoot.errorOutput;
    const auto later = out.loadFileAsString();

    EXPECT_EQ (judge (later, secondHandover, root, read), keyDocument::Verdict::accepted);
    EXPECT_EQ (judge (later, first, root, read), keyDocument::Verdict::wrongSignature);
    EXPECT_EQ (judge (later, {}, root, read), keyDocument::Verdict::wrongSignature);

    // The old root cannot go on once the document names the new one.
    const auto oldAgain = sign();
    EXPECT_EQ (oldAgain.exitCode, 1);
    EXPECT_EQ (oldAgain.errorOutput, out.getFullPathName() + " names another root key than " + rootFile.getFullPathName()
                                     + "'s, so applications that trust it would refuse the new document.\n");
    EXPECT_EQ (out.loadFileAsString(), later);
}

TEST_F (SignKeys, ADocumentSignedByAnotherKeyIsRefused)
{
    const test::KeyPair stranger;
    const auto strangerFile = keyFile (stranger, "stranger.pem");

    ASSERT_TRUE (run ({ out.getFullPathName(), strangerFile.getFullPathName(), signing }).succeeded());
    const auto byStranger = out.loadFileAsString();

    out.deleteFile();
    ASSERT_TRUE (sign().succeeded());
    const auto genuine = out.loadFileAsString();
    const auto exchanged = genuine.replace ("signing " + signing, "signing " + stranger.publicKey);

    struct Case { const char* label; juce::String document; };
    const Case cases[] = {
        { "signed by a root of its own", byStranger },
        { "a signing key exchanged after signing", exchanged },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        keyDocument::Keys read;
        EXPECT_EQ (judge (c.document, {}, root, read), keyDocument::Verdict::wrongSignature);
        EXPECT_EQ (judge (c.document, genuine, root, read), keyDocument::Verdict::wrongSignature);
    }
}

TEST_F (SignKeys, PrintsTheSamePublicKeyAsThePublishingTool)
{
    const auto r = run ({ "--public-key", rootFile.getFullPathName() });
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;
    EXPECT_EQ (r.output, root + "\n");

    const auto published = platform::runProcess ({ ZAV_PUBLISH_PATH, "--public-key", rootFile.getFullPathName() });
    EXPECT_EQ (published.output, r.output);
}

TEST_F (SignKeys, RefusesWithASentenceAndWritesNothing)
{
    const test::KeyPair other;
    const auto notAKey = work / "not-a-key.pem";
    test::writeFile (notAKey, "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");
    const auto shortKey = juce::Base64::toBase64 ("thirty-one bytes, one too few..", 31);

    juce::StringArray nineSigningKeys { (work / "keys.txt").getFullPathName(), rootFile.getFullPathName() };
    for (int i = 0; i < 9; ++i)
        nineSigningKeys.add (test::KeyPair().publicKey);

    test::KeyDocumentMaker otherRoot;
    otherRoot.roots = { other.publicKey };
    otherRoot.signedWith = { other.pem };

    const auto use = juce::String ("Use: zav-sign-keys OUT ROOT-KEY.pem SIGNING-PUBLIC-KEY... [--days N] [--new-root NEW-ROOT-KEY.pem]");
    const auto path = [this] (const char* name) { return (work / name).getFullPathName(); };

    struct Case { const char* label; juce::String before; juce::StringArray args; int status; juce::String sentence; };
    const Case cases[] = {
        { "no signing key",      {}, { path ("keys.txt"), rootFile.getFullPathName() }, 2, use },
        { "days out of range",   {}, { path ("keys.txt"), rootFile.getFullPathName(), signing, "--days", "3661" }, 2,
                                 "zav-sign-keys takes --days with a number of days from 1 to 3660." },
        { "days not a number",   {}, { path ("keys.txt"), rootFile.getFullPathName(), signing, "--days", "a year" }, 2,
                                 "zav-sign-keys takes --days with a number of days from 1 to 3660." },
        { "public key with more", {}, { "--public-key", rootFile.getFullPathName(), path ("keys.txt") }, 2,
                                 "zav-sign-keys takes --public-key alone, with the private key's file." },
        { "a root that is no key", {}, { path ("keys.txt"), notAKey.getFullPathName(), signing }, 1,
                                 "Couldn't sign with " + notAKey.getFullPathName() + ": it must be an Ed25519 private key in PEM form." },
        { "a new root that is no key", {}, { path ("keys.txt"), rootFile.getFullPathName(), signing, "--new-root", path ("missing.pem") }, 1,
                                 "Couldn't sign with " + path ("missing.pem") + ": it must be an Ed25519 private key in PEM form." },
        { "the root as its own new root", {}, { path ("keys.txt"), rootFile.getFullPathName(), signing, "--new-root", rootFile.getFullPathName() }, 1,
                                 "The new root key " + rootFile.getFullPathName() + " is the root key itself." },
        { "a signing key given as a file", {}, { path ("keys.txt"), rootFile.getFullPathName(), test::signingKey().getFullPathName() }, 1,
                                 test::signingKey().getFullPathName() + " is no Ed25519 public key; give each signing key as `zav-sign-keys --public-key KEY.pem` prints it." },
        { "a signing key one byte short", {}, { path ("keys.txt"), rootFile.getFullPathName(), shortKey }, 1,
                                 shortKey + " is no Ed25519 public key; give each signing key as `zav-sign-keys --public-key KEY.pem` prints it." },
        { "a signing key twice", {}, { path ("keys.txt"), rootFile.getFullPathName(), signing, signing }, 1,
                                 "The signing key " + signing + " is named twice." },
        { "nine signing keys",   {}, nineSigningKeys, 1,
                                 "A key document names at most 8 signing keys." },
        { "no folder to write into", {}, { path ("missing/keys.txt"), rootFile.getFullPathName(), signing }, 1,
                                 "There is no folder " + path ("missing") + " to write the key document into." },
        { "a file there that is no key document", "not a key document\n", { path ("keys.txt"), rootFile.getFullPathName(), signing }, 1,
                                 path ("keys.txt") + " is there and is no key document, so the serial to follow it is unknown; move it away first." },
        { "a document of another root", otherRoot.text(), { path ("keys.txt"), rootFile.getFullPathName(), signing }, 1,
                                 path ("keys.txt") + " names another root key than " + rootFile.getFullPathName()
                                 + "'s, so applications that trust it would refuse the new document." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        out.deleteFile();

        if (c.before.isNotEmpty())
            test::writeFile (out, c.before);

        const auto r = run (c.args);
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, c.status);
        EXPECT_EQ (r.output, "");

        if (c.status == 2)
            EXPECT_TRUE (r.errorOutput.startsWith (c.sentence + "\n")) << r.errorOutput;
        else
            EXPECT_EQ (r.errorOutput, c.sentence + "\n");

        if (c.before.isNotEmpty())
            EXPECT_EQ (out.loadFileAsString(), c.before);
        else
            EXPECT_FALSE (out.exists());

        EXPECT_EQ (work.path().findChildFiles (juce::File::findFiles, false, ".keys.txt.*").size(), 0) << "no temporary file left";
    }
}
