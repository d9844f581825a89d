// tw-test: gui serial timeout=600
// The real program, end to end, for a new app: `tomewright -n <name> <book>`
// on a private display and home with no app of that name, so the new-app
// wizard opens.  It is stepped through as a user would, with the keyboard
// (the defaults of new apps hold the signing choices), the app is published
// by both exporters, and the packages pass their checks.
#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

#include "ProgramFixture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

TEST(NewAppWizardPublish, TheWizardMakesTheAppAndBothExportersPublishIt)
{
    std::string output;
    ASSERT_TRUE(XdotoolInstalled());

    ProgramFixture fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.Prepare("wizard"));
    const std::string& book = fixture.book;
    const std::string& packages = fixture.packages;

    // The settings every new app starts from, as the settings sheet stores them.
    {
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        fixture.ConfigureExports(*defaults, "com.tomewright.newshelf");
        TWAppConfig::SaveDefault(defaults.get());
    }
    ASSERT_NO_FATAL_FAILURE(fixture.InstallProfiles());
    const std::string testIpa = packages + "/New Shelf/IOSTest/New Shelf.ipa";
    const std::string storeIpa = packages + "/New Shelf/AppStore/New Shelf.ipa";
    const std::string apk = packages + "/New Shelf/Android/New Shelf.apk";

    {
        ProgramProcess program({ProgramPath(), "-n", "New Shelf", book});
        const std::string wizard = FindWindow("New App", 90);
        ASSERT_FALSE(wizard.empty()) << "the new-app wizard did not open";
        // Base information, publications, iOS, Android: Next on each page,
        // Finish on the last.
        for (const char* key : {"alt+n", "alt+n", "alt+n", "alt+f"}) {
            PressKeyIn(wizard, key);
            usleep(1500 * 1000);
        }
        const std::string window = FindWindow("Publish App", 60);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open after the wizard";
        PressKeyIn(window, "space");

        ASSERT_EQ(WaitForPublishOutcome(program), "report") << "the export did not finish with the report";
        PressKeyIn(FindWindow("Publish Report", 5), "Return");
        const std::string main = FindWindow("Tomewright", 20);
        ASSERT_FALSE(main.empty());
        WaitForLogLine("Publish report: " + apk);
        program.Quit(main);
    }

    for (const std::string& package : {testIpa, storeIpa, apk})
        EXPECT_TRUE(FileExists(package)) << package;
    EXPECT_EQ(RunProcess({"zipalign", "-c", "4", apk}, &output, 60), 0) << output;
    EXPECT_EQ(RunProcess({"apksigner", "verify", apk}, &output, 120), 0) << output;
    EXPECT_EQ(RunProcess({"aapt", "dump", "badging", apk}, &output, 60), 0) << output;
    EXPECT_NE(output.find("package: name='com.tomewright.newshelf'"), std::string::npos) << output;
    for (const std::string& ipa : {testIpa, storeIpa}) {
        const std::string unpacked = MakeTempDir("ipa");
        ASSERT_EQ(RunProcess({"unzip", "-q", ipa, "-d", unpacked}, &output, 60), 0) << output;
        EXPECT_TRUE(FileExists(unpacked + "/Payload/New Shelf.app/embedded.mobileprovision")) << ipa;
    }

    // The app the wizard made is in the list, with the book, published.
    TWAppManager::Reset();
    ASSERT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    TWApp* app = TWAppManager::Get()->GetAppAtIndex(0);
    EXPECT_EQ(app->name, "New Shelf");
    EXPECT_EQ(app->books.size(), 1u);
    EXPECT_TRUE(app->isPublished);
}

} // namespace
