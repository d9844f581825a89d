// tw-test: gui serial timeout=600
// The real program, end to end: an app in app.xml with a book, then
// `tomewright -n <name> <book>` on a private display and home.  The
// publishing window is driven through the X server as a user would (its
// Publish button has the focus), both exporters run for real, and the
// report lists the Android package and the two iOS packages, which pass
// the packages' own checks.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "IOSTools.h"
#include "ProgramFixture.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWLog.h"
#include "TWWorkFolder.h"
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

// The bytes of the files below folder named like the book's video pages.
off_t VideoBytesBelow(const std::string& folder)
{
    off_t bytes = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st;
        if (it->path().extension() == ".mp4" && ::lstat(it->path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            bytes += st.st_size;
    }
    return bytes;
}

TEST(CommandLinePublish, TheSystemsRequestToCloseEndsTheCopyOfALargeBook)
{
    // A book of 9 GiB of video (sparse, so the test fills no disk; it
    // copies as real zeros).  SIGTERM while the Android exporter copies it
    // into the app: the program ends long before the copy could be done,
    // the work folder goes and no package is left.
    ASSERT_TRUE(XdotoolInstalled());
    ProgramFixture fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.Prepare("term"));
    constexpr off_t kPage = off_t(3) << 30;
    constexpr int kPages = 3;
    for (int i = 1; i <= kPages; ++i) {
        const std::string page = fixture.book + "/content/video" + std::to_string(i) + ".mp4";
        const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kPage), 0);
        ::close(fd);
    }
    TWApp* app = MakeListedApp("Video Shelf", {fixture.book});
    ASSERT_EQ(app->books.size(), 1u);
    fixture.ConfigureExports(app->config, "com.tomewright.videoshelf");
    app->config.enableIOSExport = false;
    ASSERT_TRUE(TWAppManager::Get()->Save());
    const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();

    off_t copied = 0;
    {
        ProgramProcess program({ProgramPath(), "-n", "Video Shelf", fixture.book});
        const std::string window = FindWindow("Publish App", 90);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open";
        PressKeyIn(window, "space");
        // Asked to close once the copy of the book is under way.
        for (int i = 0; i < 1800 && VideoBytesBelow(output) == 0 && program.Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GT(VideoBytesBelow(output), 0) << "the copy of the book did not begin";
        ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
        // Far more than closing takes on a loaded machine, and far less
        // than the copy of 9 GiB; the copy is watched meanwhile.
        for (int i = 0; i < 600 && program.Running(); ++i) {
            copied = std::max(copied, VideoBytesBelow(output));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(program.Running()) << "the program went on after the request to close";
    }
    EXPECT_LT(copied, kPage * kPages / 2) << "the copy went on after the request to close";
    std::error_code error;
    EXPECT_TRUE(!std::filesystem::exists(output, error) || std::filesystem::is_empty(output, error))
        << "the work folder is left";
    EXPECT_FALSE(FileExists(app->GetAndroidFile().GetFullPath().utf8_string())) << "a package is left";
    EXPECT_TRUE(std::filesystem::is_empty(fixture.packages, error) ||
                !std::filesystem::exists(fixture.packages + "/Video Shelf/Android", error));
}

// The folders below folder, links not followed.
int FoldersBelow(const std::string& folder)
{
    int folders = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        folders += it->is_directory(error) && !it->is_symlink(error);
    return folders;
}

TEST(CommandLinePublish, AStopDuringTheCopyOfABookOfManyFoldersEndsAtOnce)
{
    // A book of 30,000 empty folders.  Stopped while the Android exporter
    // copies it, the run's work folder went at a few hundred folders a
    // second, and the program's end, or the window's, waited for all of
    // it while further signals were ignored.  The end does not wait for
    // that removal: what is left stays marked, and a later run removes it.
    enum class Stop { Signal, SignalTwice, CloseTheWindow };
    const struct
    {
        const char* what;
        Stop stop;
        int signal;
    } rows[] = {
        {"SIGTERM", Stop::Signal, SIGTERM},
        {"SIGHUP", Stop::Signal, SIGHUP},
        {"SIGTERM and Ctrl+C together: it ends at once by a signal", Stop::SignalTwice, SIGINT},
        {"the window's Close, answered Yes", Stop::CloseTheWindow, 0},
    };
    constexpr int kFolders = 30000;
    ASSERT_TRUE(XdotoolInstalled());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramFixture fixture;
        ASSERT_NO_FATAL_FAILURE(fixture.Prepare("folders"));
        const std::string many = fixture.book + "/content/many";
        ASSERT_EQ(::mkdir(many.c_str(), 0700), 0);
        for (int i = 0; i < kFolders; ++i)
            ASSERT_EQ(::mkdir((many + "/d" + std::to_string(i)).c_str(), 0700), 0);
        TWApp* app = MakeListedApp("Folder Shelf", {fixture.book});
        ASSERT_EQ(app->books.size(), 1u);
        fixture.ConfigureExports(app->config, "com.tomewright.foldershelf");
        app->config.enableIOSExport = false;
        ASSERT_TRUE(TWAppManager::Get()->Save());
        const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();
        const std::string log = TWLog::GetLogFile().utf8_string();
        ::unlink(log.c_str());

        ProgramProcess program({ProgramPath(), "-n", "Folder Shelf", fixture.book});
        const std::string window = FindWindow("Publish App", 90);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open";
        PressKeyIn(window, "space");
        // Stopped once a good part of the book is copied.
        for (int i = 0; i < 3000 && FoldersBelow(output) < kFolders / 4 && program.Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GE(FoldersBelow(output), kFolders / 4) << "the copy of the book did not get under way";
        const pid_t pid = program.pid;
        std::string question;
        if (row.stop == Stop::CloseTheWindow) {
            // The question is the window of the program's title that was
            // not there before.
            auto titled = [] {
                std::string ids;
                RunProcess({"xdotool", "search", "--onlyvisible", "--name", "^Tomewright$"}, &ids, 10);
                return SplitLines(ids);
            };
            const std::vector<std::string> before = titled();
            PressKeyIn(window, "Escape");
            for (int i = 0; i < 240 && question.empty(); ++i) {
                for (const std::string& id : titled())
                    if (!id.empty() && std::find(before.begin(), before.end(), id) == before.end())
                        question = id;
                if (question.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            ASSERT_FALSE(question.empty()) << "Close asked nothing";
        }
        const auto stopping = std::chrono::steady_clock::now();
        if (row.stop == Stop::CloseTheWindow) {
            // The focus starts on No, the first button; Yes is the next.
            PressKeyIn(question, "Tab");
            PressKeyIn(question, "Return");
            // The window is hidden before its export is stopped: the main
            // window answers Quit only once the stop is done.
            EXPECT_TRUE(WaitUntilGone("Publish App", 60)) << "the window did not close";
            const std::string main = FindWindow("Tomewright", 20);
            ASSERT_FALSE(main.empty()) << "the main window is gone";
            program.Quit(main);
            EXPECT_FALSE(program.Running()) << "Quit did not end the program";
        } else {
            ASSERT_EQ(::kill(pid, row.stop == Stop::SignalTwice ? SIGTERM : row.signal), 0);
            // The second at once, long before any end could be done.
            if (row.stop == Stop::SignalTwice)
                ASSERT_EQ(::kill(pid, row.signal), 0);
            EXPECT_TRUE(program.Wait(60)) << "the program went on after the request to close";
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
        // Far more than a stop takes on a loaded machine; far less than
        // the removal of the copied folders took.
        EXPECT_LT(seconds, 10.0) << "the end waited for the removal of the work folder";
        if (row.stop == Stop::SignalTwice) {
            // Both are pending together, and either may be taken first.
            EXPECT_TRUE(WIFSIGNALED(program.exitStatus) &&
                        (WTERMSIG(program.exitStatus) == row.signal || WTERMSIG(program.exitStatus) == SIGTERM))
                << "status " << program.exitStatus;
        } else {
            EXPECT_TRUE(WIFEXITED(program.exitStatus) && WEXITSTATUS(program.exitStatus) == 0)
                << "status " << program.exitStatus;
            EXPECT_NE(ReadFile(log).find("AppExport stopped"), std::string::npos) << ReadFile(log);
        }
        EXPECT_FALSE(FileExists(app->GetAndroidFile().GetFullPath().utf8_string())) << "a package is left";
        // What the stopped run left is the program's, and a later job
        // removes it.
        std::thread([] {
            TWWorkFolder later(TWJob::Export);
            EXPECT_TRUE(later.IsOk()) << later.Why();
        }).join();
        std::error_code error;
        EXPECT_TRUE(!std::filesystem::exists(output, error) || std::filesystem::is_empty(output, error))
            << "the work folder is left";
    }
}

} // namespace
