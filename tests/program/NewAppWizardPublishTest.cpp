// tw-test: gui serial timeout=600
// The real program, end to end, for a new app: `tomewright -n <name> <book>`
// on a private display and home with no app of that name, so the new-app
// wizard opens.  It is stepped through as a user would, with the keyboard
// (the defaults of new apps hold the signing choices), the app is published
// by both exporters, and the packages pass their checks.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWLog.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// The program as a child of the test, in the test's own environment.
class Program
{
public:
    explicit Program(const std::vector<std::string>& argv)
    {
        pid = fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Program()
    {
        if (pid > 0 && !Wait(1)) {
            kill(pid, SIGKILL);
            Wait(10);
        }
    }
    // True when the program ended within seconds.
    bool Wait(int seconds)
    {
        for (int i = 0; i < seconds * 10 && pid > 0; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exitStatus = status;
                return true;
            }
            usleep(100 * 1000);
        }
        return pid <= 0;
    }
    bool Running() { return !Wait(0) && pid > 0; }

    pid_t pid = -1;
    int exitStatus = -1;
};

// The id of a visible window of that exact title, waiting up to seconds.
std::string FindWindow(const std::string& title, int seconds)
{
    std::string output;
    for (int i = 0; i < seconds * 2; ++i) {
        if (RunProcess({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &output, 10) == 0 &&
            !output.empty())
            return output.substr(0, output.find('\n'));
        usleep(500 * 1000);
    }
    return "";
}

void PressKeyIn(const std::string& window, const std::string& key)
{
    RunProcess({"xdotool", "windowfocus", window}, nullptr, 10);
    usleep(300 * 1000);
    RunProcess({"xdotool", "key", "--clearmodifiers", key}, nullptr, 10);
}

TEST(NewAppWizardPublish, TheWizardMakesTheAppAndBothExportersPublishIt)
{
    std::string output;
    if (RunProcess({"xdotool", "version"}, &output, 10) != 0)
        GTEST_FAIL() << "xdotool is missing (scripts/packages.txt installs it)";

    SigningFixture signing;
    signing.Activate();
    ResetDocuments();
    const std::string work = MakeTempDir("wizard");
    const std::string book = work + "/SampleBook";
    ASSERT_EQ(RunProcess({"cp", "-r", SourceDir() + "/samples/SampleBook", book}, &output), 0) << output;
    const std::string packages = work + "/packages";
    ASSERT_TRUE(wxFileName::Mkdir(packages));

    // The settings every new app starts from, as the settings sheet stores them.
    {
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        defaults->outputPath = wxString::FromUTF8(packages);
        defaults->enableAndroidExport = true;
        defaults->androidInfo.bundleID = "com.tomewright.newshelf";
        defaults->enableIOSExport = true;
        IOSAppInfo& ios = defaults->iosInfo;
        ios.bundleID = "TWTEAM0001.com.tomewright.test";
        ios.bundleVersion = 1;
        ios.versionString = "0.1";
        ios.appCategory = "Education";
        ios.enableTestOutput = true;
        ios.enableAppStoreOutput = true;
        ios.testProvision = "Sample AdHoc";
        ios.releaseProvision = "Sample Store";
        ios.testCASha1 = wxString::FromUTF8(signing.Distribution().sha1);
        ios.releaseCASha1 = ios.testCASha1;
        TWAppConfig::SaveDefault(defaults.get());
    }
    const std::string adhoc = TWAppConfig::GetAdHocProvisionPath().ToStdString();
    const std::string store = TWAppConfig::GetAppStoreProvisionPath().ToStdString();
    ASSERT_TRUE(wxFileName::Mkdir(adhoc, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(store, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxCopyFile(signing.AdHocProfile(), adhoc + "/Sample AdHoc.mobileprovision"));
    ASSERT_TRUE(wxCopyFile(signing.AppStoreProfile(), store + "/Sample Store.mobileprovision"));
    const std::string testIpa = packages + "/New Shelf/IOSTest/New Shelf.ipa";
    const std::string storeIpa = packages + "/New Shelf/AppStore/New Shelf.ipa";
    const std::string apk = packages + "/New Shelf/Android/New Shelf.apk";

    {
        Program program({ProgramPath(), "-n", "New Shelf", book});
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

        std::string result;
        for (int i = 0; i < 300 && result.empty() && program.Running(); ++i) {
            if (!FindWindow("Publish Report", 1).empty())
                result = "report";
            else if (!FindWindow("Publishing Failed", 0).empty())
                result = "failed";
        }
        ASSERT_EQ(result, "report") << "the export did not finish with the report";
        PressKeyIn(FindWindow("Publish Report", 5), "Return");
        const std::string main = FindWindow("Tomewright", 20);
        ASSERT_FALSE(main.empty());
        std::string log;
        for (int i = 0; i < 100 && log.find("Publish report: " + apk) == std::string::npos; ++i) {
            usleep(200 * 1000);
            log = ReadFile(TWLog::GetLogFile().ToStdString());
        }
        PressKeyIn(main, "ctrl+q");
        if (!program.Wait(10))
            RunProcess({"xdotool", "key", "--window", main, "ctrl+q"}, nullptr, 10);
        program.Wait(10);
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
