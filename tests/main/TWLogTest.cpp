// The log file target: line format, the size reset at start, the rewrite,
// records of worker threads and masked secrets.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ShellCommand.h"
#include "TWConfig.h"
#include "TWLog.h"
#include "TestSupport.h"

namespace {

using tw::test::MakeTempDir;
using tw::test::ReadFile;
using tw::test::WriteFile;

// Gives a fixed moment, passed to TWLog as its clock, so the stamp of every line is known in
// advance.
wxDateTime FixedTime()
{
    return wxDateTime(5, wxDateTime::Mar, 2024, 14, 7, 9);
}

// Makes a log the active target for one test and puts the former back.
class ActiveLog
{
public:
    // SetActiveTarget returns the former target, which is kept in previous.
    explicit ActiveLog(TWLog* log) : log(log), previous(wxLog::SetActiveTarget(log)) {}
    ~ActiveLog()
    {
        // The former target is restored before the log is deleted, so the active target never
        // points at a deleted log. The delete also runs the log's final write.
        wxLog::SetActiveTarget(previous);
        delete log;
    }
    TWLog* operator->() const { return log; }

private:
    TWLog* log;
    wxLog* previous;
};

std::string LogPath(const std::string& folder)
{
    return folder + "/Tomewright.log";
}

TEST(TWLogTest, LineFormatByLevel)
{
    const wxDateTime when = FixedTime();
    // Only errors get the TWError tag. Warnings, messages, info and fatal errors all get the bare
    // text after the stamp.
    EXPECT_EQ(TWLog::FormatLine(when, wxLOG_Error, "x"), "2024-03-05 14:07:09 - TWError x");
    EXPECT_EQ(TWLog::FormatLine(when, wxLOG_Warning, "x"), "2024-03-05 14:07:09 - x");
    EXPECT_EQ(TWLog::FormatLine(when, wxLOG_Message, "x"), "2024-03-05 14:07:09 - x");
    EXPECT_EQ(TWLog::FormatLine(when, wxLOG_Info, "x"), "2024-03-05 14:07:09 - x");
    EXPECT_EQ(TWLog::FormatLine(when, wxLOG_FatalError, "x"), "2024-03-05 14:07:09 - x");
    // A format character in a message is text, not a format.
    EXPECT_EQ(TWLog::FormatLine(when, wxLOG_Error, "100%s %d"),
              "2024-03-05 14:07:09 - TWError 100%s %d");
}

TEST(TWLogTest, RecordsBecomeLinesOfTheFileAtTheRewrite)
{
    const std::string folder = MakeTempDir("log");
    const std::string path = LogPath(folder);
    {
        // The path is handed over as UTF-8, and the log's stamps come from FixedTime.
        ActiveLog log(new TWLog(wxString::FromUTF8(path), FixedTime, false));
        // Created empty at once; nothing is written before the rewrite.
        EXPECT_TRUE(tw::test::FileExists(path));
        wxLogError("disk %s is full", "D");
        wxLogWarning("careful");
        wxLogMessage("two\nlines");
        EXPECT_EQ(ReadFile(path), "");
        // The count is of records, so the message with an embedded newline is one line.
        ASSERT_EQ(log->GetLineCount(), 3u);
        // The timer's tick is an event that reaches the log's handler.
        wxTimer timer;
        // The tick event is sent straight to the log, so the rewrite happens at once instead of
        // after a real interval.
        wxTimerEvent tick(timer);
        log->ProcessEvent(tick);
        EXPECT_EQ(ReadFile(path), "2024-03-05 14:07:09 - TWError disk D is full\n"
                                  "2024-03-05 14:07:09 - careful\n"
                                  "2024-03-05 14:07:09 - two\nlines\n");
        // "last" is recorded after the rewrite, so only the destructor's write can put it in the
        // file.
        wxLogMessage("last");
    }
    // The destructor writes once more.
    EXPECT_NE(ReadFile(path).find("14:07:09 - last\n"), std::string::npos);
}

TEST(TWLogTest, ExistingLinesKeepTheirLineEndings)
{
    const std::string folder = MakeTempDir("log");
    const std::string path = LogPath(folder);
    // The old file mixes a CRLF end, an LF end and a last line with no end.
    ASSERT_TRUE(WriteFile(path, "old one\r\nold two\nno end"));
    {
        ActiveLog log(new TWLog(wxString::FromUTF8(path), FixedTime, false));
        EXPECT_EQ(log->GetLineCount(), 3u);
        wxLogMessage("new");
    }
    // "new" follows "no end" directly: the old bytes are kept exactly, and no line end is added
    // between them.
    EXPECT_EQ(ReadFile(path), "old one\r\nold two\nno end2024-03-05 14:07:09 - new\n");
}

TEST(TWLogTest, TenMebibytesAtStartEmptyTheFile)
{
    struct Case
    {
        size_t size;
        bool emptied;
        bool sparse = false; // of zeros that take no room: emptied unread
    };
    // The limit is exactly 10485760 bytes. A file one byte shorter is kept, and one byte longer is
    // emptied. A sparse file of 64 << 30 bytes must be emptied without being read.
    for (const Case c : {Case{10485760, true}, Case{10485759, false}, Case{10485761, true},
                         Case{size_t(64) << 30, true, true}}) {
        SCOPED_TRACE(c.size);
        const std::string folder = MakeTempDir("log");
        const std::string path = LogPath(folder);
        if (c.sparse) {
            ASSERT_TRUE(tw::test::MakeSparseFile(path, static_cast<long long>(c.size)));
        } else {
            // A line end falls every 100 bytes, so the 10485759-byte file holds 104857 line ends,
            // above the 100000 lines the kept case expects.
            std::string bytes(c.size, 'a');
            for (size_t i = 99; i < bytes.size(); i += 100)
                bytes[i] = '\n';
            ASSERT_TRUE(WriteFile(path, bytes));
        }
        {
            // This log is never the active target; the test feeds it through SaveLog directly.
            TWLog log(wxString::FromUTF8(path), FixedTime, false);
            if (c.emptied) {
                EXPECT_EQ(log.GetLineCount(), 0u);
                EXPECT_EQ(ReadFile(path), ""); // emptied on disk at once
            } else {
                EXPECT_GT(log.GetLineCount(), 100000u);
            }
            log.SaveLog(wxLOG_Message, "after");
        }
        const std::string after = ReadFile(path);
        if (c.emptied)
            EXPECT_EQ(after, "2024-03-05 14:07:09 - after\n");
        else
            EXPECT_EQ(after.size(), c.size + std::string("2024-03-05 14:07:09 - after\n").size());
    }
}

TEST(TWLogTest, TheProgramsLogCreatesItsFolders)
{
    const wxString doc = TWConfig::GetDocumentPath();
    // The Log folder must not exist beforehand, so the log itself has to create it.
    ASSERT_FALSE(wxFileName::DirExists(doc + "/Log"));
    const wxString expected = doc + "/Log/Tomewright.log";
    EXPECT_EQ(TWLog::GetLogFile(), expected);
    {
        // The default log uses the program's log file, and both the folder and an empty file exist
        // as soon as it is made.
        TWLog log;
        EXPECT_TRUE(wxFileName::FileExists(expected));
        EXPECT_EQ(ReadFile(expected.utf8_string()), "");
        log.SaveLog(wxLOG_Message, "App Startup");
    }
    const std::string text = ReadFile(expected.utf8_string());
    EXPECT_NE(text.find(" - App Startup\n"), std::string::npos) << text;
    // The stamp here is the real time, so only the length is checked. Every stamp has the same
    // length as "YYYY-MM-DD HH:MM:SS".
    EXPECT_EQ(text.size(), std::string("YYYY-MM-DD HH:MM:SS - App Startup\n").size());
}

TEST(TWLogTest, RecordsOfWorkerThreadsArriveInOrder)
{
    const std::string folder = MakeTempDir("log");
    const std::string path = LogPath(folder);
    {
        ActiveLog log(new TWLog(wxString::FromUTF8(path), FixedTime, false));
        std::vector<std::thread> workers;
        // Four workers log 50 lines each, 200 in all.
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    wxLogMessage("worker %d line %d", t, i);
            });
        for (std::thread& w : workers)
            w.join();
        // The toolkit hands them over on the GUI thread.
        wxLog::FlushActive();
        ASSERT_EQ(log->GetLineCount(), 200u);
        std::vector<int> next(4, 0);
        for (size_t i = 0; i < log->GetLineCount(); ++i) {
            int t = -1, n = -1;
            const std::string line = log->GetLine(i).utf8_string();
            ASSERT_EQ(sscanf(line.c_str(), "2024-03-05 14:07:09 - worker %d line %d", &t, &n), 2)
                << line;
            EXPECT_EQ(n, next[t]++) << "out of order: " << line;
        }
    }
    // After the destructor's write, the last line of the last worker is in the file.
    EXPECT_NE(ReadFile(path).find("worker 3 line 49"), std::string::npos);
}

