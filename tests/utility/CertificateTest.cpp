// The keychain's distribution identities, read through our stand-in
// `security` and the system's `openssl` over a keychain made by the test.
#include <gtest/gtest.h>

#include "Certificate.h"
#include "LogCapture.h"
#include "SigningFixture.h"
#include "TestSupport.h"

#include <wx/utils.h>

#include <sys/stat.h>

#include <ctime>

using namespace tw::test;

namespace {

// The label's date as Certificate forms it: the expiry printed by openssl
// (GMT), read back as a local time and formatted "%b %d, %Y".
std::string ExpiryLabel(const SigningIdentity& identity)
{
    // The 32-byte buffer is ample for "%b %d, %Y", which yields 12 characters such as "Jan 05,
    // 2027".
    char text[32];
    struct tm tm;
    // Certificate takes openssl's GMT date text and reads it as a local time, so the label shows
    // the GMT calendar fields. gmtime_r reproduces those fields whatever the test machine's time
    // zone is. For example, a notAfter of 10:00 GMT on 5 January 2027 gives "Jan 05, 2027"
    // everywhere.
    gmtime_r(&identity.notAfter, &tm);
    strftime(text, sizeof text, "%b %d, %Y", &tm);
    // The expected label is the name, one blank, then the date, e.g. "iPhone Distribution: Second
    // Team (TWTEAM0003) Jan 05, 2027".
    return identity.name + " " + text;
}

// A folder of wrapper scripts that TOMEWRIGHT_TOOLS puts in front of the
// real tools for the length of a test.
class ToolOverride
{
public:
    // Every Certificate built while this object lives runs the scripts in this folder in place of
    // the real tools. The destructor only unsets the variable, so no prior value is put back.
    ToolOverride() : folder(MakeTempDir("tools")) { wxSetEnv("TOMEWRIGHT_TOOLS", folder); }
    ~ToolOverride() { wxUnsetEnv("TOMEWRIGHT_TOOLS"); }

    // ASSERT_TRUE inside this void helper only returns from Script on a failed write. The test is
    // marked failed but goes on running.
    void Script(const std::string& name, const std::string& body)
    {
        std::string path = folder + "/" + name;
        ASSERT_TRUE(WriteFile(path, "#!/bin/sh\n" + body + "\n"));
        // Without the execute bits the wrapper could not be run as the tool it replaces.
        chmod(path.c_str(), 0755);
    }

    std::string folder;
};

std::string RealSecurity()
{
    // Wrapper scripts exec this path for every call they do not intercept, so the keychain is
    // still read for real.
    return ResourcesDir() + "/tools/security";
}

class CertificateTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite: the fixture and the extra identity are heap-allocated statics
    // shared by every test and freed in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        signing = new SigningFixture();
        signing->Activate();
        // A second distribution identity after the development one, so that
        // the listed indexes must skip the identities that are left out.
        IdentitySpec recipe;
        recipe.name = "iPhone Distribution: Second Team (TWTEAM0003)";
        recipe.teamId = "TWTEAM0003";
        second = new SigningIdentity(signing->MakeIdentity(recipe));
        signing->AddToKeychain(*second, KeychainForm::CombinedPem, "4-second");
    }
    static void TearDownTestSuite()
    {
        delete second;
        delete signing;
    }

    static SigningFixture* signing;
    static SigningIdentity* second;
};

SigningFixture* CertificateTest::signing = nullptr;
SigningIdentity* CertificateTest::second = nullptr;

} // namespace

// The fixture also holds development and expired identities, so a count of 2 shows that both are
// filtered out of the list.
TEST_F(CertificateTest, ListsOnlyUsableDistributionIdentitiesInKeychainOrder)
{
    Certificate certificates;
    ASSERT_EQ(certificates.GetCount(), 2);

    const SigningIdentity* expected[] = {&signing->Distribution(), second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CertificateItem item;
        certificates.GetItem(i, item);
        // The index is the position in the filtered list: `second` gets 1 even though the
        // development identity sits before it in the keychain.
        EXPECT_EQ(item.index, i);
        EXPECT_EQ(item.name, expected[i]->name);
        EXPECT_EQ(item.sha1, expected[i]->sha1);
        EXPECT_EQ(item.pem, expected[i]->body);
        EXPECT_EQ(item.label, ExpiryLabel(*expected[i]));
    }
}

