/*
 * Runs the built program as a forked child and drives it from outside through xdotool processes
 * started with RunProcess, polling for windows by exact title and for text in the program's log
 * file. ProgramProcess owns the child's pid: Wait reaps the child without blocking and sets pid to
 * -1, and Running, Quit and the destructor all rely on that. ProgramFixture prepares the signing
 * material, a copied sample book and a packages folder. ConfigureExports reads the packages folder
 * that Prepare made, so Prepare has to come first.
 */
#include "ProgramFixture.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "TWAppConfig.h"
#include "TWLog.h"
#include "TestSupport.h"

namespace tw::test {

// In the child, execv does not search PATH, so argv[0] must be a path; if exec fails, the child
// leaves with 127 through _exit. A failed fork leaves pid at -1 in the parent.
ProgramProcess::ProgramProcess(const std::vector<std::string>& argv)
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

// The child gets one second to end on its own, then SIGKILL and up to ten seconds to be reaped.
ProgramProcess::~ProgramProcess()
{
    if (pid > 0 && !Wait(1)) {
        kill(pid, SIGKILL);
        Wait(10);
    }
}

// Polls waitpid every 100 ms: seconds 1 allows up to 11 looks and seconds 0 exactly one. Once the
// child is reaped, pid is -1 and exitStatus holds the raw wait status, so later calls skip the
// loop and return true.
bool ProgramProcess::Wait(int seconds)
{
    // Looked at once at least: Wait(0) (Running) asks whether it has ended.
    for (int i = 0; pid > 0; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            exitStatus = status;
            return true;
        }
        if (i >= seconds * 10)
            break;
        usleep(100 * 1000);
    }
    return pid <= 0;
}

bool ProgramProcess::Running()
{
    // After Wait(0), pid stays positive only while the child has not been reaped.
    return !Wait(0) && pid > 0;
}

void ProgramProcess::Quit(const std::string& mainWindow)
{
    PressKeyIn(mainWindow, "ctrl+q");
    if (!Wait(10))
        RunProcess({"xdotool", "key", "--window", mainWindow, "ctrl+q"}, nullptr, 10);
    Wait(10);
}

::testing::AssertionResult XdotoolInstalled()
{
    std::string output;
    // Any nonzero exit status from "xdotool version" counts as missing.
    if (RunProcess({"xdotool", "version"}, &output, 10) != 0)
        return ::testing::AssertionFailure() << "xdotool is missing (scripts/packages.txt installs it)";
    return ::testing::AssertionSuccess();
}

std::string FindWindow(const std::string& title, int seconds)
{
    // Looked for at once, then every half second until the time is up: a
    // wait of 0 is one look.
    std::string output;
    // The anchors make the whole title match, and only the first of several ids is returned.
    // Seconds 0 gives one look and seconds 90 up to 180 looks.
    for (int i = 0;; ++i) {
        if (RunProcess({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &output, 10) == 0 &&
            !output.empty())
            return output.substr(0, output.find('\n'));
        if (i + 1 >= seconds * 2)
            return "";
        usleep(500 * 1000);
    }
}

bool WaitUntilGone(const std::string& title, int seconds)
{
    for (int i = 0;; ++i) {
        // Each look is a single FindWindow with no wait of its own, at the same half-second pace
        // and count.
        if (FindWindow(title, 0).empty())
            return true;
        if (i + 1 >= seconds * 2)
            return false;
        usleep(500 * 1000);
    }
}

void PressKeyIn(const std::string& window, const std::string& key)
{
    // The 300 ms pause gives the focus time to arrive before the key; --clearmodifiers releases
    // modifiers that are held at that moment.
    RunProcess({"xdotool", "windowfocus", window}, nullptr, 10);
    usleep(300 * 1000);
    RunProcess({"xdotool", "key", "--clearmodifiers", key}, nullptr, 10);
}

void ClickIn(const std::string& window, int x, int y)
{
    // x and y are relative to the window, and button 1 is clicked at that spot.
    RunProcess({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"},
               nullptr, 10);
    usleep(300 * 1000);
}

void TypeIn(const std::string& window, const std::string& text)
{
    RunProcess({"xdotool", "windowfocus", window}, nullptr, 10);
    usleep(300 * 1000);
    // 20 ms between characters, with 30 s allowed so that long text can finish.
    RunProcess({"xdotool", "type", "--clearmodifiers", "--delay", "20", text}, nullptr, 30);
}

std::string WaitForPublishOutcome(ProgramProcess& program)
{
    std::string result;
    // Each round spends up to about a second looking for the report window and one look for the
    // failure window, so 300 rounds come to roughly five minutes. The loop stops early when the
    // program exits, and the report window is checked first.
    for (int i = 0; i < 300 && result.empty() && program.Running(); ++i) {
        if (!FindWindow("Publish Report", 1).empty())
            result = "report";
        else if (!FindWindow("Publishing Failed", 0).empty())
            result = "failed";
    }
    return result;
}

bool WaitForLogLine(const std::string& text)
{
    // The log target writes its file every 5 seconds.
    std::string log;
    // The whole file is read every 200 ms, up to 100 times; the first read comes after the first
    // sleep.
    for (int i = 0; i < 100 && log.find(text) == std::string::npos; ++i) {
        usleep(200 * 1000);
        log = ReadFile(TWLog::GetLogFile().ToStdString());
    }
    return log.find(text) != std::string::npos;
}

// A failing ASSERT returns from this method at once, leaving book or packages unset; a failed copy
// reports cp's output.
void ProgramFixture::Prepare(const std::string& hint)
{
    signing.Activate();
    ResetDocuments();
    const std::string work = MakeTempDir(hint);
    book = work + "/SampleBook";
    std::string output;
    ASSERT_EQ(RunProcess({"cp", "-r", SourceDir() + "/samples/SampleBook", book}, &output), 0) << output;
    packages = work + "/packages";
    ASSERT_TRUE(wxFileName::Mkdir(packages));
}

// The release hash is copied from the test one, so both package kinds sign with the distribution
// identity; the profile names match the files InstallProfiles writes, and the iOS bundle id
// carries the team id the profiles use.
void ProgramFixture::ConfigureExports(TWAppConfig& config, const std::string& androidBundleID) const
{
    config.outputPath = wxString::FromUTF8(packages);
    config.enableAndroidExport = true;
    config.androidInfo.bundleID = wxString::FromUTF8(androidBundleID);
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
}

// Missing parent folders are created; the signed profiles from SigningFixture are copied under the
// names ConfigureExports refers to.
void ProgramFixture::InstallProfiles() const
{
    const std::string adhoc = TWAppConfig::GetAdHocProvisionPath().ToStdString();
    const std::string store = TWAppConfig::GetAppStoreProvisionPath().ToStdString();
    ASSERT_TRUE(wxFileName::Mkdir(adhoc, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(store, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxCopyFile(signing.AdHocProfile(), adhoc + "/Sample AdHoc.mobileprovision"));
    ASSERT_TRUE(wxCopyFile(signing.AppStoreProfile(), store + "/Sample Store.mobileprovision"));
}

} // namespace tw::test
