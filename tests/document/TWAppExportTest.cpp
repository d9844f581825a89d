// The export framework with exporters of the test's own: the run's
// percentages, failure and completion reports, stop requests, and the
// temporary output folder.  No display, no external tool.
//
// This program replaces the C library's flock with one that can put
// another folder at a work folder's name just as the clean-up takes that
// folder's lock (SwapAtLock): a folder renamed there between the judging
// and the removal, at its worst moment.
#include <gtest/gtest.h>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "LogCapture.h"
#include "ShellCommand.h"
#include "TWAndroidAppExport.h"
#include "TWApp.h"
#include "TWAppExport.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWIOSAppExport.h"
#include "TWStop.h"
#include "TWWorkFolder.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

namespace {

using namespace std::chrono_literals;

// The folder whose lock is to be the moment of the swap, and what the swap
// does: the folder moves to away, and replacement takes its name.
struct LockSwap
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string name, away, replacement;
    bool armed = false;
};
std::mutex g_lockSwapMutex;
LockSwap g_lockSwap;

// At the next try for the lock of the folder at name (LOCK_NB: the
// clean-up's, not a job's own), the folder is moved to away and
// replacement renamed to name.
void SwapAtLock(const std::string& name, const std::string& away, const std::string& replacement)
{
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    std::lock_guard<std::mutex> held(g_lockSwapMutex);
    g_lockSwap = {st.st_dev, st.st_ino, name, away, replacement, true};
}

// True when the armed swap has happened.
bool LockSwapped()
{
    std::lock_guard<std::mutex> held(g_lockSwapMutex);
    return !g_lockSwap.armed;
}

} // namespace

extern "C" int SwappingFlock(int fd, int operation) __asm__("flock");

