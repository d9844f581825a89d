// Provisioning-profile inspection on real CMS-signed profiles, the Xcode
// check over our stand-in tools, and the system test.
#include <gtest/gtest.h>

#include "IOSTools.h"
#include "TWInputFile.h"
#include "LogCapture.h"
#include "SigningFixture.h"
#include "TestSupport.h"
#include "TWAppConfig.h"
#include "TWConfig.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <filesystem>

#include <sys/stat.h>


using namespace tw::test;

namespace {

// The profiles and identities are built once per suite into a shared SigningFixture, which every
// test reads and none activates.
class Profiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { signing = new SigningFixture(); }
    static void TearDownTestSuite() { delete signing; }
    static SigningFixture* signing;
};

SigningFixture* Profiles::signing = nullptr;

} // namespace

namespace {

// A copy of profile grown to size bytes by blanks after its container (as
// no real profile is).
std::string Padded(const std::string& profile, size_t size, const std::string& name)
{
    std::string bytes = ReadFile(profile);
    // The copy is written beside the original profile, under the given file name.
    const std::string path = wxPathOnly(wxString::FromUTF8(profile)).utf8_string() + "/" + name;
    // resize pads the profile's bytes with blanks up to size, so the container at the front stays
    // unchanged.
    bytes.resize(size, ' ');
    // When the write fails, the result is an empty path, and the case then reads a profile that
    // does not exist.
    return WriteFile(path, bytes) ? path : std::string();
}

} // namespace