TEST_F(CertificateTest, LooksUpExactlyAndLeavesTheRecordAloneOnAMiss)
{
    Certificate certificates;
    const SigningIdentity& identity = signing->Distribution();

    CertificateItem item;
    ASSERT_TRUE(certificates.FindItemBySha1(identity.sha1, item));
    EXPECT_EQ(item.name, identity.name);
    // Resetting the record between lookups makes each check see only what that lookup wrote.
    item = CertificateItem();
    ASSERT_TRUE(certificates.FindItemByName(second->name, item));
    EXPECT_EQ(item.index, 1);
    item = CertificateItem();
    ASSERT_TRUE(certificates.FindItemBy509(second->body, item));
    EXPECT_EQ(item.sha1, second->sha1);

    CertificateItem untouched;
    untouched.name = "unchanged";
    untouched.index = 7;
    // A lowercased SHA-1 misses, so the comparison is case-sensitive against the stored form.
    EXPECT_FALSE(certificates.FindItemBySha1(wxString(identity.sha1).Lower(), untouched));
    EXPECT_FALSE(certificates.FindItemBySha1(signing->Expired().sha1, untouched));
    EXPECT_FALSE(certificates.FindItemByName(signing->Development().name, untouched));
    // A trailing blank misses: names are compared without trimming.
    EXPECT_FALSE(certificates.FindItemByName(identity.name + " ", untouched));
    // Only the full PEM body matches; the bare base64 without its armour lines does not.
    EXPECT_FALSE(certificates.FindItemBy509(second->base64, untouched));
    // Indexes past the end and negative indexes both leave the record as it was.
    certificates.GetItem(2, untouched);
    certificates.GetItem(-1, untouched);
    EXPECT_EQ(untouched.name, "unchanged");
    EXPECT_EQ(untouched.index, 7);
}

TEST_F(CertificateTest, FailingFindCertificateEndsTheCertificateStage)
{
    // A third distribution identity; find-certificate fails for the second.
    SigningFixture local;
    local.Activate();
    IdentitySpec recipe;
    recipe.name = "iPhone Distribution: Broken Lookup (TWTEAM0004)";
    SigningIdentity broken = local.MakeIdentity(recipe);
    recipe.name = "iPhone Distribution: Third Team (TWTEAM0005)";
    SigningIdentity third = local.MakeIdentity(recipe);
    local.AddToKeychain(broken, KeychainForm::PemAndKey, "5-broken");
    local.AddToKeychain(third, KeychainForm::PemAndKey, "6-third");

    ToolOverride tools;
    // The case pattern matches any argument list holding "find-certificate" followed later by
    // "Broken", and exits 1. Every other call is passed unchanged to the real tool.
    tools.Script("security", "case \"$*\" in *find-certificate*Broken*) exit 1;; esac\nexec \"" +
                                 RealSecurity() + "\" \"$@\"");
    Certificate certificates;
    // The list is already read when the object is built (the count below reflects `local`).
    // Re-activating the suite keychain only restores it for later tests.
    signing->Activate();
    ASSERT_EQ(certificates.GetCount(), 3);

    CertificateItem first, failed, after;
    certificates.GetItem(0, first);
    certificates.GetItem(1, failed);
    certificates.GetItem(2, after);
    EXPECT_EQ(first.pem, local.Distribution().body);
    EXPECT_EQ(first.label, ExpiryLabel(local.Distribution()));
    EXPECT_EQ(failed.name, broken.name);
    EXPECT_EQ(failed.sha1, broken.sha1);
    EXPECT_EQ(failed.pem, "");
    EXPECT_EQ(failed.label, failed.name);
    // After the failed lookup no later entry gets a body or an expiry label either, while entry 0,
    // read before it, keeps both.
    EXPECT_EQ(after.pem, "");
    EXPECT_EQ(after.label, after.name);
}

TEST_F(CertificateTest, FailingOpensslLeavesThatEntryWithoutBodyAndLabel)
{
    // openssl refuses the certificate of the second identity only.
    std::string marker = second->base64.substr(second->base64.size() - 60, 40);
    ToolOverride tools;
    // Newlines are stripped from the file named by the fourth argument so the marker still matches
    // across PEM line breaks. Only that certificate makes openssl fail.
    tools.Script("openssl", "if tr -d '\\n' < \"$4\" | grep -q -- '" + marker +
                                "'; then exit 1; fi\nexec /usr/bin/openssl \"$@\"");
    Certificate certificates;
    ASSERT_EQ(certificates.GetCount(), 2);
    CertificateItem good, bad;
    certificates.GetItem(0, good);
    certificates.GetItem(1, bad);
    EXPECT_EQ(good.pem, signing->Distribution().body);
    EXPECT_EQ(good.label, ExpiryLabel(signing->Distribution()));
    EXPECT_EQ(bad.pem, "");
    EXPECT_EQ(bad.label, bad.name);
}