extern "C" int SwappingFlock(int fd, int operation)
{
    {
        std::lock_guard<std::mutex> held(g_lockSwapMutex);
        struct stat st;
        if (g_lockSwap.armed && (operation & LOCK_NB) && ::fstat(fd, &st) == 0 &&
            st.st_dev == g_lockSwap.device && st.st_ino == g_lockSwap.inode) {
            g_lockSwap.armed = false;
            ::rename(g_lockSwap.name.c_str(), g_lockSwap.away.c_str());
            ::rename(g_lockSwap.replacement.c_str(), g_lockSwap.name.c_str());
        }
    }
    using Flock = int (*)(int, int);
    static const Flock real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace {

// What the window would see, in order, from the export thread.
struct Report
{
    enum Kind { Update, Error, Finish } kind;
    long value = 0;
    std::string message;
    TWAppExport* exporter = nullptr;
};

class RecordingHandler : public TWAppExportHandler
{
public:
    void OnExportUpdate(TWAppExport* exporter, long value, const wxString& message) override
    {
        Add({Report::Update, value, message.utf8_string(), exporter});
    }
    void OnExportError(const wxString& message) override
    {
        Add({Report::Error, 0, message.utf8_string(), nullptr});
    }
    void OnExportFinish() override { Add({Report::Finish, 0, "", nullptr}); }

    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::vector<long> Percentages()
    {
        std::vector<long> out;
        for (const Report& r : Reports())
            if (r.kind == Report::Update)
                out.push_back(r.value);
        return out;
    }
    int Count(Report::Kind kind)
    {
        int n = 0;
        for (const Report& r : Reports())
            n += r.kind == kind;
        return n;
    }

private:
    void Add(Report r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(std::move(r));
    }
    std::mutex mutex;
    std::vector<Report> reports;
};

// A gate a step can wait at until the test opens it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    // False when the gate stayed shut for the whole time-out.
    bool Wait(std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
};

// An exporter of steps whose behaviour the test sets: where it fails,
// throws, blocks, and whether it looks for stop requests after its steps
// (as the Android exporter does) or not (as the iOS exporter does).
class FakeExport : public TWAppExport
{
public:
    FakeExport(long steps, TWAppExportHandler* h = nullptr) : TWAppExport(nullptr, h)
    {
        maxStep = steps;
    }

    bool DoExport() override
    {
        ++runs;
        step = 0;
        for (long i = 1; i <= maxStep; ++i) {
            ReportStep("Fake_Step");
            if (i == blockAtStep) {
                blocked.Open();
                release.Wait();
            }
            if (i == failAtStep)
                return false;
            if (i == throwAtStep)
                throw std::runtime_error("malformed");
            if (i == errorAtStep && handler)
                handler->OnExportError("given up");
            if (checksStop && StopRequested()) {
                sawStop = true;
                return false;
            }
            ++stepsDone;
        }
        return true;
    }

    long failAtStep = 0, throwAtStep = 0, blockAtStep = 0, errorAtStep = 0;
    bool checksStop = false;
    // Outlives the exporter, which the manager deletes.
    struct Outcome
    {
        std::atomic<int> runs{0};
        std::atomic<int> stepsDone{0};
        std::atomic<bool> sawStop{false};
        Gate blocked, release;
    };
    std::shared_ptr<Outcome> out = std::make_shared<Outcome>();
    std::atomic<int>& runs = out->runs;
    std::atomic<int>& stepsDone = out->stepsDone;
    std::atomic<bool>& sawStop = out->sawStop;
    Gate& blocked = out->blocked;
    Gate& release = out->release;
};

// The folder that holds the work folder of every run.
wxString OutputTemp()
{
    return TWConfig::GetTempPath() + "/TomewrightOutput";
}

// True when no run's work folder, nor anything else, is left there.
bool NothingLeftInTheOutputFolder()
{
    std::error_code error;
    const std::string folder = OutputTemp().utf8_string();
    return !std::filesystem::exists(folder, error) || std::filesystem::is_empty(folder, error);
}

// Writes a file of this run into its work folder (as exporters do).
class WritingExport : public FakeExport
{
public:
    using FakeExport::FakeExport;
    bool DoExport() override
    {
        *wrote = (workFolder + "/fake/work").utf8_string();
        wxFileName::Mkdir(workFolder + "/fake", 0777, wxPATH_MKDIR_FULL);
        tw::test::WriteFile(*wrote, "partial");
        return FakeExport::DoExport();
    }
    std::shared_ptr<std::string> wrote = std::make_shared<std::string>();
};

// What the run's work folder holds when an exporter starts.
class ListingExport : public FakeExport
{
public:
    using FakeExport::FakeExport;
    bool DoExport() override
    {
        folder = workFolder.utf8_string();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            found.push_back(entry.path().filename().string());
        if (error)
            found.push_back("cannot list: " + error.message());
        return FakeExport::DoExport();
    }
    std::string folder;
    std::vector<std::string> found;
};

// An exporter whose one step is a tool, as the real exporters' steps are.
class ToolExport : public FakeExport
{
public:
    ToolExport(const std::string& tool) : FakeExport(1), tool(tool) {}
    bool DoExport() override
    {
        ReportStep("Fake_Step");
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        *result = command->Run(wxString::FromUTF8(tool), {});
        return *result == 0;
    }
    std::string tool;
    std::shared_ptr<std::atomic<int>> result = std::make_shared<std::atomic<int>>(12345);
};

// Points the temporary folder and the cache folder somewhere for one test
// and puts both back.
class TemporaryPlaces
{
public:
    TemporaryPlaces()
    {
        wxGetEnv("TMPDIR", &tmpdir);
        wxGetEnv("XDG_CACHE_HOME", &cache);
        root = TWConfig::GetTempPath();
    }
    ~TemporaryPlaces()
    {
        wxSetEnv("TMPDIR", tmpdir);
        wxSetEnv("XDG_CACHE_HOME", cache);
        // The root in use is checked at each use: once it is not private any
        // more, the usual one is taken again.
        for (const std::string& folder : fallbacks)
            ::chmod(folder.c_str(), 0755);
        ::chmod(root.utf8_string().c_str(), 0700);
        EXPECT_EQ(TWConfig::GetTempPath(), root);
    }
    // The root in use stops being private, so that the next use looks for
    // another one.
    void Distrust(const wxString& folder)
    {
        ASSERT_EQ(::chmod(folder.utf8_string().c_str(), 0755), 0);
        if (folder != root)
            fallbacks.push_back(folder.utf8_string());
    }

    wxString root;

private:
    wxString tmpdir, cache;
    std::vector<std::string> fallbacks;
};

} // namespace

TEST(ExportPercentage, SinglePrecisionEqualsIntegerPartForSmallTotals)
{
    for (long max = 1; max <= 40; ++max)
        for (long sum = 0; sum <= max; ++sum)
            EXPECT_EQ(TWExportThread::Percentage(sum, max), 100 * sum / max)
                << sum << "/" << max;
    EXPECT_EQ(TWExportThread::Percentage(3, 0), 0);
}

TEST(ExportRun, AndroidAloneReportsEighthsBeforeEachStep)
{
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* only = new FakeExport(8);
    manager.AddExport(only);
    manager.DoExport(true);

    EXPECT_EQ(window.Percentages(), (std::vector<long>{12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_EQ(window.Count(Report::Finish), 1);
    EXPECT_EQ(window.Count(Report::Error), 0);
    for (const Report& r : window.Reports())
        if (r.kind == Report::Update) {
            EXPECT_EQ(r.exporter, only);
            EXPECT_EQ(r.message, "Fake_Step"); // no catalog entry: the key itself
        }
}

TEST(ExportRun, TwoExportersShareOnePercentageAndSkippedOnesJump)
{
    RecordingHandler window;
    {
        TWAppExportManager manager(nullptr, &window);
        manager.AddExport(new FakeExport(8));
        manager.AddExport(new FakeExport(6));
        manager.DoExport(true);
    }
    EXPECT_EQ(window.Percentages(),
              (std::vector<long>{7, 14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85, 92, 100}));

    // An exporter with nothing to report (both iOS outputs off) marks its
    // steps done at once: the next report jumps.
    class Skipping : public FakeExport
    {
    public:
        using FakeExport::FakeExport;
        bool DoExport() override
        {
            step = maxStep;
            return true;
        }
    };
    RecordingHandler second;
    TWAppExportManager manager(nullptr, &second);
    manager.AddExport(new Skipping(6));
    manager.AddExport(new FakeExport(2));
    manager.DoExport(true);
    EXPECT_EQ(second.Percentages(), (std::vector<long>{87, 100}));
    EXPECT_EQ(second.Count(Report::Finish), 1);
}

TEST(ExportRun, SuccessWorksInAFolderOfItsOwnAndRemovesIt)
{
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* writer = new WritingExport(2);
    auto* lister = new ListingExport(1);
    manager.AddExport(writer);
    manager.AddExport(lister);
    manager.DoExport(true);

    EXPECT_EQ(window.Count(Report::Finish), 1);
    // One folder for the whole run, below the private root.
    EXPECT_EQ(*writer->wrote, lister->folder + "/fake/work");
    EXPECT_EQ(lister->found, std::vector<std::string>{"fake"});
    EXPECT_EQ(lister->folder.rfind(OutputTemp().utf8_string() + "/export-", 0), 0u) << lister->folder;
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
    EXPECT_TRUE(writer->workFolder.empty()) << "the folder is not lent beyond the run";
}

TEST(ExportRun, FailingFirstExporterStopsTheSecondAndLeavesNoWorkFolder)
{
    struct Case
    {
        const char* what;
        long failAt, throwAt, errorAt;
        const char* errorText;
    } cases[] = {
        {"returns false", 2, 0, 0, ""},
        {"throws", 0, 2, 0, ""},
        {"gives up through its handler", 0, 0, 2, "given up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHandler window;
        TWAppExportManager manager(nullptr, &window);
        auto* first = new WritingExport(4);
        first->failAtStep = c.failAt;
        first->throwAtStep = c.throwAt;
        first->errorAtStep = c.errorAt;
        auto* second = new FakeExport(3);
        manager.AddExport(first);
        manager.AddExport(second);
        manager.DoExport(true);

        EXPECT_EQ(window.Count(Report::Error), 1);
        EXPECT_EQ(window.Count(Report::Finish), 0);
        EXPECT_EQ(second->runs, 0);
        std::vector<Report> reports = window.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().kind, Report::Error);
        EXPECT_EQ(reports.back().message, c.errorText);
        EXPECT_FALSE(first->wrote->empty());
        EXPECT_FALSE(tw::test::FileExists(*first->wrote));
        EXPECT_TRUE(NothingLeftInTheOutputFolder());
    }
}

TEST(ExportRun, NothingPlannedIsOneErrorAndNoExporterRuns)
{
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* off = new FakeExport(0);
    manager.AddExport(off);
    manager.AddExport(new FakeExport(0));
    manager.DoExport(true);
    EXPECT_EQ(off->runs, 0);
    ASSERT_EQ(window.Reports().size(), 1u);
    EXPECT_EQ(window.Reports()[0].kind, Report::Error);
}

TEST(ExportRun, EmptyListAndSecondStartAreRefusedAndLogged)
{
    tw::test::LogCapture log;
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    manager.DoExport(true);
    EXPECT_TRUE(log.Contains("AppExport export list is empty"));
    EXPECT_FALSE(manager.IsExporting());

    auto* slow = new FakeExport(3);
    slow->blockAtStep = 2;
    manager.AddExport(slow);
    EXPECT_FALSE(manager.IsExporting());
    manager.DoExport(false);
    ASSERT_TRUE(slow->blocked.Wait());
    EXPECT_TRUE(manager.IsExporting());

    manager.DoExport(false); // must neither restart nor disturb the run
    EXPECT_TRUE(log.Contains("AppExport export is runing"));
    slow->release.Open();

    for (int i = 0; i < 500 && manager.IsExporting(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(manager.IsExporting());
    EXPECT_EQ(slow->runs, 1);
    EXPECT_EQ(window.Percentages(), (std::vector<long>{33, 66, 100}));
    EXPECT_EQ(window.Count(Report::Finish), 1);
}

TEST(ExportRun, RunsAgainWithTheSameExporters)
{
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* first = new FakeExport(4);
    auto* second = new FakeExport(4);
    manager.AddExport(first);
    manager.AddExport(second);
    for (int run = 0; run < 3; ++run)
        manager.DoExport(true);
    EXPECT_EQ(first->runs, 3);
    EXPECT_EQ(second->runs, 3);
    EXPECT_EQ(window.Count(Report::Finish), 3);
    // The second exporter's count of the earlier run never shows in the
    // next run's first steps.
    std::vector<long> expected;
    for (int run = 0; run < 3; ++run)
        expected.insert(expected.end(), {12, 25, 37, 50, 62, 75, 87, 100});
    EXPECT_EQ(window.Percentages(), expected);
}

TEST(ExportStop, DestroyingDuringABlockedStepEndsAfterThatStep)
{
    RecordingHandler window;
    auto manager = std::make_unique<TWAppExportManager>(nullptr, &window);
    auto* android = new FakeExport(8);
    android->checksStop = true;
    android->blockAtStep = 3;
    auto* ios = new FakeExport(6);
    auto androidOut = android->out;
    auto iosOut = ios->out;
    manager->AddExport(android);
    manager->AddExport(ios);
    manager->DoExport(false);
    ASSERT_TRUE(androidOut->blocked.Wait());

    // The step under way finishes only after the stop was asked for; the
    // destructor must wait for it.
    std::thread opener([androidOut] {
        std::this_thread::sleep_for(200ms);
        androidOut->release.Open();
    });
    manager.reset();
    opener.join();

    EXPECT_TRUE(androidOut->sawStop);
    EXPECT_EQ(androidOut->stepsDone, 2);
    EXPECT_EQ(iosOut->runs, 0);
    EXPECT_EQ(window.Count(Report::Error), 1);
    EXPECT_EQ(window.Count(Report::Finish), 0);
    EXPECT_EQ(window.Percentages(), (std::vector<long>{7, 14, 21}));
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

TEST(ExportStop, StopBetweenExportersEndsSilently)
{
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* first = new WritingExport(2); // looks for no stop, as the iOS exporter
    first->blockAtStep = 2;
    auto* second = new FakeExport(2);
    manager.AddExport(first);
    manager.AddExport(second);
    manager.DoExport(false);
    ASSERT_TRUE(first->blocked.Wait());
    std::thread opener([first] {
        std::this_thread::sleep_for(200ms);
        first->release.Open();
    });
    manager.StopExport();
    opener.join();

    EXPECT_FALSE(manager.IsExporting());
    EXPECT_EQ(first->stepsDone, 2);
    EXPECT_EQ(second->runs, 0);
    EXPECT_EQ(window.Count(Report::Error), 0);
    EXPECT_EQ(window.Count(Report::Finish), 0);
    EXPECT_FALSE(first->wrote->empty());
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

TEST(ExportStop, StoppingEndsTheToolOfTheStepUnderWayWithItsGroup)
{
    // The tool ignores SIGTERM and leaves a child in its group.
    const std::string folder = tw::test::MakeTempDir("tool");
    const std::string pids = folder + "/pids";
    const std::string tool = folder + "/deaf";
    ASSERT_TRUE(tw::test::WriteFile(tool, "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho \"$$ $!\" > '" +
                                              pids + ".new'\nmv '" + pids + ".new' '" + pids +
                                              "'\nwait\n"));
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* exporter = new ToolExport(tool);
    auto result = exporter->result;
    manager.AddExport(exporter);
    manager.DoExport(false);
    int pid = 0, child = 0;
    for (int i = 0; i < 200 && child == 0; ++i) {
        std::sscanf(tw::test::ReadFile(pids).c_str(), "%d %d", &pid, &child);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(pid, 1);
    ASSERT_GT(child, 1);

    auto stop = std::async(std::launch::async, [&] { manager.StopExport(); });
    const bool stopped = stop.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(tw::test::WaitUntilProcessEnds(pid)) << "the tool";
    EXPECT_TRUE(tw::test::WaitUntilProcessEnds(child)) << "the tool's child";
    ::kill(-pid, SIGKILL); // what is left must not hold the test
    ASSERT_TRUE(stopped) << "the stop waited for the tool";
    stop.get();
    EXPECT_EQ(*result, -1);
    EXPECT_EQ(window.Count(Report::Finish), 0);
}

std::vector<std::string> Tree(const std::string& folder);

// An exporter whose one step is a long copy, as the copy of a book, of a
// package into the output folder or the packing of a bundle is.  It says
// where the copy writes once it begins, and keeps what the copy returned
// and how much it had written when it returned.
class CopyingExport : public FakeExport
{
public:
    using Copy = std::function<bool(const std::string& work)>;
    CopyingExport(Copy copy, std::string watched) : FakeExport(1), copy(std::move(copy))
    {
        outcome->watched = std::move(watched);
    }
    bool DoExport() override
    {
        ReportStep("Fake_Step");
        const std::string work = workFolder.utf8_string();
        if (outcome->watched.empty())
            outcome->watched = work;
        outcome->began.Open();
        outcome->copied = copy(work);
        outcome->written = tw::test::BytesBelow(outcome->watched);
        return outcome->copied;
    }
    struct Outcome
    {
        std::string watched; // where the copy writes: the work folder unless set
        Gate began;
        std::atomic<bool> copied{true};
        std::atomic<off_t> written{-1};
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

private:
    Copy copy;
};

TEST(ExportStop, AStopEndsALongCopyBetweenItsChunks)
{
    // A book of 9 GiB of video (sparse here, so the test fills no disk; it
    // copies as real zeros, and packs as zeros do): the stop ends each kind
    // of copy long before the copy could be done, and nothing of it is
    // left.  Each page stays below 4 GiB, which a package entry can hold.
    constexpr off_t kPage = off_t(3) << 30;
    constexpr int kPages = 3;
    const std::string book = tw::test::MakeTempDir("book");
    ASSERT_EQ(::mkdir((book + "/content").c_str(), 0700), 0);
    for (int i = 1; i <= kPages; ++i) {
        const std::string page = book + "/content/page" + std::to_string(i) + ".mp4";
        const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kPage), 0);
        ::close(fd);
    }
    const std::string output = tw::test::MakeTempDir("packages");
    // A package that holds one page of that size, stored, its data a hole.
    const std::string small = tw::test::MakeTempDir("small");
    ASSERT_TRUE(tw::test::WriteFile(small + "/Info.plist", "<plist/>"));
    const std::string package = tw::test::MakeTempDir("package") + "/Shelf.ipa";
    ASSERT_TRUE(CreateZipFromDir(wxString::FromUTF8(small).wc_str(), wxString::FromUTF8(package).wc_str()));
    ASSERT_TRUE(tw::test::AppendLargeStoredEntry(package, "Payload/Shelf.app/page1.mp4", kPage));
    const struct
    {
        const char* what;
        CopyingExport::Copy copy;
        std::string watched;
        off_t whole; // what the copy writes when it runs to its end
    } rows[] = {
        {"a book into the app",
         [&](const std::string& work) {
             return wxCopyDir(wxString::FromUTF8(book), wxString::FromUTF8(work + "/LocalBook/0"));
         },
         "", kPage * kPages},
        {"a package into the output folder",
         [&](const std::string&) {
             return wxCopyFileAtomically(wxString::FromUTF8(book + "/content/page1.mp4"),
                                         wxString::FromUTF8(output + "/Shelf.apk"));
         },
         output, kPage},
        // Zeros pack into next to nothing: what shows is that the packing
        // did not end as packed.
        {"the packing of a bundle",
         [&](const std::string& work) {
             return CreateZipFromDir(wxString::FromUTF8(book).wc_str(),
                                     wxString::FromUTF8(work + "/Shelf.ipa").wc_str());
         },
         "", kPage * kPages},
        {"the unpacking of a large entry",
         [&](const std::string& work) {
             return ExtractZipFiles(wxString::FromUTF8(package), wxString::FromUTF8(work + "/ipa"));
         },
         "", kPage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tw::test::LogCapture log;
        RecordingHandler window;
        TWAppExportManager manager(nullptr, &window);
        auto* exporter = new CopyingExport(row.copy, row.watched);
        auto outcome = exporter->outcome;
        manager.AddExport(exporter);
        manager.DoExport(false);
        ASSERT_TRUE(outcome->began.Wait(60s));
        // Stopped once the copy is under way.
        for (int i = 0; i < 3000 && tw::test::BytesBelow(outcome->watched) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        auto stop = std::async(std::launch::async, [&] { manager.StopExport(); });
        // Far more than a stop takes on a loaded machine, and far less than
        // the copy of 9 GiB.
        ASSERT_EQ(stop.wait_for(120s), std::future_status::ready) << "the stop waits for the copy";
        stop.get();
        EXPECT_FALSE(outcome->copied) << "the copy ran to its end";
        EXPECT_LT(outcome->written, row.whole / 2) << "the copy ran on after the stop";
        EXPECT_EQ(window.Count(Report::Finish), 0);
        EXPECT_TRUE(NothingLeftInTheOutputFolder());
        EXPECT_EQ(Tree(output), std::vector<std::string>{}) << "a part of the package is left";
        // A stop is told once, as a stop: no failure of the copy.
        EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << log.All();
        EXPECT_TRUE(log.HasLine("AppExport stopped on request, in the step \"Fake_Step\"")) << log.All();
        EXPECT_FALSE(log.Contains("Can not read")) << log.All();
        std::filesystem::remove(output + "/Shelf.apk"); // 3 GiB where the stop failed
    }
}

TEST(ExportDefaults, AndroidFirstThenIOSWithStepsFromTheSettings)
{
    struct Case
    {
        bool android, ios, test, store;
        long androidSteps, iosSteps;
    } cases[] = {
        {false, false, true, true, 0, 0},  {true, false, true, true, 8, 0},
        {false, true, true, false, 0, 6},  {false, true, false, true, 0, 6},
        {true, true, true, true, 8, 10},   {false, true, false, false, 0, 6},
    };
    for (const Case& c : cases) {
        TWApp app(1);
        app.config.enableAndroidExport = c.android;
        app.config.enableIOSExport = c.ios;
        app.config.iosInfo.enableTestOutput = c.test;
        app.config.iosInfo.enableAppStoreOutput = c.store;
        RecordingHandler window;
        TWAppExportManager manager(&app, &window);
        manager.AddDefaultExport();
        const auto& list = manager.GetExports();
        ASSERT_EQ(list.size(), 2u);
        ASSERT_NE(dynamic_cast<TWAndroidAppExport*>(list[0]), nullptr);
        ASSERT_NE(dynamic_cast<TWIOSAppExport*>(list[1]), nullptr);
        EXPECT_EQ(list[0]->maxStep, c.androidSteps);
        EXPECT_EQ(list[1]->maxStep, c.iosSteps);
        EXPECT_EQ(list[0]->handler, nullptr);
        EXPECT_EQ(list[1]->handler, nullptr);
    }
}

// One export run of one exporter, which finds its folder empty.
void ExportOnce()
{
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    auto* lister = new ListingExport(1);
    manager.AddExport(lister);
    manager.DoExport(true);
    EXPECT_EQ(lister->runs, 1);
    EXPECT_EQ(lister->found, std::vector<std::string>{});
    EXPECT_EQ(window.Count(Report::Finish), 1);
}

TEST(ExportStop, AStopEndsTheRemovalOfAKilledRunsFolderBetweenItsEntriesAndALaterRunEndsIt)
{
    // A killed run left a folder of many files, which the next run removes
    // before it works; stopped as it begins, the run ends at once and the
    // rest stays for a later run.  (Removed whole, these take a good part
    // of a second here; a killed run's 600,000 take several.)
    constexpr int kFiles = 10000;
    const std::string killed = tw::test::MakeKilledRunsFolder(TWJob::Export, [](const std::string& f) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string file = f + "/page" + std::to_string(i) + ".jpg";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << file;
            ::close(fd);
        }
    });
    ASSERT_FALSE(killed.empty());
    {
        tw::test::LogCapture log;
        RecordingHandler window;
        TWAppExportManager manager(nullptr, &window);
        manager.AddExport(new FakeExport(1));
        manager.DoExport(false);
        std::this_thread::sleep_for(20ms);
        const auto stopping = std::chrono::steady_clock::now();
        manager.StopExport();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count(), 2.0);
        EXPECT_TRUE(tw::test::FileExists(killed)) << "the removal ran on after the stop";
        EXPECT_EQ(window.Count(Report::Finish), 0);
        EXPECT_FALSE(log.Contains("could not be removed whole")) << log.All();
    }
    ExportOnce();
    EXPECT_FALSE(tw::test::FileExists(killed));
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

// Every entry below folder with its mode, links not followed: what a
// clean-up that touched nothing leaves as it was.
std::vector<std::string> TreeWithModes(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0)
            entries.push_back(it->path().string() + " " + std::to_string(st.st_mode & 07777));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A worker whose stop is asked before it takes its work folder: the stop
// is already there when the clean-up of what killed runs left begins.
class StoppedBeforeItsFolder : public wxThread
{
public:
    StoppedBeforeItsFolder() : wxThread(wxTHREAD_JOINABLE) {}
    bool tookFolder = false;

protected:
    ExitCode Entry() override
    {
        for (int i = 0; i < 1000 && !TestDestroy(); ++i)
            std::this_thread::sleep_for(10ms);
        TWWorkFolder folder(TWJob::Export);
        tookFolder = folder.IsOk();
        return 0;
    }
};

TEST(ExportStop, AStopAskedBeforeTheCleanUpLeavesEveryKilledRunsFolderAsItIs)
{
    // Two killed runs' folders, each with a page and its work folder closed
    // to its owner (which the clean-up opens up first when it removes it).
    std::vector<std::string> killed;
    for (int run = 0; run < 2; ++run) {
        killed.push_back(tw::test::MakeKilledRunsFolder(TWJob::Export, [](const std::string& f) {
            ASSERT_TRUE(tw::test::WriteFile(f + "/page.jpg", "x"));
            ASSERT_EQ(::chmod(f.c_str(), 0500), 0);
        }));
        ASSERT_FALSE(killed.back().empty());
    }
    const std::string output = OutputTemp().utf8_string();
    const std::vector<std::string> before = TreeWithModes(output);
    {
        tw::test::LogCapture log;
        StoppedBeforeItsFolder worker;
        ASSERT_EQ(worker.Run(), wxTHREAD_NO_ERROR);
        worker.Delete(nullptr, wxTHREAD_WAIT_BLOCK);
        EXPECT_TRUE(worker.tookFolder);
        EXPECT_EQ(TreeWithModes(output), before) << "a killed run's folder was touched";
        std::vector<std::string> stops;
        for (const std::string& line : log.Lines())
            if (line.find("stopped") != std::string::npos)
                stops.push_back(line);
        EXPECT_EQ(stops.size(), 1u) << log.All();
        EXPECT_FALSE(log.Contains("Removing the work folder")) << log.All();
    }
    ExportOnce();
    for (const std::string& folder : killed)
        EXPECT_FALSE(tw::test::FileExists(folder)) << folder;
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

TEST(ExportStop, AStoppedRunsLargeTreeDoesNotHoldTheStopAndALaterRunRemovesIt)
{
    // The copy of a book of many empty folders, stopped: the stop does not
    // wait for the whole tree to go (at a few hundred folders a second it
    // took a minute), and what stays is still known as the program's.
    constexpr int kFolders = 20000;
    auto made = std::make_shared<Gate>();
    auto* exporter = new CopyingExport(
        [made](const std::string& work) {
            const std::string content = work + "/LocalBook/0/content";
            std::filesystem::create_directories(content);
            for (int i = 0; i < kFolders; ++i)
                if (::mkdir((content + "/d" + std::to_string(i)).c_str(), 0700) != 0)
                    return false;
            made->Open();
            for (int i = 0; i < 6000 && !TWStopRequested(); ++i)
                std::this_thread::sleep_for(10ms);
            return false;
        },
        "");
    {
        tw::test::LogCapture log;
        RecordingHandler window;
        TWAppExportManager manager(nullptr, &window);
        manager.AddExport(exporter);
        manager.DoExport(false);
        ASSERT_TRUE(made->Wait(300s)) << "the folders were not made";
        auto stop = std::async(std::launch::async, [&] { manager.StopExport(); });
        // Far more than a stop takes on a loaded machine, far less than the
        // removal of the whole tree took.
        ASSERT_EQ(stop.wait_for(20s), std::future_status::ready) << "the stop waits for the removal";
        stop.get();
        EXPECT_EQ(window.Count(Report::Finish), 0);
        EXPECT_FALSE(log.Contains("could not be removed whole")) << log.All();
    }
    ExportOnce();
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

// A run that ended by itself is no worker any more, though its manager (a
// publish window left open) still holds its thread: the program's end does
// not wait for it.  For good, so in a process of its own.
TEST(ExportEndChild, AFinishedRunItsManagerStillHoldsDoesNotHoldUpTheProgramsEnd)
{
    if (!getenv("TW_EXPORT_END_CHILD"))
        GTEST_SKIP() << "runs only as the child of AFinishedRunItsManagerStillHoldsDoesNotHoldUpTheProgramsEnd";
    tw::test::LogCapture log;
    RecordingHandler window;
    TWAppExportManager manager(nullptr, &window);
    manager.AddExport(new FakeExport(1));
    manager.DoExport(true);
    ASSERT_EQ(window.Count(Report::Finish), 1);
    ASSERT_FALSE(manager.IsExporting());
    const auto ending = std::chrono::steady_clock::now();
    ShellCommand::EndAllTools();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count(), 2.0);
    EXPECT_FALSE(log.Contains("A worker had not ended")) << log.All();
}

TEST(ExportStop, AFinishedRunItsManagerStillHoldsDoesNotHoldUpTheProgramsEnd)
{
    std::string output;
    EXPECT_EQ(tw::test::RunThisProgram("ExportEndChild.*", "TW_EXPORT_END_CHILD=1", output), 0) << output;
}

TEST(ExportRun, EachRunStartsInAnEmptyWorkFolderAndWhatKilledRunsLeftGoes)
{
    // Whatever a run that could not end (a killed program) left in its
    // work folder, however it is named or protected, never shows in a new
    // run's folder and is gone after it; a link is removed, never followed.
    const std::string outside = tw::test::MakeTempDir("outside");
    ASSERT_TRUE(tw::test::WriteFile(outside + "/keep", "not the program's"));
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    const std::vector<Case> cases = {
        {"a file", [](const std::string& f) { tw::test::WriteFile(f + "/stale", "x"); }},
        {"a name that is no UTF-8",
         [](const std::string& f) { tw::test::WriteFile(f + "/stale-\xff\xfe", "x"); }},
        {"a read-only folder",
         [](const std::string& f) {
             ::mkdir((f + "/locked").c_str(), 0700);
             tw::test::WriteFile(f + "/locked/inside", "x");
             ::chmod((f + "/locked").c_str(), 0500);
         }},
        {"a link to a folder outside",
         [&](const std::string& f) { ::symlink(outside.c_str(), (f + "/link").c_str()); }},
    };
    const struct
    {
        TWJob job;
        const char* below;
    } killedRuns[] = {{TWJob::Export, ""}, {TWJob::ApktoolFramework, "/ios"}};
    for (const Case& c : cases) {
        for (const auto& run : killedRuns) {
            const std::string killed = tw::test::MakeKilledRunsFolder(run.job, [&](const std::string& f) {
                std::filesystem::create_directories(f + run.below);
                c.plant(f + run.below);
            });
            SCOPED_TRACE(std::string(c.what) + " in " + killed + run.below);
            ExportOnce();
            EXPECT_EQ(tw::test::ReadFile(outside + "/keep"), "not the program's");
            EXPECT_TRUE(NothingLeftInTheOutputFolder());
        }
    }

    // A job on the GUI thread does not sweep (a large tree would freeze the
    // window): what it finds stays for the next run on a worker.
    const std::string killed = tw::test::MakeKilledRunsFolder(TWJob::Certificate);
    {
        TWWorkFolder job(TWJob::Certificate);
        ASSERT_TRUE(job.IsOk()) << job.Why();
        EXPECT_TRUE(tw::test::FileExists(killed));
    }
    ExportOnce();
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

// Every entry below folder, links not followed, with what it is and what a
// file holds.
std::vector<std::string> Tree(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string path = it->path().string();
        std::string entry = path.substr(folder.size());
        if (it->is_symlink())
            entry += " -> " + std::filesystem::read_symlink(it->path(), error).string();
        else if (it->is_directory())
            entry += "/";
        else
            entry += ": " + tw::test::ReadFile(path);
        entries.push_back(entry);
    }
    if (error)
        entries.push_back("cannot list: " + error.message());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The folders of the user's that bear a job's name ("<job>-XXXXXX"), as
// met in a folder of the user's that the output folder led to.
void PlantUsersFoldersOfJobNames(const std::string& folder)
{
    for (const char* name : {"export-Thesis", "keystore-backup", "resign-Photos"}) {
        ASSERT_EQ(::mkdir((folder + "/" + name).c_str(), 0700), 0) << name;
        ASSERT_TRUE(tw::test::WriteFile(folder + "/" + name + "/chapter", "the user's"));
    }
}

TEST(ExportRun, WhatTheProgramDidNotMakeStaysInTheOutputFolder)
{
    // Only a folder the program made (and marked when it made it) is the
    // program's to clean up, whatever the names there; everything else
    // stays, and so does what a link leads to.  Each row has a killed run's
    // folder beside it, which goes.
    const std::string outside = tw::test::MakeTempDir("outside");
    ASSERT_TRUE(tw::test::WriteFile(outside + "/keep", "not the program's"));
    const std::string output = OutputTemp().utf8_string();
    using tw::test::WriteFile;

    // The mark's name, as a killed run's folder shows it.
    std::string mark;
    {
        const std::string killed = tw::test::MakeKilledRunsFolder(TWJob::Export);
        const std::string top = killed.substr(0, killed.rfind('/'));
        for (const auto& entry : std::filesystem::directory_iterator(top))
            if (entry.path().string() != killed)
                mark = entry.path().filename().string();
        ASSERT_FALSE(mark.empty());
        ExportOnce();
        ASSERT_TRUE(NothingLeftInTheOutputFolder());
    }

    // Another user's entries can be made by root alone; elsewhere those rows
    // are reported as not run.
    std::string notRun;
    auto chownTo = [&](const std::string& path) {
        if (::lchown(path.c_str(), tw::test::OrdinaryUid(), tw::test::OrdinaryGid()) != 0 ||
            tw::test::OrdinaryUid() == ::geteuid())
            notRun += path.substr(output.size() + 1) + " (another user's entry needs root). ";
    };
    const struct
    {
        const char* what;
        std::function<void(const std::string&)> plant;
    } rows[] = {
        {"a file of another name", [](const std::string& f) { WriteFile(f + "/notes.txt", "mine"); }},
        {"a folder of another name",
         [](const std::string& f) {
             ::mkdir((f + "/photos").c_str(), 0700);
             WriteFile(f + "/photos/one.jpg", "jpeg");
         }},
        {"folders of the user's of a job's name", PlantUsersFoldersOfJobNames},
        {"a job's name with a longer tail",
         [](const std::string& f) {
             ::mkdir((f + "/export-Killed1").c_str(), 0700);
             WriteFile(f + "/export-Killed1/x", "x");
         }},
        {"the form of a job the program has not",
         [](const std::string& f) {
             ::mkdir((f + "/holiday-Kill01").c_str(), 0700);
             WriteFile(f + "/holiday-Kill01/x", "x");
         }},
        {"a work folder's name on a file",
         [](const std::string& f) { WriteFile(f + "/export-File01", "a file"); }},
        {"a work folder's name on a link to a folder",
         [&](const std::string& f) { ::symlink(outside.c_str(), (f + "/export-Link01").c_str()); }},
        {"a folder whose mark is a link to a file",
         [&](const std::string& f) {
             ::mkdir((f + "/export-Link02").c_str(), 0700);
             ::symlink((outside + "/keep").c_str(), (f + "/export-Link02/" + mark).c_str());
         }},
        {"a folder whose mark is a folder",
         [&](const std::string& f) {
             ::mkdir((f + "/resign-Mark01").c_str(), 0700);
             ::mkdir((f + "/resign-Mark01/" + mark).c_str(), 0700);
         }},
        // A file of the user's, hard-linked under the mark's name: it is
        // the user's file, not a mark the program made there.
        {"a folder whose mark is a hard link of a file",
         [&](const std::string& f) {
             WriteFile(f + "/notes.txt", "mine");
             ::mkdir((f + "/export-Hard01").c_str(), 0700);
             ::link((f + "/notes.txt").c_str(), (f + "/export-Hard01/" + mark).c_str());
         }},
        // What another user's killed run left (a shared output folder): a
        // clean-up running as root would otherwise take it.
        {"a marked folder of another user",
         [&](const std::string& f) {
             ::mkdir((f + "/export-Other1").c_str(), 0700);
             WriteFile(f + "/export-Other1/" + mark, "");
             WriteFile(f + "/export-Other1/x", "theirs");
             chownTo(f + "/export-Other1");
         }},
        {"a folder whose mark is another user's",
         [&](const std::string& f) {
             ::mkdir((f + "/export-Other2").c_str(), 0700);
             WriteFile(f + "/export-Other2/" + mark, "");
             WriteFile(f + "/export-Other2/x", "theirs");
             chownTo(f + "/export-Other2/" + mark);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::create_directories(output);
        const size_t runnable = notRun.size();
        row.plant(output);
        if (notRun.size() != runnable) {
            std::filesystem::remove_all(output);
            continue;
        }
        const std::vector<std::string> before = Tree(output);
        const std::string killed = tw::test::MakeKilledRunsFolder(TWJob::Resign);
        ExportOnce();
        EXPECT_EQ(Tree(output), before);
        EXPECT_FALSE(tw::test::FileExists(killed));
        EXPECT_EQ(tw::test::ReadFile(outside + "/keep"), "not the program's");
        std::filesystem::remove_all(output);
    }

    // The user has moved the temporary work to another disk, or to a folder
    // of their own: the runs work there, a killed run's folder there goes,
    // and what the folder held stays, whatever its names.
    const std::string moved = tw::test::MakeTempDir("moved");
    ASSERT_TRUE(WriteFile(moved + "/file", "kept"));
    ASSERT_EQ(::mkdir((moved + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(moved + "/sub/file", "kept too"));
    ASSERT_EQ(::symlink(outside.c_str(), (moved + "/sub/link").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(PlantUsersFoldersOfJobNames(moved));
    const std::vector<std::string> before = Tree(moved);
    ASSERT_EQ(::symlink(moved.c_str(), output.c_str()), 0);
    const std::string killed = tw::test::MakeKilledRunsFolder(TWJob::Export);
    EXPECT_EQ(killed.rfind(output + "/export-", 0), 0u) << killed;
    ASSERT_TRUE(tw::test::FileExists(moved + killed.substr(output.size())));
    {
        RecordingHandler window;
        TWAppExportManager manager(nullptr, &window);
        auto* lister = new ListingExport(1);
        manager.AddExport(lister);
        manager.DoExport(true);
        EXPECT_EQ(window.Count(Report::Finish), 1);
        EXPECT_EQ(lister->folder.rfind(output + "/export-", 0), 0u) << lister->folder;
    }
    EXPECT_EQ(Tree(moved), before);
    EXPECT_EQ(tw::test::ReadFile(outside + "/keep"), "not the program's");
    ASSERT_EQ(::unlink(output.c_str()), 0);
    if (!notRun.empty())
        GTEST_SKIP() << "every other row ran; not checked here: " << notRun;
}

namespace {

// Moves its run's own marked folder away as it runs, and renames a folder
// of the user's onto its name, as another program might.
class SwappingExport : public FakeExport
{
public:
    SwappingExport(std::string away, std::string replacement)
        : FakeExport(1), away(std::move(away)), replacement(std::move(replacement))
    {
    }
    bool DoExport() override
    {
        const std::string work = workFolder.utf8_string();
        *marked = work.substr(0, work.rfind('/'));
        tw::test::WriteFile(work + "/partial", "x");
        if (::rename(marked->c_str(), away.c_str()) != 0 ||
            ::rename(replacement.c_str(), marked->c_str()) != 0)
            *marked = std::string("cannot swap: ") + std::strerror(errno);
        return FakeExport::DoExport();
    }
    std::shared_ptr<std::string> marked = std::make_shared<std::string>();

private:
    std::string away, replacement;
};

} // namespace

TEST(ExportRun, AFolderRenamedOntoAJudgedOnesNameIsNotRemoved)
{
    // A work folder is judged (a killed run's, marked and its lock free, or
    // the run's own at its end) when a folder of the user's is renamed onto
    // its name: what goes is the folder judged, through its descriptor,
    // wherever it now is; the user's folder stays under the name, whole,
    // and also when it is empty.
    const std::string output = OutputTemp().utf8_string();
    const std::string photos = output + "/photos";
    const std::string away = output + "/moved-away";
    const struct
    {
        const char* what;
        bool killedRuns;
        bool usersIsEmpty;
    } rows[] = {
        {"a killed run's folder, the user's holding a photo", true, false},
        {"a killed run's folder, the user's empty", true, true},
        {"the run's own folder, the user's holding a photo", false, false},
        {"the run's own folder, the user's empty", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::create_directories(output);
        ASSERT_EQ(::mkdir(photos.c_str(), 0700), 0);
        if (!row.usersIsEmpty)
            ASSERT_TRUE(tw::test::WriteFile(photos + "/one.jpg", "jpeg"));
        const std::vector<std::string> users = Tree(photos);
        tw::test::LogCapture log;
        std::string marked;
        if (row.killedRuns) {
            const std::string killed =
                tw::test::MakeKilledRunsFolder(TWJob::Resign, [](const std::string& f) {
                    ASSERT_TRUE(tw::test::WriteFile(f + "/stale", "x"));
                });
            ASSERT_FALSE(killed.empty());
            marked = killed.substr(0, killed.rfind('/'));
            ASSERT_NO_FATAL_FAILURE(SwapAtLock(marked, away, photos));
            ExportOnce();
            EXPECT_TRUE(LockSwapped());
        } else {
            RecordingHandler window;
            TWAppExportManager manager(nullptr, &window);
            auto* swapping = new SwappingExport(away, photos);
            const std::shared_ptr<std::string> swapped = swapping->marked;
            manager.AddExport(swapping);
            manager.DoExport(true);
            EXPECT_EQ(window.Count(Report::Finish), 1);
            marked = *swapped;
            ASSERT_EQ(marked.rfind(output + "/export-", 0), 0u) << marked;
        }
        EXPECT_EQ(Tree(marked), users) << "the user's folder was not left whole";
        EXPECT_EQ(Tree(away), std::vector<std::string>{}) << "the folder judged was not emptied";
        EXPECT_TRUE(log.Contains("another folder was put at its name")) << log.All();
        std::filesystem::remove_all(marked);
        std::filesystem::remove_all(away);
        EXPECT_TRUE(NothingLeftInTheOutputFolder());
    }
}

// What an ordinary user meets: a folder a tool left closed to its owner is
// opened up and removed, in a killed run's folder and in the job's own, and
// so is a marked folder itself that a tool closed.
TEST(ExportRun, AFolderClosedToItsOwnerGoesWithItsWorkFolder)
{
    const tw::test::OrdinaryUserFolder temp;
    ASSERT_FALSE(temp.path.empty());
    tw::test::RunInChild(
        [&] {
            wxSetEnv("TMPDIR", wxString::FromUTF8(temp.path));
            const std::string output = OutputTemp().utf8_string();
            ASSERT_EQ(output.rfind(temp.path + "/", 0), 0u) << output;
            auto close = [](const std::string& folder) {
                for (const mode_t mode : {0500, 0100, 0}) {
                    const std::string sub = folder + "/closed" + std::to_string(mode);
                    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
                    ASSERT_TRUE(tw::test::WriteFile(sub + "/inside", "x"));
                    ASSERT_EQ(::mkdir((sub + "/deeper").c_str(), 0700), 0);
                    ASSERT_EQ(::chmod((sub + "/deeper").c_str(), mode), 0);
                    ASSERT_EQ(::chmod(sub.c_str(), mode), 0);
                }
            };
            auto above = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
            // The mode the marked folders are left at: a killed run's must
            // still let its mark be seen.
            const struct
            {
                const char* what;
                mode_t killedRuns, own;
            } rows[] = {
                {"the marked folders as made", 0700, 0700},
                {"the marked folders closed to writes", 0500, 0500},
                {"the run's marked folder closed to everybody", 0500, 0},
            };
            for (const auto& row : rows) {
                SCOPED_TRACE(row.what);
                const std::string killed =
                    tw::test::MakeKilledRunsFolder(TWJob::Export, [&](const std::string& f) { close(f); });
                ASSERT_FALSE(killed.empty());
                ASSERT_EQ(::chmod(above(killed).c_str(), row.killedRuns), 0);
                std::string own;
                std::thread([&] {
                    TWWorkFolder folder(TWJob::Export);
                    ASSERT_TRUE(folder.IsOk()) << folder.Why();
                    own = folder.Path().utf8_string();
                    close(own);
                    ASSERT_EQ(::chmod(above(own).c_str(), row.own), 0);
                }).join();
                EXPECT_FALSE(tw::test::FileExists(above(killed)));
                EXPECT_FALSE(own.empty());
                EXPECT_FALSE(own.empty() || tw::test::FileExists(above(own)));
            }
        },
        true);
}

TEST(ExportRun, AKilledRunsTreeGoesWhateverItsDepth)
{
    // A tree far deeper than the descriptors a process may hold: the
    // removal holds one folder open at a time.
    const std::string killed = tw::test::MakeKilledRunsFolder(TWJob::Export, [](const std::string& f) {
        std::string deep = f;
        for (int level = 0; level < 300; ++level)
            deep += "/d";
        std::filesystem::create_directories(deep);
        ASSERT_TRUE(tw::test::WriteFile(deep + "/file", "x"));
    });
    tw::test::RunInChild([&] {
        const rlimit low{32, 32};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::thread([] {
            TWWorkFolder folder(TWJob::Export);
            EXPECT_TRUE(folder.IsOk()) << folder.Why();
        }).join();
        EXPECT_FALSE(tw::test::FileExists(killed));
    });
    EXPECT_TRUE(NothingLeftInTheOutputFolder());
}

TEST(ExportRun, AWorkFolderThatCannotBeMadeSaysWhyAndLeavesNone)
{
    const std::string output = OutputTemp().utf8_string();
    // Every descriptor in use: the folder cannot be opened to be locked.
    tw::test::RunInChild([&] {
        const rlimit low{64, 64};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        wxString why;
        {
            wxLogNull quiet;
            TWWorkFolder folder(TWJob::Export);
            EXPECT_FALSE(folder.IsOk());
            why = folder.Why();
        }
        for (const int fd : taken)
            ::close(fd);
        EXPECT_NE(why.Find(std::strerror(EMFILE)), wxNOT_FOUND) << why;
        EXPECT_NE(why.Find(wxString::FromUTF8(output)), wxNOT_FOUND) << why;
        EXPECT_TRUE(NothingLeftInTheOutputFolder()) << Tree(output).size() << " entries left";
    });
}

TEST(ExportRun, ARunOfAnotherInstanceIsNeverEmptiedNorShared)
{
    // Another instance's run under way (its folder held), and a second
    // manager of this process exporting at the same time: each run works in
    // its own folder, and neither removes the other's.
    TWWorkFolder other(TWJob::Export);
    ASSERT_TRUE(other.IsOk()) << other.Why();
    ASSERT_TRUE(tw::test::WriteFile((other.Path() + "/work").utf8_string(), "another instance's"));

    RecordingHandler firstWindow, secondWindow;
    TWAppExportManager first(nullptr, &firstWindow), second(nullptr, &secondWindow);
    auto* slow = new WritingExport(2);
    slow->blockAtStep = 1;
    auto* quick = new WritingExport(1);
    first.AddExport(slow);
    second.AddExport(quick);
    first.DoExport(false);
    ASSERT_TRUE(slow->blocked.Wait());
    second.DoExport(true);
    EXPECT_EQ(secondWindow.Count(Report::Finish), 1);
    EXPECT_NE(*quick->wrote, *slow->wrote);
    EXPECT_FALSE(tw::test::FileExists(*quick->wrote));
    EXPECT_EQ(tw::test::ReadFile(*slow->wrote), "partial") << "the first run's work was removed";
    slow->release.Open();
    for (int i = 0; i < 1000 && first.IsExporting(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(firstWindow.Count(Report::Finish), 1);
    EXPECT_EQ(tw::test::ReadFile((other.Path() + "/work").utf8_string()), "another instance's");
}

TEST(ExportRun, ATMPDIRThatNamesNoUsableFolderIsServedByTheCache)
{
    // Whatever stands at TMPDIR, the work never goes to the system's shared
    // temporary folder in its place.
    const std::string places = tw::test::MakeTempDir("places");
    ASSERT_TRUE(tw::test::WriteFile(places + "/file", "not a folder"));
    ASSERT_EQ(::symlink((places + "/gone").c_str(), (places + "/dangling").c_str()), 0);
    // Folders that could serve but for how they are named: only the check
    // of the name keeps the work out of them.
    ASSERT_EQ(::mkdir((places + "/tmp").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((places + "/\xff").c_str(), 0700), 0);
    char* workingFolder = ::getcwd(nullptr, 0);
    ASSERT_NE(workingFolder, nullptr);
    const std::string cwd = workingFolder;
    std::free(workingFolder);
    TemporaryPlaces restore;
    ASSERT_FALSE(restore.root.empty());
    const struct
    {
        const char* what;
        std::string tmpdir;
        bool inPlaces; // the working folder is places while the row runs
    } rows[] = {
        {"a regular file", places + "/file", false},
        {"a missing folder", places + "/missing", false},
        {"a link that leads nowhere", places + "/dangling", false},
        {"a relative path", "tmp", true},
        {"a path that is no UTF-8", places + "/\xff", false},
    };
    wxString inUse = restore.root;
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(::setenv("TMPDIR", r.tmpdir.c_str(), 1), 0);
        const std::string cache = places + "/cache" + std::to_string(++row);
        wxSetEnv("XDG_CACHE_HOME", wxString::FromUTF8(cache));
        ASSERT_NO_FATAL_FAILURE(restore.Distrust(inUse));
        const wxString cacheRoot = wxString::FromUTF8(cache + "/Tomewright/tmp");
        ASSERT_EQ(::chdir(r.inPlaces ? places.c_str() : cwd.c_str()), 0);
        inUse = TWConfig::GetTempPath();
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        EXPECT_EQ(inUse, cacheRoot);
        EXPECT_EQ(tw::test::ReadFile(places + "/file"), "not a folder");
        EXPECT_TRUE(std::filesystem::is_empty(places + "/tmp"));
        EXPECT_TRUE(std::filesystem::is_empty(places + "/\xff"));
    }
    ASSERT_NO_FATAL_FAILURE(restore.Distrust(inUse));
}

TEST(ExportRun, WithoutATemporaryFolderTheCacheServesThenTheRunIsRefused)
{
    const std::string places = tw::test::MakeTempDir("places");
    // A folder nobody can make anything in, root included.
    const std::string blocked = "/proc";
    TemporaryPlaces restore;
    ASSERT_FALSE(restore.root.empty());

    // No private folder in the temporary folder: one below the cache.
    wxSetEnv("TMPDIR", wxString::FromUTF8(blocked));
    wxSetEnv("XDG_CACHE_HOME", wxString::FromUTF8(places + "/cache"));
    ASSERT_NO_FATAL_FAILURE(restore.Distrust(restore.root));
    const wxString cacheRoot = wxString::FromUTF8(places + "/cache/Tomewright/tmp");
    EXPECT_EQ(TWConfig::GetTempPath(), cacheRoot);
    struct stat st;
    ASSERT_EQ(::stat(cacheRoot.utf8_string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        RecordingHandler window;
        TWAppExportManager manager(nullptr, &window);
        auto* lister = new ListingExport(1);
        manager.AddExport(lister);
        manager.DoExport(true);
        EXPECT_EQ(window.Count(Report::Finish), 1);
        EXPECT_EQ(lister->runs, 1);
    }

    // Neither can be had: the run is refused with a text naming the folder,
    // and nothing is made below the file system's root.
    struct stat before;
    const bool outputAtRoot = ::lstat("/TomewrightOutput", &before) == 0;
    wxSetEnv("XDG_CACHE_HOME", wxString::FromUTF8(blocked));
    ASSERT_NO_FATAL_FAILURE(restore.Distrust(cacheRoot));
    wxString why;
    {
        wxLogNull quiet;
        EXPECT_EQ(TWConfig::GetTempPath(&why), "");
        EXPECT_FALSE(TWConfig::GetOutputTempPath().IsOk());
    }
    EXPECT_NE(why.Find(wxString::FromUTF8(blocked + "/Tomewright/tmp")), wxNOT_FOUND) << why;
    TWApp app;
    RecordingHandler window;
    {
        tw::test::LogCapture log;
        TWAppExportManager manager(&app, &window);
        auto* lister = new ListingExport(1);
        lister->app = &app;
        manager.AddExport(lister);
        manager.DoExport(true);
        EXPECT_EQ(lister->runs, 0);
        EXPECT_TRUE(log.Contains(blocked + "/Tomewright/tmp")) << log.All();
    }
    EXPECT_EQ(window.Count(Report::Error), 1);
    EXPECT_EQ(window.Count(Report::Finish), 0);
    EXPECT_EQ(app.GetExportError(), why);
    EXPECT_EQ(::lstat("/TomewrightOutput", &st) == 0, outputAtRoot);
}

namespace {

// Writes into a folder it may not write into, as a real step does when the
// disk is full or the folder is locked: the toolkit logs the system's
// reason.  Step 1 may do so and carry on; step 2 may do so and give up.
class LockedFolderExport : public TWAppExport
{
public:
    LockedFolderExport(TWApp* app, std::string folder, bool earlyError, bool failingError, bool fail)
        : TWAppExport(app, nullptr), folder(std::move(folder)), earlyError(earlyError),
          failingError(failingError), fail(fail)
    {
        maxStep = 2;
    }
    bool DoExport() override
    {
        ReportStep("Fake_Step");
        if (earlyError)
            Write("early.part");
        ReportStep("Fake_Step");
        if (failingError)
            Write("App.apk.part");
        return !fail;
    }

private:
    void Write(const char* name)
    {
        wxFile file;
        file.Create(wxString::FromUTF8(folder + "/" + name), true);
    }
    std::string folder;
    bool earlyError, failingError, fail;
};

} // namespace

TEST(ExportRun, FailureKeepsTheSystemReasonTheFailingStepLogged)
{
    const tw::test::LockedFolder locked(tw::test::MakeTempDir("locked"));
    ASSERT_TRUE(locked.Locked()) << "cannot lock a folder here";
    const struct
    {
        const char* what;
        bool earlyError, failingError, fail;
        bool reason; // the app keeps one
    } rows[] = {
        {"the failing step's own", false, true, true, true},
        {"only an earlier step's", true, false, true, false},
        {"a run that succeeds", true, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tw::test::LogCapture log;
        TWApp app(1);
        app.SetExportReason("left from an earlier run");
        RecordingHandler window;
        TWAppExportManager manager(&app, &window);
        manager.AddExport(
            new LockedFolderExport(&app, locked.path, row.earlyError, row.failingError, row.fail));
        manager.DoExport(true);
        EXPECT_EQ(window.Count(Report::Error), row.fail ? 1 : 0);
        const std::string reason = app.GetExportReason().utf8_string();
        if (!row.reason) {
            EXPECT_EQ(reason, "");
            continue;
        }
        EXPECT_NE(reason.find(locked.path + "/App.apk.part"), std::string::npos) << reason;
        EXPECT_NE(reason.find("(error "), std::string::npos) << reason;
        // The record still reaches the program's log, once, its system text
        // once.
        int records = 0;
        for (const std::string& line : log.Lines())
            if (line.find("App.apk.part") != std::string::npos) {
                ++records;
                EXPECT_EQ(line.find("(error "), line.rfind("(error ")) << line;
            }
        EXPECT_EQ(records, 1) << log.All();
    }
}

namespace {

// One step that writes the way the exporters do and gives up when the
// write fails.
class FailingWriteExport : public TWAppExport
{
public:
    FailingWriteExport(TWApp* app, std::function<bool()> write)
        : TWAppExport(app, nullptr), write(std::move(write))
    {
        maxStep = 1;
    }
    bool DoExport() override
    {
        ReportStep("Fake_Step");
        return write();
    }

private:
    std::function<bool()> write;
};

} // namespace

TEST(ExportRun, EveryKindOfFailedWriteGivesItsSystemReason)
{
    namespace fs = std::filesystem;
    using tw::test::WriteFile;
    const std::string work = tw::test::MakeTempDir("writes");
    const std::string source = work + "/source";
    fs::create_directories(source + "/book/content");
    // Bytes that do not compress: the package is as large as the page.
    std::string page(200000, '\0');
    unsigned state = 7;
    for (char& c : page)
        c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(WriteFile(source + "/book/content/page1.jpg", page));
    const std::string archive = work + "/source.zip";
    ASSERT_TRUE(CreateZipFromDir(wxString::FromUTF8(source).wc_str(),
                                 wxString::FromUTF8(archive).wc_str()));
    // A folder that is not empty, where a file should go.
    fs::create_directories(work + "/App.plist/kept");
    const tw::test::LockedFolder locked(tw::test::MakeTempDir("locked"));
    ASSERT_TRUE(locked.Locked()) << "cannot lock a folder here";
    const std::string inLocked = locked.path + "/App.ipa";
    const int refused = geteuid() == 0 ? EPERM : EACCES; // root meets the immutable flag
    auto W = [](const std::string& path) { return wxString::FromUTF8(path); };

    const struct
    {
        const char* what;
        std::function<bool()> write;
        std::string named; // the path the reason names
        int error;         // what the system says, in its own words
    } rows[] = {
        {"an atomic save's temporary file",
         [&] { return wxSaveFileAtomically(W(inLocked), std::string("plist")); }, inLocked, refused},
        {"an atomic save's rename over a folder",
         [&] { return wxSaveFileAtomically(W(work + "/App.plist"), std::string("plist")); },
         work + "/App.plist", EISDIR},
        {"an atomic save's writing",
         [&] { return wxSaveFileAtomically(W(work + "/big.plist"), std::string(200000, 'x')); },
         work + "/big.plist", EFBIG},
        {"an atomic copy",
         [&] { return wxCopyFileAtomically(W(archive), W(inLocked)); }, inLocked, refused},
        {"a package's temporary file",
         [&] { return CreateZipFromDir(W(source).wc_str(), W(inLocked).wc_str()); }, inLocked,
         refused},
        {"a package's writing",
         [&] { return CreateZipFromDir(W(source).wc_str(), W(work + "/big.ipa").wc_str()); },
         work + "/big.ipa", EFBIG},
        {"an unpacked package's folder",
         [&] { return ExtractZipFiles(W(archive), W(locked.path)); }, locked.path + "/book", refused},
        {"an unpacked package's writing",
         [&] { return ExtractZipFiles(W(archive), W(work + "/unpacked")); },
         work + "/unpacked/book/content/page1.jpg", EFBIG},
        {"a book copy",
         [&] { return wxCopyDir(W(source + "/book"), W(locked.path + "/book")); },
         locked.path + "/book", refused},
        {"a folder",
         [&] { return wxFileName::Mkdir(W(locked.path + "/Android"), 0777, wxPATH_MKDIR_FULL); },
         locked.path + "/Android", refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tw::test::LogCapture log;
        TWApp app(1);
        RecordingHandler window;
        {
            std::optional<tw::test::FileSizeLimit> limit;
            if (row.error == EFBIG)
                limit.emplace(100000);
            TWAppExportManager manager(&app, &window);
            manager.AddExport(new FailingWriteExport(&app, row.write));
            manager.DoExport(true);
        }
        EXPECT_EQ(window.Count(Report::Error), 1);
        const std::string reason = app.GetExportReason().utf8_string();
        EXPECT_NE(reason.find(row.named), std::string::npos) << reason << "\n" << log.All();
        // The system's own words, once.
        const std::string words = std::strerror(row.error);
        EXPECT_NE(reason.find(words), std::string::npos) << reason << "\n" << log.All();
        EXPECT_EQ(reason.find(words, reason.find(words) + 1), std::string::npos) << reason;
    }
}