TEST_F(Profiles, TypeAndTargetOfEachProfile)
{
    struct Case
    {
        const char* what;
        std::string path;
        ProvisioningType type;
        ProvisioningTarget target;
    } cases[] = {
        {"ad hoc", signing->AdHocProfile(), PROVISION_DISTRIBUTION, PROVISION_ADHOC},
        {"App Store", signing->AppStoreProfile(), PROVISION_DISTRIBUTION, PROVISION_APPSTORE},
        {"development", signing->DevelopmentProfile(), PROVISION_DEVELOPMENT, PROVISION_ADHOC},
        {"other team", signing->OtherProfile(), PROVISION_DISTRIBUTION, PROVISION_APPSTORE},
        {"two certificates", signing->SecondCertificateProfile(), PROVISION_DISTRIBUTION,
         PROVISION_APPSTORE},
        {"ad hoc, as large as a profile may be",
         Padded(signing->AdHocProfile(), kMaxProfileSize, "Largest.mobileprovision"),
         PROVISION_DISTRIBUTION, PROVISION_ADHOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The type starts as the opposite of the expected value, so a pass proves the check wrote
        // it. For example, the development case starts at PROVISION_DISTRIBUTION.
        ProvisioningType type = c.type == PROVISION_DEVELOPMENT ? PROVISION_DISTRIBUTION
                                                                : PROVISION_DEVELOPMENT;
        // PROVISION_ALL is never expected, so it must always be overwritten with PROVISION_ADHOC
        // or PROVISION_APPSTORE.
        ProvisioningTarget target = PROVISION_ALL;
        EXPECT_TRUE(IOS_CheckProvisioningType(c.path, type));
        EXPECT_EQ(type, c.type);
        EXPECT_TRUE(IOS_CheckProvisioningTarget(c.path, target));
        EXPECT_EQ(target, c.target);
    }

    // The certificate text is openssl's, of the first certificate.
    wxString text;
    // The text for the development profile comes from openssl's reading of its first certificate,
    // so it holds "Subject:" and the identity's name.
    ASSERT_TRUE(IOS_ExtractProvisionInfomation(signing->DevelopmentProfile(), text));
    EXPECT_TRUE(text.Contains("Subject:"));
    EXPECT_TRUE(text.Contains("iPhone Developer: Tomewright Tester"));
}

TEST_F(Profiles, TheFileLiesInAPrivateFolderOfTheCallsOwnAndGoesWithIt)
{
    // An openssl that says where it was given the file, and who may read
    // its folder.
    const std::string tools = MakeTempDir("tools");
    // The script prints its fourth argument, the path of the file it was given, and the octal mode
    // of that file's folder from stat -c %a.
    ASSERT_TRUE(WriteFile(tools + "/openssl",
                          "#!/bin/sh\nprintf '%s %s' \"$4\" \"$(stat -c %a \"$(dirname \"$4\")\")\"\n"));
    ASSERT_EQ(chmod((tools + "/openssl").c_str(), 0755), 0);
    wxString before;
    // The previous value is saved so the environment can be restored exactly, including when the
    // variable was not set at all.
    const bool had = wxGetEnv("TOMEWRIGHT_TOOLS", &before);
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    wxString text;
    // The script never reads the certificate file, so the text passed in does not need to be a
    // whole certificate.
    const bool ok = IOS_CertificateText("MIIB", text);
    // The environment is restored before the ASSERT, since a failing ASSERT returns from the test
    // and would skip the restore.
    if (had)
        wxSetEnv("TOMEWRIGHT_TOOLS", before);
    else
        wxUnsetEnv("TOMEWRIGHT_TOOLS");
    ASSERT_TRUE(ok);

    const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();
    const std::string said = text.utf8_string();
    const std::string file = said.substr(0, said.find(' '));
    // The file lay in a folder under the output temp path whose name starts with "certificate-".
    EXPECT_EQ(file.rfind(output + "/certificate-", 0), 0u) << said;
    // That folder was private to its owner (700) while openssl ran.
    EXPECT_EQ(said.substr(said.find(' ') + 1), "700");
    EXPECT_EQ(file.substr(file.rfind('/')), "/tmp.pem");
    EXPECT_FALSE(FileExists(file));
    // The file and its folder are both gone once the call returns.
    EXPECT_TRUE(std::filesystem::is_empty(output)) << "the folder is left";
}

TEST_F(Profiles, BundleIdIsTheWholeTextOfAStringElement)
{
    // The generated profiles name "com.tomewright.test" as their AppIDName
    // and "TWTEAM0001.com.tomewright.test" as their application identifier.
    ProfileSpec wildcard;
    wildcard.appIdName = "Wildcard";
    // A wildcard bundle id, so the profile's application identifier ends in "*".
    wildcard.bundleId = "*";
    wildcard.certificates = {&signing->Distribution()};
    std::string wildcardProfile = signing->MakeProfile(wildcard, "Wildcard.mobileprovision");

    struct Case
    {
        std::string profile;
        const char* bundleId;
        bool found;
    } cases[] = {
        {signing->AppStoreProfile(), "com.tomewright.test", true},
        {signing->AppStoreProfile(), "TWTEAM0001.com.tomewright.test", true},
        {signing->AppStoreProfile(), "tomewright.test", false},
        {signing->AppStoreProfile(), "com.tomewright", false},
        {signing->AppStoreProfile(), "COM.tomewright.test", false},
        {signing->AppStoreProfile(), "com.tomewright.test ", false},
        {signing->AppStoreProfile(), "", false},
        {wildcardProfile, "com.tomewright.test", false},
        {wildcardProfile, "TWTEAM0001.*", true},
        {signing->Folder() + "/missing.mobileprovision", "com.tomewright.test", false},
    };
    // Only exact, whole-text matches count. The substrings, "COM" in another case, a trailing
    // blank and the empty string all fail. The wildcard profile matches "TWTEAM0001.*" literally
    // but not a real bundle id, so "*" is never expanded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile + " / " + c.bundleId);
        EXPECT_EQ(IOS_CheckProvisioningBundleID(c.profile, c.bundleId), c.found);
    }
}