TEST_F(CertificateTest, UnreadableExpiryDateLeavesTheLabelEqualToTheName)
{
    ToolOverride tools;
    // This openssl prints a Not After line whose date cannot be parsed. The body is still filled,
    // so it comes from security, and only the label depends on openssl.
    tools.Script("openssl", "echo 'Certificate:'\necho '            Not After : sometime GMT'");
    Certificate certificates;
    ASSERT_EQ(certificates.GetCount(), 2);
    CertificateItem item;
    certificates.GetItem(0, item);
    EXPECT_EQ(item.pem, signing->Distribution().body);
    EXPECT_EQ(item.label, item.name);
}

TEST_F(CertificateTest, SecurityNotRunnableGivesAnEmptyList)
{
    ToolOverride tools;
    tools.Script("security", "exit 1");
    Certificate certificates;
    EXPECT_EQ(certificates.GetCount(), 0);
    CertificateItem item;
    item.name = "unchanged";
    // On an empty list, index 0 is already out of range and the record is left alone.
    certificates.GetItem(0, item);
    EXPECT_EQ(item.name, "unchanged");
}

TEST_F(CertificateTest, SeveralCertificatesWithTheIdentityNameTakeTheMatchingOne)
{
    SigningFixture local;
    // Another certificate of the same name, listed first by find-certificate.
    IdentitySpec recipe;
    recipe.name = local.Distribution().name;
    SigningIdentity namesake = local.MakeIdentity(recipe);
    // The namesake holds the identity's name, so a lookup by name returns two certificates.
    local.AddToKeychain(namesake, KeychainForm::CertOnly, "0-namesake");
    local.Activate();
    Certificate certificates;
    signing->Activate();

    // A count of 1 shows the namesake is not listed as an identity of its own.
    ASSERT_EQ(certificates.GetCount(), 1);
    CertificateItem item;
    certificates.GetItem(0, item);
    EXPECT_EQ(item.sha1, local.Distribution().sha1);
    // The body is the certificate whose SHA-1 matches the identity, not the first one found by
    // name.
    EXPECT_EQ(item.pem, local.Distribution().body);
    EXPECT_NE(item.pem, namesake.body);
}

TEST_F(CertificateTest, NamesReachTheToolsAsTheyAre)
{
    // Blanks, "%", "$", a backquote and a quote of one kind: no shell reads
    // the name, and the log keeps it as it is.
    SigningFixture local;
    IdentitySpec recipe;
    recipe.name = "iPhone Distribution: 100% `Books` $HOME & Tom's (TWTEAM0006)";
    SigningIdentity odd = local.MakeIdentity(recipe);
    local.AddToKeychain(odd, KeychainForm::PemAndKey, "0-odd");
    local.Activate();
    LogCapture log;
    Certificate certificates;
    signing->Activate();

    // The log line is the SHA-1, a blank, then the name in double quotes, byte for byte.
    EXPECT_TRUE(log.Contains(odd.sha1 + " \"" + recipe.name + "\""));
    CertificateItem item;
    ASSERT_TRUE(certificates.FindItemByName(recipe.name, item));
    EXPECT_EQ(item.sha1, odd.sha1);
    EXPECT_EQ(item.pem, odd.body);
    EXPECT_EQ(item.label, ExpiryLabel(odd));
}

TEST_F(CertificateTest, ExpiryDateIsTheTextBeforeGMT)
{
    Certificate certificates;
    struct Case
    {
        const char* text;
        bool found;
        const char* date;
    } cases[] = {
        {"        Validity\n            Not Before: Jan  1 00:00:00 2026 GMT\n"
         "            Not After : Jan  5 10:00:00 2027 GMT\n",
         true, "Jan  5 10:00:00 2027 "},
        {"Not After : Dec 31 23:59:59 2030 GMT", true, "Dec 31 23:59:59 2030 "},
        {"Not After: Dec 31 23:59:59 2030 GMT", false, ""},
        {"Not After : Dec 31 23:59:59 2030 UTC", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wxString date = "unchanged";
        // Cases: the date is the text after "Not After : " up to "GMT", trailing blank included
        // (e.g. "Jan  5 10:00:00 2027 "). A colon without a preceding blank, "UTC" in place of
        // "GMT", or empty text is a miss, and a miss leaves the output untouched.
        EXPECT_EQ(certificates.ExtractPemValidity(c.text, date), c.found);
        EXPECT_EQ(date, c.found ? wxString(c.date) : wxString("unchanged"));
    }
}
