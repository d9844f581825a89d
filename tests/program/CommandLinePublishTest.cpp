// tw-test: gui serial timeout=600
// The real program, end to end: an app in app.xml with a book, then
// `tomewright -n <name> <book>` on a private display and home.  The
// publishing window is driven through the X server as a user would (its
// Publish button has the focus), both exporters run for real, and the
// report lists the Android package and the two iOS packages, which pass
// the packages' own checks.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include "DocumentFixture.h"
#include "IOSTools.h"
#include "ProgramFixture.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWLog.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

TEST(CommandLinePublish, BothExportersWriteTheirPackages)
{
    std::string output;
    ASSERT_TRUE(XdotoolInstalled());

    ProgramFixture fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.Prepare("e2e"));
    const SigningFixture& signing = fixture.signing;
    const std::string& book = fixture.book;

    TWApp* app = MakeListedApp("Sample Shelf", {book});
    ASSERT_EQ(app->books.size(), 1u);
    fixture.ConfigureExports(app->config, "com.tomewright.sampleshelf");
    ASSERT_NO_FATAL_FAILURE(fixture.InstallProfiles());
    ASSERT_TRUE(TWAppManager::Get()->Save());
    const std::string testIpa = app->GetIOSTestFile().GetFullPath().ToStdString();
    const std::string storeIpa = app->GetAppStoreFile().GetFullPath().ToStdString();
    const std::string apk = app->GetAndroidFile().GetFullPath().ToStdString();

    {
        ProgramProcess program({ProgramPath(), "-n", "Sample Shelf", book});
        const std::string window = FindWindow("Publish App", 90);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open";
        PressKeyIn(window, "space");

        ASSERT_EQ(WaitForPublishOutcome(program), "report") << "the export did not finish with the report";
        PressKeyIn(FindWindow("Publish Report", 5), "Return");
        const std::string main = FindWindow("Tomewright", 20);
        ASSERT_FALSE(main.empty());
        ASSERT_TRUE(WaitUntilGone("Publish Report", 10)) << "Return did not close the report";
        WaitForLogLine("Publish report: " + apk);
        program.Quit(main);
    }

    // The report named the three packages.
    const std::string log = ReadFile(TWLog::GetLogFile().ToStdString());
    for (const std::string& package : {testIpa, storeIpa, apk}) {
        EXPECT_NE(log.find("Publish report: " + package), std::string::npos) << package;
        EXPECT_TRUE(FileExists(package)) << package;
    }

    // The Android package is aligned and signed.
    EXPECT_EQ(RunProcess({"zipalign", "-c", "4", apk}, &output, 60), 0) << output;
    EXPECT_EQ(RunProcess({"apksigner", "verify", apk}, &output, 120), 0) << output;
    EXPECT_EQ(RunProcess({"aapt", "dump", "badging", apk}, &output, 60), 0) << output;
    EXPECT_NE(output.find("package: name='com.tomewright.sampleshelf'"), std::string::npos) << output;

    // Both iOS packages carry their profile and a signature that verifies.
    for (const auto& [ipa, profile] :
         {std::pair{testIpa, signing.AdHocProfile()}, std::pair{storeIpa, signing.AppStoreProfile()}}) {
        const std::string unpacked = MakeTempDir("ipa");
        ASSERT_EQ(RunProcess({"unzip", "-q", ipa, "-d", unpacked}, &output, 60), 0) << output;
        const std::string bundle = unpacked + "/Payload/Sample Shelf.app";
        EXPECT_EQ(ReadFile(bundle + "/embedded.mobileprovision"), ReadFile(profile)) << ipa;
        EXPECT_EQ(RunProcess({IOS_ToolPath("codesign").ToStdString(), "--verify", bundle}, &output, 60), 0)
            << ipa << ": " << output;
    }

    // Published, and stored so.
    TWAppManager::Reset();
    ASSERT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_TRUE(TWAppManager::Get()->GetAppAtIndex(0)->isPublished);
}

} // namespace