TEST_F(Profiles, CertificateCheckComparesTheFirstDataElementOnly)
{
    const SigningIdentity& mine = signing->Distribution();
    const SigningIdentity& other = signing->Other();
    // The same PEM body with CRLF line ends. It must still match, so line ends are not part of the
    // comparison.
    wxString crlf = wxString(mine.body);
    crlf.Replace("\n", "\r\n");

    // A profile whose data text holds a tab: not the same text any more.
    SigningIdentity tabbed = mine;
    // A tab is put at offset 64 of the base64 text that goes into the profile's <data>, so that
    // text differs from the PEM even though the certificate is the same.
    tabbed.base64.insert(64, "\t");
    ProfileSpec recipe;
    recipe.certificates = {&tabbed};
    std::string tabProfile = signing->MakeProfile(recipe, "Tabbed.mobileprovision");

    struct Case
    {
        const char* what;
        std::string profile;
        wxString pem;
        bool match;
    } cases[] = {
        {"ad hoc, LF body", signing->AdHocProfile(), mine.body, true},
        {"ad hoc, CRLF body", signing->AdHocProfile(), crlf, true},
        {"ad hoc, one line", signing->AppStoreProfile(), mine.base64, true},
        {"another's certificate", signing->OtherProfile(), mine.body, false},
        {"the other's own", signing->OtherProfile(), other.body, true},
        {"mine only second", signing->SecondCertificateProfile(), mine.body, false},
        {"the first of two", signing->SecondCertificateProfile(), other.body, true},
        {"a tab in the data", tabProfile, mine.body, false},
        {"an empty body", signing->AdHocProfile(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the profile's first <data> element is compared. In the two-certificate profile,
        // "mine only second" fails while "the first of two" matches.
        EXPECT_EQ(IOS_CheckProvisioningCertificate(c.profile, c.pem), c.match);
    }
}

TEST_F(Profiles, ProfileWithoutCertificateOrFile)
{
    ProfileSpec recipe;
    // The profile lists devices but has no certificate, so it has no <data> element at all.
    recipe.devices = true;
    std::string noData = signing->MakeProfile(recipe, "NoData.mobileprovision");
    std::string missing = signing->Folder() + "/missing.mobileprovision";
    // A real ad hoc profile one byte past the bound: refused unread, as if
    // it could not be read at all, by the one reader every check uses.
    std::string tooLarge =
        Padded(signing->AdHocProfile(), kMaxProfileSize + 1, "TooLarge.mobileprovision");

    // target and bundleId hold what IOS_CheckProvisioningTarget and IOS_CheckProvisioningBundleID
    // must give. refusal, when set, is the text that must follow the profile's path in the log.
    struct Case
    {
        std::string profile;
        ProvisioningTarget target;
        bool bundleId;
        const char* refusal;
    } cases[] = {
        {noData, PROVISION_ADHOC, true, nullptr},
        {missing, PROVISION_APPSTORE, false, nullptr},
        {tooLarge, PROVISION_APPSTORE, false, "is refused: it is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        LogCapture log;
        ProvisioningType type = PROVISION_DEVELOPMENT;
        // On failure the type is left as it was, PROVISION_DEVELOPMENT.
        EXPECT_FALSE(IOS_CheckProvisioningType(c.profile, type));
        EXPECT_EQ(type, PROVISION_DEVELOPMENT);
        EXPECT_FALSE(IOS_CheckProvisioningCertificate(c.profile, signing->Distribution().body));
        EXPECT_TRUE(log.Contains("Fail to find provisioning profile <data>"));
        ProvisioningTarget target = PROVISION_ALL;
        // The target check succeeds even for an unreadable profile. The missing and oversized ones
        // both come out as PROVISION_APPSTORE, while the device list makes noData PROVISION_ADHOC.
        EXPECT_TRUE(IOS_CheckProvisioningTarget(c.profile, target));
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(IOS_CheckProvisioningBundleID(c.profile, "com.tomewright.test"), c.bundleId);
        if (c.refusal) {
            EXPECT_TRUE(log.Contains("The profile " + c.profile + " " + c.refusal)) << log.All();
            std::string bytes;
            wxString why;
            // IOS_ReadProfile gives the reason with the profile's path in it, and
            // TWAppConfig::AddProvisionFile refuses the same file.
            EXPECT_FALSE(IOS_ReadProfile(c.profile, bytes, &why));
            EXPECT_TRUE(why.Contains(c.profile)) << why;
            EXPECT_FALSE(TWAppConfig::AddProvisionFile(PROVISION_ADHOC, c.profile));
        }
    }
}

TEST_F(Profiles, CertificateThatOpensslRefuses)
{
    SigningIdentity junk = signing->Distribution();
    // Only the base64 text is swapped, so the profile's first <data> is not the identity's
    // certificate.
    junk.base64 = "VGhpcyBpcyBubyBjZXJ0aWZpY2F0ZS4=";
    ProfileSpec recipe;
    recipe.certificates = {&junk};
    std::string profile = signing->MakeProfile(recipe, "Junk.mobileprovision");

    LogCapture log;
    ProvisioningType type = PROVISION_DEVELOPMENT;
    EXPECT_FALSE(IOS_CheckProvisioningType(profile, type));
    // The type stays at its starting value when the certificate cannot be read.
    EXPECT_EQ(type, PROVISION_DEVELOPMENT);
    EXPECT_TRUE(log.Contains("Fail to decrypt base64 code"));
}

// --- The Xcode check ----------------------------------------------------------

namespace {

// Each test points TOMEWRIGHT_XCODE at a new empty folder. FakeXcrun alone sets TOMEWRIGHT_TOOLS,
// and TearDown removes both variables.
class XcodeCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xcode = MakeTempDir("Xcode.app");
        tools = MakeTempDir("tools");
        wxSetEnv("TOMEWRIGHT_XCODE", xcode);
    }
    void TearDown() override
    {
        wxUnsetEnv("TOMEWRIGHT_XCODE");
        wxUnsetEnv("TOMEWRIGHT_TOOLS");
    }
    void WriteInfoPlist(const std::string& bytes)
    {
        // The Contents folder is made first, because the Info.plist goes inside it.
        mkdir((xcode + "/Contents").c_str(), 0755);
        ASSERT_TRUE(WriteFile(xcode + "/Contents/Info.plist", bytes));
    }
    void WriteVersion(const std::string& version)
    {
        // Only CFBundleVersion varies; the short version is always 15.0. A build of "6153.13" is
        // therefore old even though the short version is the same.
        WriteInfoPlist("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<plist version=\"1.0\">\n<dict>\n"
                       "\t<key>CFBundleShortVersionString</key>\n\t<string>15.0</string>\n"
                       "\t<key>CFBundleVersion</key>\n\t<string>" + version + "</string>\n"
                       "</dict>\n</plist>\n");
    }
    // Replaces xcrun by a script that prints text and exits with status.
    void FakeXcrun(const std::string& text, int status)
    {
        std::string path = tools + "/xcrun";
        // printf '%s' prints the text with no newline, and the script then exits with the given
        // status.
        ASSERT_TRUE(WriteFile(path, "#!/bin/sh\nprintf '%s' '" + text + "'\nexit " +
                                        std::to_string(status) + "\n"));
        chmod(path.c_str(), 0755);
        // Pointing TOMEWRIGHT_TOOLS at the folder makes IOS_CheckXCRun run this script as xcrun.
        wxSetEnv("TOMEWRIGHT_TOOLS", tools);
    }

    std::string xcode, tools;
};

} // namespace

TEST_F(XcodeCheck, StatesFromThePlistAndTheCompiler)
{
    struct Case
    {
        const char* what;
        const char* version; // null: no Info.plist at all
        const char* xcrunOutput; // null: our stand-in xcrun
        int xcrunStatus;
        int state;
        const char* logged;
    } cases[] = {
        {"no Xcode", nullptr, nullptr, 0, XCRUN_NO_XCODE, "Can not find xcode plist"},
        {"current", "22618", nullptr, 0, XCRUN_READY, nullptr},
        {"exactly the minimum", "14161", nullptr, 0, XCRUN_READY, nullptr},
        {"a fraction below", "14160.9", nullptr, 0, XCRUN_XCODE_OLD, "Xcode need upgrade, 14160.9"},
        {"old", "6153.13", nullptr, 0, XCRUN_XCODE_OLD, "Xcode need upgrade, 6153.13"},
        {"junk version", "junk", nullptr, 0, XCRUN_XCODE_OLD, "Xcode need upgrade, junk"},
        {"empty version", "", nullptr, 0, XCRUN_XCODE_OLD, "Xcode need upgrade, "},
        {"compiler silent", "22618", "", 0, XCRUN_NOT_READY, "IOS Fail to check xcrun, 0"},
        {"compiler silent, failing", "22618", "", 1, XCRUN_NOT_READY, "IOS Fail to check xcrun, 256"},
        {"compiler complains", "22618", "actool: error: no developer tools", 0, XCRUN_NOT_READY,
         "IOS Fail to check xcrun"},
        {"answer, failing status", "22618", "<?xml version=\"1.0\"?>", 1, XCRUN_READY, nullptr},
    };
    // SetUp and TearDown are called again for each case, so every case gets a new Xcode folder and
    // a clean environment. The folder made by the test's own SetUp is left unused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.version)
            WriteVersion(c.version);
        if (c.xcrunOutput)
            FakeXcrun(c.xcrunOutput, c.xcrunStatus);
        LogCapture log;
        // The version is compared as a number: 14161 is ready, while 14160.9 is below it and old.
        // Text that is not a number, and an empty version, are old too.
        EXPECT_EQ(IOS_CheckXCRun(), c.state);
        // A silent xcrun that exits 1 is logged with 256, the raw wait status (1 shifted left by
        // 8). An xcrun whose output starts like XML is ready even when it exits 1.
        if (c.logged)
            EXPECT_TRUE(log.Contains(c.logged));
        TearDown();
    }
}