TEST(TWLogTest, RegisteredSecretsAreMasked)
{
    const std::string folder = MakeTempDir("log");
    const std::string path = LogPath(folder);
    // The secret is registered before the log exists. Both the formatted argument and the error
    // text must come out without it, while the surrounding words stay.
    ShellCommand::AddSecret("hunter2-log-secret");
    {
        ActiveLog log(new TWLog(wxString::FromUTF8(path), FixedTime, false));
        wxLogMessage("keytool -storepass %s", "hunter2-log-secret");
        wxLogError("%s", "failed with hunter2-log-secret");
    }
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find("hunter2-log-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("keytool -storepass "), std::string::npos) << text;
    EXPECT_NE(text.find("TWError failed with "), std::string::npos) << text;
}

TEST(TWLogTest, AFailedRewriteIsRetriedWithTheWholeText)
{
    const std::string folder = MakeTempDir("log");
    const std::string sub = folder + "/gone";
    // The log sits in a subfolder, so removing that subfolder makes the write fail.
    const std::string path = LogPath(sub);
    ASSERT_TRUE(wxFileName::Mkdir(sub, 0700));
    {
        TWLog log(wxString::FromUTF8(path), FixedTime, false);
        log.SaveLog(wxLOG_Message, "first");
        // The folder disappears: the write fails, nothing is lost in memory.
        ASSERT_TRUE(wxFileName::Rmdir(sub, wxPATH_RMDIR_RECURSIVE));
        {
            // wxLogNull keeps any logging caused by the failed write out of the log while it is in
            // scope.
            wxLogNull quiet;
            EXPECT_FALSE(log.Rewrite());
        }
        ASSERT_TRUE(wxFileName::Mkdir(sub, 0700));
        log.SaveLog(wxLOG_Message, "second");
        // This rewrite writes both lines, because "first" stayed in memory after the failed write.
        EXPECT_TRUE(log.Rewrite());
    }
    EXPECT_EQ(ReadFile(path), "2024-03-05 14:07:09 - first\n2024-03-05 14:07:09 - second\n");
}

// A user silences the log with a link to /dev/null (here a device node of
// the same kind in the test's folder): the device stays a device, and so
// does any other entry no save may replace.  The lines stay in memory;
// standard error says once that the log is not written.
TEST(TWLogTest, ALogThatLeadsToAnythingButAFileIsLeftAsItIs)
{
    struct Row
    {
        const char* what;
        std::function<bool(const std::string& folder, const std::string& path)> make;
        // why is the reason the log must give on standard error for this row.
        const char* why;
    };
    const std::vector<Row> rows = {
        {"a link to a character device",
         [](const std::string& folder, const std::string& path) {
             // A character device node named null is made in the folder and the log path is linked
             // to it. Making a device node usually needs privileges, so this row may be skipped.
             return ::mknod((folder + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    ::symlink("null", path.c_str()) == 0;
         },
         "it is a symbolic link to a device"},
        {"a FIFO",
         [](const std::string&, const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         "it is a FIFO"},
        {"a link into a folder that is not mounted",
         [](const std::string&, const std::string& path) {
             // The relative target lies in a sync folder that does not exist, so the link leads
             // nowhere. The log must not create that folder.
             return ::symlink("sync/Tomewright.log", path.c_str()) == 0;
         },
         "it is a symbolic link that leads nowhere"},
    };
    std::string notMade;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = MakeTempDir("log");
        const std::string path = LogPath(folder);
        // A row that cannot be made here is noted, and the other rows still run.
        if (!row.make(folder, path)) {
            notMade += std::string(row.what) + ". ";
            continue;
        }
        struct stat before;
        // lstat describes the entry itself rather than what it leads to, so the inode and type
        // compare the link or the FIFO.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // Standard error, for the one line the log writes there.
        const std::string errors = folder + "/stderr";
        // Standard error is flushed and then descriptor 2 is pointed at a file, with the original
        // kept by dup for restoring. O_CLOEXEC keeps the capture descriptor out of child
        // processes.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int capture = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(capture, 0);
        ::dup2(capture, 2);
        ::close(capture);
        {
            TWLog log(wxString::FromUTF8(path), FixedTime, false);
            log.SaveLog(wxLOG_Message, "kept in memory");
            // The rewrite reports success although nothing is written, and the line stays in
            // memory.
            EXPECT_TRUE(log.Rewrite());
            EXPECT_EQ(log.GetLine(log.GetLineCount() - 1), "2024-03-05 14:07:09 - kept in memory");
        }
        // Flushing before restoring makes buffered text land in the capture file.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        struct stat after;
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // An unchanged inode shows that no save replaced the entry with a new file.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the entry was replaced";
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        struct stat device;
        // Only the device row makes folder/null.
        if (::lstat((folder + "/null").c_str(), &device) == 0)
            EXPECT_TRUE(S_ISCHR(device.st_mode)) << "the device became a file";
        EXPECT_FALSE(wxFileName::DirExists(wxString::FromUTF8(folder + "/sync")));
        const std::string told = ReadFile(errors);
        // The message must appear exactly once, even though both the rewrite and the destructor
        // try to write.
        EXPECT_EQ(told, "The log " + path + " is not written: " + row.why + "\n");
    }
    if (!notMade.empty())
        GTEST_SKIP() << "every other row ran; cannot be made here: " << notMade;
}

TEST(TWLogTest, ToolOutputBecomesOneLinePerLineWithoutEmptyOnes)
{
    const std::string folder = MakeTempDir("log");
    const std::string path = LogPath(folder);
    {
        ActiveLog log(new TWLog(wxString::FromUTF8(path), FixedTime, false));
        // Standard output gives one, two, an empty line and three without a final end. Standard
        // error gives oops with a CRLF end.
        ShellCommand::RunCommand("/bin/sh", {"-c", "printf 'one\\ntwo\\n\\nthree'; printf 'oops\\r\\n' >&2"});
        // FlushActive hands over any records still queued before the log is destroyed.
        wxLog::FlushActive();
    }
    const std::string text = ReadFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the file ends with a line end";
    std::vector<std::string> tool;
    for (const std::string& l : tw::test::SplitLines(text)) {
        EXPECT_NE(l, "") << text;
        EXPECT_EQ(l.find('\r'), std::string::npos) << text;
        // Tool lines are the stamped lines that do not mention MacShellCommand. substr(22) drops
        // the 19-character stamp and the 3-character " - ".
        if (l.rfind("2024-03-05 14:07:09 - ", 0) == 0 && l.find("MacShellCommand") == std::string::npos)
            tool.push_back(l.substr(22));
    }
    // The two streams are read side by side: their records may interleave.
    std::sort(tool.begin(), tool.end());
    // The empty line is dropped, the carriage return is stripped, and standard-error lines carry
    // the prefix "stderr: ".
    EXPECT_EQ(tool, (std::vector<std::string>{"one", "stderr: oops", "three", "two"})) << text;
}

} // namespace
