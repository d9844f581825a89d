// Code signing of app bundles with IOS_Codesign and our stand-in codesign,
// over a keychain made by the test; asset-catalog compilation with
// IOS_CreateAssets and our stand-in actool.
#include <gtest/gtest.h>

#include "DocumentFixture.h"
#include "IOSTools.h"
#include "LogCapture.h"
#include "SigningFixture.h"
#include "TestSupport.h"
#include "TWConfig.h"
#include "TWWorkFolder.h"

#include "plist/Plist.hpp"

#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include <openssl/sha.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

using namespace tw::test;

namespace {

// Every tool these tests run (codesign, security) is taken from the tools folder under
// ResourcesDir(), so the paths do not depend on what is installed on the machine.
std::string Tool(const std::string& name)
{
    return ResourcesDir() + "/tools/" + name;
}

// The exact bytes of the bundle's entitlements file.
// BundleWithBlankQuoteAndDollarIsSignedAndVerifies compares the entitlements that codesign prints
// with this text byte for byte, so any edit here must keep it the file's whole content.
const char* const kEntitlements =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>application-identifier</key>\n\t<string>TWTEAM0001.com.tomewright.test</string>\n"
    "\t<key>beta-reports-active</key>\n\t<true/>\n"
    "\t<key>get-task-allow</key>\n\t<false/>\n"
    "</dict>\n</plist>\n";

// A small app bundle of the template's shape.
std::string MakeBundle(const std::string& parent, const std::string& name)
{
    // Callers may pass names with quotes, dollars and backquotes, so every path below is built by
    // plain string concatenation and is never handed to a shell.
    std::string bundle = parent + "/" + name + ".app";
    mkdir(bundle.c_str(), 0755);
    mkdir((bundle + "/LocalBook").c_str(), 0755);
    // The nested LocalBook/1 folder makes sealing walk two levels of subfolders, not just the
    // bundle root.
    mkdir((bundle + "/LocalBook/1").c_str(), 0755);
    WriteFile(bundle + "/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>CFBundleExecutable</key>\n\t<string>PageDeck</string>\n"
              "\t<key>CFBundleIdentifier</key>\n\t<string>com.tomewright.test</string>\n"
              "\t<key>CFBundleName</key>\n\t<string>" + name + "</string>\n"
              "</dict>\n</plist>\n");
    // The explicit length 16 is the four escaped bytes plus the 12 characters of " viewer code".
    WriteFile(bundle + "/PageDeck", std::string("\xcf\xfa\xed\xfe viewer code", 16));
    WriteFile(bundle + "/LocalBook/BookIndex.xml", "<books/>\n");
    // These are 3000 identical bytes, giving a file large enough that its SHA-256 in CodeResources
    // is worth checking.
    WriteFile(bundle + "/LocalBook/1/page1.jpg", std::string(3000, '\x5a'));
    // IOS_Codesign needs this file. RefusedIdentitiesAndBundles shows that signing fails when it
    // is removed or is not a whole plist.
    WriteFile(bundle + "/archived-expanded-entitlements.xcent", kEntitlements);
    return bundle;
}

// Returns codesign's exit status, where 0 means the bundle verifies. When output is given, it
// receives the tool's text, which the tests search for reasons such as "file added: ".
int Verify(const std::string& bundle, std::string* output = nullptr)
{
    return RunProcess({Tool("codesign"), "--verify", "--verbose", bundle}, output, 60);
}

// The raw SHA-256 of bytes, as the plists hold it in a <data> element.
std::string Sha256Raw(const std::string& bytes)
{
    // SHA256_DIGEST_LENGTH is 32, so the result is always 32 raw bytes and not hex.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // The raw bytes compare directly with the bytes of a plist <data> element such as hash2 or
    // SHA256.
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// One SigningFixture is shared by every test of the suite. It is built once in SetUpTestSuite,
// deleted in TearDownTestSuite, and activated again before each test, and each test also gets its
// own temp folder for bundles.
class Signing : public ::testing::Test
{
protected:
    // Building the identities and profiles once per suite, instead of once per test, is why the
    // pointer is static.
    static void SetUpTestSuite() { signing = new SigningFixture(); }
    static void TearDownTestSuite() { delete signing; }
    void SetUp() override
    {
        // Tests such as RefusedIdentitiesAndBundles activate a local fixture of their own, so
        // activating the shared one in every SetUp puts its keychain back in use for the next
        // test.
        signing->Activate();
        // A fresh folder per test lets bundle names repeat across tests without clashing.
        folder = MakeTempDir("bundles");
    }

    static SigningFixture* signing;
    std::string folder;
};

// This is the out-of-class definition of the static member; it stays null until SetUpTestSuite
// runs.
SigningFixture* Signing::signing = nullptr;

} // namespace

TEST_F(Signing, BundleWithBlankQuoteAndDollarIsSignedAndVerifies)
{
    // The name holds a blank, a double quote, $HOME and backquotes. If any step passed the path
    // through a shell unquoted, the path would be split or expanded and signing or verifying would
    // miss the bundle.
    std::string bundle = MakeBundle(folder, "My \"Book\" $HOME `x` App");
    // The identity is chosen by SHA-1 here; OpensslChecksTheSignatureIndependently chooses it by
    // full name.
    ASSERT_TRUE(IOS_Codesign(bundle, signing->Distribution().sha1));
    std::string output;
    EXPECT_EQ(Verify(bundle, &output), 0) << output;
    EXPECT_NE(output.find("valid on disk"), std::string::npos);

    // Every file is sealed with its real SHA-256.
    Plist::dictionary_type resources;
    // The seal written by signing is read back as a plist.
    Plist::readPlist(bundle + "/_CodeSignature/CodeResources", resources);
    // files2 maps each sealed file's path, relative to the bundle, to a dictionary whose hash2
    // entry is the file's raw SHA-256.
    auto files = boost::any_cast<Plist::dictionary_type>(resources["files2"]);
    for (const char* name : {"Info.plist", "PageDeck", "LocalBook/BookIndex.xml", "LocalBook/1/page1.jpg",
                             "archived-expanded-entitlements.xcent"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(files.count(name), 1u);
        auto seal = boost::any_cast<Plist::dictionary_type>(files[name]);
        auto hash2 = boost::any_cast<Plist::data_type>(seal["hash2"]);
        // The seal's bytes must equal a fresh SHA-256 of the file on disk. For example, page1.jpg
        // is hashed over its 3000 bytes.
        EXPECT_EQ(std::string(hash2.begin(), hash2.end()), Sha256Raw(ReadFile(bundle + "/" + name)));
    }
    // Exactly five entries, one for each file MakeBundle writes, so nothing inside _CodeSignature
    // and no folder is listed as a sealed file.
    EXPECT_EQ(files.size(), 5u);

    // The signed entitlements are the bundle's own.
    std::string shown;
    // The tool and bundle are passed to sh as $0 and $1 and quoted there, so the odd bundle name
    // is never parsed by the shell. 2>/dev/null keeps messages out of shown, leaving only the
    // printed entitlements.
    ASSERT_EQ(RunProcess({"/bin/sh", "-c", "\"$0\" -d --entitlements :- \"$1\" 2>/dev/null",
                          Tool("codesign"), bundle},
                         &shown, 60),
              0);
    // Byte-for-byte equality shows that the signature carries the bundle's own entitlements file
    // unchanged.
    EXPECT_EQ(shown, kEntitlements);
}

TEST_F(Signing, OpensslChecksTheSignatureIndependently)
{
    std::string bundle = MakeBundle(folder, "Independent");
    ASSERT_TRUE(IOS_Codesign(bundle, signing->Distribution().name));
    std::string signature = bundle + "/_CodeSignature/CodeSignature";
    std::string directory = bundle + "/_CodeSignature/CodeDirectory";
    // openssl writes the signer certificate it found into this file, through -signer.
    std::string signer = folder + "/signer.pem";
    std::string output;
    // This is a detached CMS check: the DER signature is verified over the CodeDirectory file
    // given as -content, and -binary keeps its bytes untranslated. The chain is checked against
    // the fixture's issuer, and -purpose any lets the certificate pass whatever key usage it
    // states.
    EXPECT_EQ(RunProcess({"/usr/bin/openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature,
                          "-content", directory, "-CAfile", signing->IssuerFile(), "-purpose", "any",
                          "-signer", signer, "-out", "/dev/null"},
                         &output, 60),
              0)
        << output;
    // The signer is the identity's certificate.
    EXPECT_EQ(ReadFile(signer), signing->Distribution().certPem);

    // A changed code directory no longer matches the signature.
    std::string text = ReadFile(directory);
    // The bundle identifier from Info.plist appears in the code directory's text, which gives a
    // known place to change it.
    size_t at = text.find("com.tomewright.test");
    ASSERT_NE(at, std::string::npos);
    // Three bytes become three others, changing "com" to "org". The file keeps its length, so only
    // its content differs from what was signed.
    text.replace(at, 3, "org");
    WriteFile(directory, text);
    // -noverify skips the certificate chain, so a nonzero status here can only come from the
    // content no longer matching the signature.
    EXPECT_NE(RunProcess({"/usr/bin/openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature,
                          "-content", directory, "-noverify", "-out", "/dev/null"},
                         &output, 60),
              0);
    // codesign's own check must also reject the changed directory, reporting "invalid signature".
    EXPECT_NE(Verify(bundle, &output), 0);
    EXPECT_NE(output.find("invalid signature"), std::string::npos) << output;
}

// Each case makes its own bundle, signs it, confirms it verifies, applies one change, expects
// verification to fail with the given reason, and then shows that signing again makes it verify.
TEST_F(Signing, ChangesAfterSigningFailVerification)
{
    struct Case
    {
        const char* what;
        // This is a plain function pointer, so every lambda in the table must have no captures.
        void (*change)(const std::string& bundle);
        const char* reported;
    } cases[] = {
        {"file added", [](const std::string& b) { WriteFile(b + "/LocalBook/extra.txt", "x"); }, "file added: "},
        {"file changed",
         [](const std::string& b) { WriteFile(b + "/LocalBook/BookIndex.xml", "<books></books>\n"); },
         "file modified: "},
        {"file removed", [](const std::string& b) { unlink((b + "/LocalBook/1/page1.jpg").c_str()); },
         "file missing: "},
        {"executable changed", [](const std::string& b) { WriteFile(b + "/PageDeck", "other code"); },
         "main executable modified"},
        {"Info.plist changed",
         [](const std::string& b) { WriteFile(b + "/Info.plist", ReadFile(b + "/Info.plist") + "\n"); },
         "Info.plist modified"},
        {"entitlements changed",
         [](const std::string& b) {
             // The entitlements copy kept inside _CodeSignature is overwritten with a different,
             // empty dictionary.
             WriteFile(b + "/_CodeSignature/Entitlements.plist", "<plist><dict/></plist>");
         },
         "entitlements modified"},
        {"resource list rewritten",
         [](const std::string& b) {
             std::string t = ReadFile(b + "/_CodeSignature/CodeResources");
             // One appended newline leaves the plist's meaning the same but changes its bytes,
             // which is enough for the check to report a modified resource list.
             WriteFile(b + "/_CodeSignature/CodeResources", t + "\n");
         },
         "sealed resource list modified"},
        {"signature removed", [](const std::string& b) { unlink((b + "/_CodeSignature/CodeSignature").c_str()); },
         "invalid signature"},
        {"bytes after the signature",
         [](const std::string& b) {
             // The DER signature stays intact, but trailing bytes after it must still be reported.
             WriteFile(b + "/_CodeSignature/CodeSignature", ReadFile(b + "/_CodeSignature/CodeSignature") + "tail");
         },
         "the CMS signature has bytes after its end"},
        {"file added to the signature folder",
         [](const std::string& b) { WriteFile(b + "/_CodeSignature/extra.plist", "<plist><dict/></plist>"); },
         "file added: "},
        {"folder added to the signature folder",
         [](const std::string& b) {
             // A nested folder inside _CodeSignature, holding a file named like a real seal file,
             // must still be named as an added file and not taken as part of the signature.
             mkdir((b + "/_CodeSignature/more").c_str(), 0755);
             WriteFile(b + "/_CodeSignature/more/CodeResources", "x");
         },
         "file added: "},
        {"link added to the signature folder",
         [](const std::string& b) { symlink("../Info.plist", (b + "/_CodeSignature/Info.plist").c_str()); },
         "file added: "},
    };
    // The counter gives each case a distinct bundle name (Tamper0, Tamper1, and so on), because
    // all the cases share the test's one folder.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bundle = MakeBundle(folder, "Tamper" + std::to_string(n++));
        ASSERT_TRUE(IOS_Codesign(bundle, signing->Distribution().sha1));
        // Checking that the bundle verifies before the change proves that the later failure comes
        // from that change alone.
        ASSERT_EQ(Verify(bundle), 0);
        c.change(bundle);
        std::string output;
        EXPECT_NE(Verify(bundle, &output), 0);
        EXPECT_NE(output.find(c.reported), std::string::npos) << output;
        // What was added is named.
        for (const char* added : {"/_CodeSignature/extra.plist", "/_CodeSignature/more/CodeResources",
                                  "/_CodeSignature/Info.plist"})
            if (FileExists(bundle + added))
                EXPECT_NE(output.find("file added: " + bundle + added), std::string::npos) << output;
        // Signing again seals the new state.
        EXPECT_TRUE(IOS_Codesign(bundle, signing->Distribution().sha1));
        // Signing again must leave a bundle that verifies, even after a removed file or extra
        // entries inside _CodeSignature.
        EXPECT_EQ(Verify(bundle, &output), 0) << output;
    }

    // The trailing underscore keeps the name clear of the keyword unsigned.
    std::string unsigned_ = MakeBundle(folder, "Unsigned");
    std::string output;
    EXPECT_NE(Verify(unsigned_, &output), 0);
    // A bundle that was never signed fails with its own reason, not with one of the tampering
    // reasons above.
    EXPECT_NE(output.find("code object is not signed at all"), std::string::npos) << output;
}

TEST_F(Signing, RefusedIdentitiesAndBundles)
{
    // A second distribution identity makes the name prefix ambiguous.
    SigningFixture local;
    IdentitySpec recipe;
    recipe.name = "iPhone Distribution: Second Team (TWTEAM0003)";
    // A second distribution identity with its key means the prefix "iPhone Distribution" now
    // matches two identities. This is the case named "ambiguous name" below.
    local.AddToKeychain(local.MakeIdentity(recipe), KeychainForm::PemAndKey, "4-second");
    // A certificate whose key is not in the keychain.
    recipe.name = "iPhone Distribution: Keyless (TWTEAM0009)";
    SigningIdentity keyless = local.MakeIdentity(recipe);
    // CertOnly puts the certificate in the keychain without its private key, so this identity can
    // be found but cannot sign.
    local.AddToKeychain(keyless, KeychainForm::CertOnly, "5-keyless");
    // Activating the local fixture makes IOS_Codesign use its keychain for this test. The next
    // test's SetUp activates the shared one again.
    local.Activate();

    struct Case
    {
        const char* what;
        std::string identity;
        const char* bundleName; // made fresh; null: a folder that does not exist
        void (*change)(const std::string& bundle);
        // This is the expected return of IOS_Codesign. When it is true, the bundle must then
        // verify.
        bool signs;
    } cases[] = {
        {"by SHA-1", local.Distribution().sha1, "Good", nullptr, true},
        {"by SHA-1 in lower case", wxString(local.Distribution().sha1).Lower().utf8_string(), "Lower", nullptr, true},
        {"by full name", local.Distribution().name, "Name", nullptr, true},
        {"development identity", local.Development().name, "Dev", nullptr, true},
        {"unknown SHA-1", local.Other().sha1, "Unknown", nullptr, false},
        {"certificate without its key", keyless.sha1, "Keyless", nullptr, false},
        {"name of a certificate without its key", keyless.name, "KeylessName", nullptr, false},
        {"unknown name", "iPhone Distribution: Nobody", "Nobody", nullptr, false},
        {"ambiguous name", "iPhone Distribution", "Ambiguous", nullptr, false},
        {"expired identity", local.Expired().sha1, "Expired", nullptr, false},
        {"expired identity by name", local.Expired().name, "ExpiredName", nullptr, false},
        {"missing bundle", local.Distribution().sha1, nullptr, nullptr, false},
        {"missing entitlements", local.Distribution().sha1, "NoEntitlements",
         [](const std::string& b) { unlink((b + "/archived-expanded-entitlements.xcent").c_str()); }, false},
        {"unparsable entitlements", local.Distribution().sha1, "BadEntitlements",
         [](const std::string& b) { WriteFile(b + "/archived-expanded-entitlements.xcent", "<plist><dict>"); },
         false},
        {"missing executable", local.Distribution().sha1, "NoExecutable",
         [](const std::string& b) { unlink((b + "/PageDeck").c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null bundleName gives a path inside the test folder that is never created.
        std::string bundle = c.bundleName ? MakeBundle(folder, c.bundleName) : folder + "/Missing.app";
        // The change is applied after MakeBundle and before signing, so it removes or corrupts one
        // piece of an otherwise complete bundle.
        if (c.change)
            c.change(bundle);
        // The log is captured per case, so the Contains checks see only this case's messages.
        LogCapture log;
        EXPECT_EQ(IOS_Codesign(bundle, c.identity), c.signs);
        if (!c.bundleName) {
            EXPECT_TRUE(log.Contains("IOS app bundle is not exist"));
            // For a missing bundle, the refusal comes before any shell command is run.
            EXPECT_FALSE(log.Contains("MacShellCommand run"));
        } else if (!c.signs) {
            EXPECT_TRUE(log.Contains("IOS codesign error"));
            // A refused signing must not leave a CodeSignature file behind.
            EXPECT_FALSE(FileExists(bundle + "/_CodeSignature/CodeSignature"));
        } else {
            EXPECT_EQ(Verify(bundle), 0);
        }
    }
}

TEST_F(Signing, KeychainFilesOpenToOthersAreRefused)
{
    SigningFixture local;
    local.Activate();
    std::string bundle = MakeBundle(folder, "Open");
    // The distribution identity's private key file inside the local keychain folder.
    std::string key = local.KeychainFolder() + "/1-distribution.key";

    // A key file that group and others may read makes signing refuse.
    chmod(key.c_str(), 0644);
    EXPECT_FALSE(IOS_Codesign(bundle, local.Distribution().sha1));
    chmod(key.c_str(), 0600);
    // With the key back at 0600, a keychain folder that others may list (0755) is refused too.
    chmod(local.KeychainFolder().c_str(), 0755);
    EXPECT_FALSE(IOS_Codesign(bundle, local.Distribution().sha1));
    std::string output;
    RunProcess({Tool("security"), "find-identity", "-v", "-p", "codesigning"}, &output, 60);
    // find-identity states the remedy, "chmod 700", in its output.
    EXPECT_NE(output.find("chmod 700"), std::string::npos) << output;
    chmod(local.KeychainFolder().c_str(), 0700);
    // Back at 0700, the same bundle signs, so neither refusal was remembered.
    EXPECT_TRUE(IOS_Codesign(bundle, local.Distribution().sha1));
}

// Four threads each sign their own bundle at the same time with the shared identity, and every
// bundle must then verify.
TEST_F(Signing, WorkerThreadsSignAtTheSameTime)
{
    std::vector<std::string> bundles;
    for (int i = 0; i < 4; ++i)
        bundles.push_back(MakeBundle(folder, "Thread" + std::to_string(i)));
    // Each thread writes only its own slot, and the slots are read only after every join.
    bool results[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = IOS_Codesign(bundles[i], signing->Distribution().sha1); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(results[i]);
        EXPECT_EQ(Verify(bundles[i]), 0);
    }
}

TEST_F(Signing, SecurityImportTakesThePassphraseFromTheEnvironmentOrStandardInput)
{
    // The Keychain folder inside a new temp folder does not exist yet, so the first successful
    // import has to create it.
    std::string keychain = MakeTempDir("imported") + "/Keychain";
    std::string p12 = folder + "/identity.p12";
    const SigningIdentity& identity = signing->Distribution();
    std::string output;
    // -passout env:TW_P12_PASS makes openssl read the passphrase from the environment variable
    // given to RunProcess, so it never appears on a command line. The passphrase holds a blank.
    ASSERT_EQ(RunProcess({"/usr/bin/openssl", "pkcs12", "-export", "-in", identity.certFile, "-inkey",
                          identity.keyFile, "-out", p12, "-passout", "env:TW_P12_PASS"},
                         &output, 60, {"TW_P12_PASS=s3cret pass"}),
              0)
        << output;

    // On the command line: refused.
    EXPECT_NE(RunProcess({Tool("security"), "import", p12, "-k", keychain, "-P", "s3cret pass"}, &output, 60), 0);
    // A passphrase given with -P is refused and named as not accepted.
    EXPECT_NE(output.find("not accepted"), std::string::npos);
    // A wrong passphrase imports nothing.
    EXPECT_NE(RunProcess({Tool("security"), "import", p12, "-k", keychain}, &output, 60,
                         {"SECURITY_IMPORT_PASSPHRASE=wrong"}),
              0);
    // From standard input.
    EXPECT_EQ(RunProcess({"/bin/sh", "-c", "printf 's3cret pass\\n' | \"$0\" import \"$1\" -k \"$2\"",
                          Tool("security"), p12, keychain},
                         &output, 60),
              0)
        << output;
    // The import from standard input reports exactly one identity.
    EXPECT_NE(output.find("1 identity imported."), std::string::npos) << output;
    struct stat st;
    ASSERT_EQ(stat(keychain.c_str(), &st), 0);
    // The keychain folder the import created is private to its owner (0700).
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string stored = keychain + "/" + identity.sha1 + ".pem";
    ASSERT_EQ(stat(stored.c_str(), &st), 0);
    // The identity is stored as <sha1>.pem, readable by its owner only (0600).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Twice: already there.
    EXPECT_NE(RunProcess({Tool("security"), "import", p12, "-k", keychain}, &output, 60,
                         {"SECURITY_IMPORT_PASSPHRASE=s3cret pass"}),
              0);
    // Importing the same identity again fails with "already exists".
    EXPECT_NE(output.find("already exists"), std::string::npos) << output;
    // From the environment, into a keychain folder that does not exist yet.
    std::string fresh = MakeTempDir("fresh") + "/Keychain";
    EXPECT_EQ(RunProcess({Tool("security"), "import", p12, "-k", fresh}, &output, 60,
                         {"SECURITY_IMPORT_PASSPHRASE=s3cret pass"}),
              0)
        << output;
    // The passphrase from SECURITY_IMPORT_PASSPHRASE works and creates the missing keychain
    // folder.
    EXPECT_TRUE(FileExists(fresh + "/" + identity.sha1 + ".pem"));

    // The older ciphers Keychain Access used for its exports.
    std::string legacy = folder + "/legacy.p12";
    // -legacy makes openssl export with the older PKCS#12 ciphers, which import must still read.
    ASSERT_EQ(RunProcess({"/usr/bin/openssl", "pkcs12", "-export", "-legacy", "-in", identity.certFile, "-inkey",
                          identity.keyFile, "-out", legacy, "-passout", "env:TW_P12_PASS"},
                         &output, 60, {"TW_P12_PASS=old"}),
              0)
        << output;
    std::string older = MakeTempDir("legacy") + "/Keychain";
    EXPECT_EQ(RunProcess({Tool("security"), "import", legacy, "-k", older}, &output, 60,
                         {"SECURITY_IMPORT_PASSPHRASE=old"}),
              0)
        << output;
    EXPECT_TRUE(FileExists(older + "/" + identity.sha1 + ".pem"));

    // The keychain is named on the command line, so the listing shows only this test's imported
    // identity.
    ASSERT_EQ(RunProcess({Tool("security"), "find-identity", "-v", "-p", "codesigning", keychain}, &output, 60), 0);
    // The line must match exactly: two blanks, index "1)", the SHA-1, the quoted name, then a
    // newline.
    EXPECT_NE(output.find("  1) " + identity.sha1 + " \"" + identity.name + "\"\n"), std::string::npos) << output;
    EXPECT_NE(output.find("     1 valid identities found\n"), std::string::npos) << output;
}

// --- Asset catalogs --------------------------------------------------------------

namespace {

// Returns a solid-colour PNG of the given pixel size as bytes, encoded by wxWidgets into memory
// and copied out at the stream's exact length.
std::string Png(int width, int height)
{
    wxImage image(width, height);
    // The whole image is filled with one colour.
    image.SetRGB(wxRect(0, 0, width, height), 30, 90, 160);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Returns a JPEG of the given size with nothing drawn on it. It is used as an icon of the right
// size in the wrong format.
std::string Jpeg(int width, int height)
{
    wxImage image(width, height);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_JPEG);
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// A catalog with an app icon set of three icons.
std::string MakeCatalog(const std::string& parent)
{
    // The catalog name holds a blank, quotes and a dollar, so a path passed unquoted through a
    // shell would fail.
    std::string catalog = parent + "/Images \"1\" $X.xcassets";
    std::string set = catalog + "/AppIcon.appiconset";
    mkdir(catalog.c_str(), 0755);
    mkdir(set.c_str(), 0755);
    WriteFile(catalog + "/Contents.json", "{ \"info\" : { \"version\" : 1, \"author\" : \"xcode\" } }\n");
    // There are four entries, but only three name a file. The 20x20 at 3x entry has no filename
    // and must yield no rendition, since the compiled output holds exactly three.
    WriteFile(set + "/Contents.json",
              "{\n  \"images\" : [\n"
              "    { \"idiom\" : \"iphone\", \"size\" : \"60x60\", \"scale\" : \"2x\", \"filename\" : \"Icon-120.png\" },\n"
              "    { \"idiom\" : \"ipad\", \"size\" : \"83.5x83.5\", \"scale\" : \"2x\", \"filename\" : \"Icon-167.png\" },\n"
              "    { \"idiom\" : \"ios-marketing\", \"size\" : \"1024x1024\", \"scale\" : \"1x\", \"filename\" : \"Icon-1024.png\" },\n"
              "    { \"idiom\" : \"iphone\", \"size\" : \"20x20\", \"scale\" : \"3x\" }\n"
              "  ],\n  \"info\" : { \"version\" : 1, \"author\" : \"xcode\" }\n}\n");
    // Pixel size is size times scale: 60×2 = 120, 83.5×2 = 167 and 1024×1 = 1024. Each PNG is
    // written to match.
    WriteFile(set + "/Icon-120.png", Png(120, 120));
    WriteFile(set + "/Icon-167.png", Png(167, 167));
    WriteFile(set + "/Icon-1024.png", Png(1024, 1024));
    return catalog;
}

} // namespace

TEST(Assets, CompilesTheCatalogIntoOurAssetsCar)
{
    std::string folder = MakeTempDir("assets");
    std::string catalog = MakeCatalog(folder);
    std::string car = folder + "/Payload/Assets.car";
    // The output goes into a Payload subfolder made here.
    mkdir((folder + "/Payload").c_str(), 0755);
    // A build folder that a killed run left is never taken for this call's,
    // and goes with a call on a worker, where exports make their assets.
    const std::string build = MakeKilledRunsFolder(
        TWJob::Assets, [](const std::string& f) { WriteFile(f + "/Assets.car", "stale"); });
    // An existing Assets.car must be replaced. The bytes read below start with "bplist00", not
    // "old".
    WriteFile(car, "old");

    bool created = false;
    // The call runs on a worker thread that is joined at once, so created is read only after the
    // thread has finished.
    std::thread([&] { created = IOS_CreateAssets(catalog, car); }).join();
    ASSERT_TRUE(created);
    // The build folder left by the killed run is removed, not reused.
    EXPECT_FALSE(FileExists(build));
    // Nothing is left in the output temp path, neither the old folder nor the one this call used.
    EXPECT_TRUE(std::filesystem::is_empty(TWConfig::GetOutputTempPath().GetFullPath().utf8_string()))
        << "the build folder is left";

    std::string bytes = ReadFile(car);
    // "bplist00" is the header of a binary property list.
    ASSERT_EQ(bytes.compare(0, 8, "bplist00"), 0);
    Plist::dictionary_type root;
    Plist::readPlist(bytes.data(), bytes.size(), root);
    EXPECT_EQ(boost::any_cast<std::string>(root["Format"]), "Tomewright asset catalog");
    EXPECT_EQ(boost::any_cast<std::string>(root["AppIcon"]), "AppIcon");
    auto renditions = boost::any_cast<Plist::array_type>(root["Renditions"]);
    // One rendition for each file the icon set names: 120, 167 and 1024.
    ASSERT_EQ(renditions.size(), 3u);
    for (boost::any& r : renditions) {
        auto rendition = boost::any_cast<Plist::dictionary_type>(r);
        std::string file = boost::any_cast<std::string>(rendition["FileName"]);
        SCOPED_TRACE(file);
        auto data = boost::any_cast<Plist::data_type>(rendition["Data"]);
        std::string png(data.begin(), data.end());
        // Each rendition holds its source PNG unchanged, byte for byte.
        EXPECT_EQ(png, ReadFile(catalog + "/AppIcon.appiconset/" + file));
        auto hash = boost::any_cast<Plist::data_type>(rendition["SHA256"]);
        // The stored SHA256 is the raw digest of those same bytes.
        EXPECT_EQ(std::string(hash.begin(), hash.end()), Sha256Raw(png));
    }
}

TEST(Assets, IconSetsThatDoNotMatchTheirContentsAreRefused)
{
    struct Case
    {
        const char* what;
        const char* file;
        // Empty bytes mean "remove the file", which is why no case can write an empty file.
        std::string bytes; // empty: remove the file
    } cases[] = {
        {"wrong pixel size", "Icon-120.png", Png(121, 120)},
        {"fractional size rounded wrongly", "Icon-167.png", Png(166, 166)},
        {"not a PNG", "Icon-1024.png", Jpeg(1024, 1024)},
        {"missing file", "Icon-120.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder and catalog, so one case's broken file does not carry into
        // the next.
        std::string folder = MakeTempDir("badassets");
        std::string catalog = MakeCatalog(folder);
        std::string path = catalog + "/AppIcon.appiconset/" + c.file;
        if (c.bytes.empty())
            unlink(path.c_str());
        else
            WriteFile(path, c.bytes);
        LogCapture log;
        std::string car = folder + "/Assets.car";
        EXPECT_FALSE(IOS_CreateAssets(catalog, car));
        EXPECT_TRUE(log.Contains("IOS Fail to create assets.car"));
        // The failure log must name the file at fault, for example Icon-167.png when it is 166
        // pixels wide instead of 83.5×2 = 167.
        EXPECT_TRUE(log.Contains(c.file)); // the compiler says which file
        // A failed compile leaves no Assets.car behind.
        EXPECT_FALSE(FileExists(car));
    }

    std::string folder = MakeTempDir("noicon");
    LogCapture log;
    // A catalog path that does not exist fails as well.
    EXPECT_FALSE(IOS_CreateAssets(folder + "/Nothing.xcassets", folder + "/Assets.car"));
}