TEST_F(XcodeCheck, UnreadableInfoPlistFailsTheCheck)
{
    WriteInfoPlist("this is not a property list");
    LogCapture log;
    // A plist that cannot be parsed gives XCRUN_CHECK_FAILED, which is a separate state from
    // XCRUN_NO_XCODE for a missing plist.
    EXPECT_EQ(IOS_CheckXCRun(), XCRUN_CHECK_FAILED);
    EXPECT_TRUE(log.Contains("IOS Fail to check xcode version"));
}

TEST_F(XcodeCheck, TheInstalledStandInIsReady)
{
    // With the variable unset, IOS_XcodeInfoPlist gives the default location, and the test
    // environment must provide a ready Xcode there.
    wxUnsetEnv("TOMEWRIGHT_XCODE");
    EXPECT_TRUE(FileExists(IOS_XcodeInfoPlist().utf8_string()));
    EXPECT_EQ(IOS_CheckXCRun(), XCRUN_READY);
}

TEST(IOSMacRelease, OnlyDarwinReleasesBelowTenAreOldSystems)
{
    struct Case
    {
        const char* release;
        bool old;
    } cases[] = {
        {"9.8.0", true}, {"9", true}, {"8.11.1", true}, {"10.8.0", false}, {"23.1.0", false},
        {"6.1.0-13-amd64", true}, {"", false}, {"Darwin", false}, {"x9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        // Only a leading number below ten counts as old, whatever follows it: "9" and
        // "6.1.0-13-amd64" are old. A release with no leading digit, such as "", "Darwin" or "x9",
        // is not.
        EXPECT_EQ(IOSMac_IsReleaseOS10_5(c.release), c.old);
    }
    // This machine is not Darwin, whatever its kernel's release number.
#ifndef __APPLE__
    EXPECT_FALSE(IOSMac_IsOS10_5());
#endif
}
