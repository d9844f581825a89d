// tw-test: gui serial timeout=600
// The real program, end to end: an app in app.xml with a book, then
// `tomewright -n <name> <book>` on a private display and home.  The
// publishing window is driven through the X server as a user would (its
// Publish button has the focus), both exporters run for real, and the
// report lists the Android package and the two iOS packages, which pass
// the packages' own checks.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "IOSTools.h"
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

TEST(CommandLinePublish, BothExportersWriteTheirPackages)
{
    std::string output;
    if (RunProcess({"xdotool", "version"}, &output, 10) != 0)
        GTEST_FAIL() << "xdotool is missing (scripts/packages.txt installs it)";

    SigningFixture signing;
    signing.Activate(); // the program's tools read this keychain
    ResetDocuments();
    const std::string work = MakeTempDir("e2e");
    const std::string book = work + "/SampleBook";
    ASSERT_EQ(RunProcess({"cp", "-r", SourceDir() + "/samples/SampleBook", book}, &output), 0) << output;
    const std::string packages = work + "/packages";
    ASSERT_TRUE(wxFileName::Mkdir(packages));

    TWApp* app = MakeListedApp("Sample Shelf", {book});
    ASSERT_EQ(app->books.size(), 1u);
    TWAppConfig& config = app->config;
    config.outputPath = wxString::FromUTF8(packages);
    config.enableAndroidExport = true;
    config.androidInfo.bundleID = "com.tomewright.sampleshelf";
    config.enableIOSExport = true;
    IOSAppInfo& ios = config.iosInfo;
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
    const std::string adhoc = TWAppConfig::GetAdHocProvisionPath().ToStdString();
    const std::string store = TWAppConfig::GetAppStoreProvisionPath().ToStdString();
    ASSERT_TRUE(wxFileName::Mkdir(adhoc, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(store, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxCopyFile(signing.AdHocProfile(), adhoc + "/Sample AdHoc.mobileprovision"));
    ASSERT_TRUE(wxCopyFile(signing.AppStoreProfile(), store + "/Sample Store.mobileprovision"));
    ASSERT_TRUE(TWAppManager::Get()->Save());
    const std::string testIpa = app->GetIOSTestFile().GetFullPath().ToStdString();
    const std::string storeIpa = app->GetAppStoreFile().GetFullPath().ToStdString();
    const std::string apk = app->GetAndroidFile().GetFullPath().ToStdString();

    {
        Program program({ProgramPath(), "-n", "Sample Shelf", book});
        const std::string window = FindWindow("Publish App", 90);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open";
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
        ASSERT_TRUE(FindWindow("Publish Report", 0).empty());
        // The log target writes its file every 5 seconds.
        std::string log;
        for (int i = 0; i < 100 && log.find("Publish report: " + apk) == std::string::npos; ++i) {
            usleep(200 * 1000);
            log = ReadFile(TWLog::GetLogFile().ToStdString());
        }
        // Quit through the menu's shortcut; without a window manager the
        // key may not reach the menu, and the program is then ended here.
        PressKeyIn(main, "ctrl+q");
        if (!program.Wait(10))
            RunProcess({"xdotool", "key", "--window", main, "ctrl+q"}, nullptr, 10);
        program.Wait(10);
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
