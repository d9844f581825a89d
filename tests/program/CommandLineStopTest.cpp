// tw-test: gui timeout=600
// The real program stopped in the middle of a large copy: an app in
// app.xml whose book holds many empty folders, `tomewright -n <name>
// <book>` on a private display and home, Publish pressed through the X
// server, then a signal or the window's Close while the Android exporter
// copies the book.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "ProgramFixture.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWLog.h"
#include "TWWorkFolder.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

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

TEST(CommandLineStop, AStopDuringTheCopyOfABookOfManyFoldersEndsAtOnce)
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
