// The in-process JAR signature check, on packages signed by the real
// jarsigner and compared with apksigner's verdict.
// tw-test: timeout=240
#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <functional>

#include <string>
#include <vector>

#include "AndroidSignatureCheck.h"
#include "AndroidTools.h"
#include "TWZip.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Password of the one keystore the suite makes; jarsigner gets it on its command line.
const char* const kPassword = "check-password-1234";

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}

// The key is made once for the suite, while each test gets its own work folder for signed and
// repacked copies.
class AndroidSignatureCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder and the result of making the key are static, so all tests of the suite share
        // one keystore.
        dir = new std::string(MakeTempDir("keys"));
        created = Android_CreateKey("Tomewright", kPassword, W(*dir + "/k.keystore"));
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override
    {
        // A failed key creation fails each test here instead of letting Signed run jarsigner
        // against a missing keystore.
        ASSERT_TRUE(created);
        work = MakeTempDir();
    }

    // A copy of the template package signed by jarsigner with the given
    // algorithms; empty when jarsigner failed.
    std::string Signed(const char* name, const char* sigalg, const char* digestalg)
    {
        const std::string apk = work + "/" + name;
        if (!wxCopyFile(W(ResourcesDir() + "/PageDeck.apk"), W(apk)))
            return "";
        // jarsigner signs the copy in place; any non-zero status yields an empty path, which the
        // tests assert against.
        int status = RunProcess({"jarsigner", "-sigalg", sigalg, "-digestalg", digestalg, "-storepass",
                                 kPassword, "-keystore", *dir + "/k.keystore", apk, "Tomewright"});
        return status == 0 ? apk : "";
    }

    // The package unpacked, changed by edit and packed again; the
    // signature files come along unchanged.
    std::string Repacked(const std::string& apk, const std::function<void(const std::string&)>& edit)
    {
        // The counter gives each repack its own tree and package name within one test's work
        // folder.
        const std::string tree = work + "/tree" + std::to_string(++repacks);
        const std::string out = tree + ".apk";
        if (!ExtractZipFiles(W(apk), W(tree)))
            return "";
        edit(tree);
        // The edited tree is packed again with META-INF as extracted, so the old signature now
        // covers different content.
        return CreateZipFromDir(W(tree).wc_str(), W(out).wc_str()) ? out : "";
    }

    static bool ApksignerAccepts(const std::string& apk)
    {
        // apksigner's verdict is the reference that the in-process check must agree with.
        return RunProcess({"apksigner", "verify", apk}) == 0;
    }

    static std::string* dir;
    static bool created;
    std::string work;
    int repacks = 0;
};
std::string* AndroidSignatureCheck::dir = nullptr;
bool AndroidSignatureCheck::created = false;

} // namespace

TEST_F(AndroidSignatureCheck, AcceptsSha256WithRsaAndNamesTheSigner)
{
    const std::string apk = Signed("good.apk", "SHA256withRSA", "SHA-256");
    ASSERT_FALSE(apk.empty());
    wxString signer, why;
    // why is printed only when the check fails.
    EXPECT_TRUE(Android_VerifyJarSignature(W(apk), &signer, &why)) << why;
    EXPECT_TRUE(ApksignerAccepts(apk));

    AndroidKeyInfo key;
    ASSERT_TRUE(Android_LoadKeyInfo(W(*dir + "/k.keystore"), "Tomewright", kPassword, key));
    // The signer reported is the key's SHA-1 fingerprint, in the form Android_LoadKeyInfo gives
    // it.
    EXPECT_EQ(signer, key.SHA1);
}

TEST_F(AndroidSignatureCheck, RefusesWhatAndroidRefuses)
{
    const std::string good = Signed("good.apk", "SHA256withRSA", "SHA-256");
    ASSERT_FALSE(good.empty());
    struct Case
    {
        const char* what;
        std::string apk;
    };
    // Every case must be refused both in process and by apksigner; the cases after the comment
    // below are ones jarsigner signs with status 0.
    const std::vector<Case> cases = {
        {"unsigned", ResourcesDir() + "/PageDeck.apk"},
        // jarsigner exits with 0 for these.
        {"MD5 with RSA", Signed("md5.apk", "MD5withRSA", "SHA1")},
        {"changed entry", Repacked(good, [](const std::string& t) {
             WriteFile(t + "/assets/ReadMe.txt", "changed after signing");
         })},
        {"added entry", Repacked(good, [](const std::string& t) {
             WriteFile(t + "/assets/extra.txt", "never signed");
         })},
        {"removed entry", Repacked(good, [](const std::string& t) {
             wxRemoveFile(W(t + "/assets/ReadMe.txt"));
         })},
        {"changed manifest", Repacked(good, [](const std::string& t) {
             std::string mf = ReadFile(t + "/META-INF/MANIFEST.MF");
             // Adds a section for an entry the package does not hold, with a digest that matches
             // nothing.
             WriteFile(t + "/META-INF/MANIFEST.MF", mf + "Name: x\r\nSHA-256-Digest: AAAA\r\n\r\n");
         })},
        {"not a zip", [&] {
             // The lambda is called in place, so the case holds the path of this junk file.
             WriteFile(work + "/junk.apk", "not a package");
             return work + "/junk.apk";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.apk.empty());
        // signer starts at a known value, so the check below shows a refusal leaves it unwritten.
        wxString signer = "unchanged", why;
        EXPECT_FALSE(Android_VerifyJarSignature(W(c.apk), &signer, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(signer, "unchanged");
        EXPECT_FALSE(ApksignerAccepts(c.apk)) << "apksigner agrees";
    }
}
