// The program's start-up to its shown main window with a list of 1,000
// apps, each with an icon of its own, against an empty list, in one run.
//
// Each start is the real program in a private home: from the process start
// until it reports "Main window shown" (right after the window is shown,
// with its visible tiles made).  Both runs use the command-line form, so
// that an empty list does not open the first-start wizard before the
// window; app.xml is restored before every start (each start is killed once
// the line is seen, before its log is written).  The two lists are started
// in turns; the medians and their ratio are printed.  Goal: <= 1.5.
//
//   tests/support/with-display.sh build/bench/StartupBench [apps] [rounds]
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TWApp.h"
#include "TWAppManager.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWInputFile.h"

namespace {

void UseHome(const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
}

// A home whose app list holds count apps, each with icon files of its own
// (a different picture each, so that no decoder cache helps).  Returns the
// path of its app.xml.
std::string MakeHome(const std::string& home, int count)
{
    UseHome(home);
    wxFileName::Mkdir(home + "/data/Tomewright", 0777, wxPATH_MKDIR_FULL);
    TWConfig::SetWorkPath(wxString::FromUTF8(home + "/data/Tomewright").wc_str());
    TWAppManager::Reset();
    TWAppManager* list = TWAppManager::Get();
    for (int i = 0; i < count; ++i) {
        auto* app = new TWApp(list->GetNewAppID());
        app->name = wxString::Format("Bench App %d", i + 1);
        wxImage icon(128, 128);
        icon.SetRGB(wxRect(0, 0, 128, 128), i % 256, (i * 7) % 256, (i * 13) % 256);
        icon.SetRGB(wxRect(16 + i % 64, 32, 48, 64), 255 - i % 256, 40, 90);
        icon.SaveFile(app->appFolder + "/appIcon.png", wxBITMAP_TYPE_PNG);
        icon.SaveFile(app->appFolder + "/appIconPreview.png", wxBITMAP_TYPE_PNG);
        app->appIcon = "appIcon.png";
        list->AddApp(app);
    }
    list->Save();
    const std::string file = list->GetAppListFile().ToStdString();
    TWAppManager::Reset();
    return file;
}

// Milliseconds from the program's start to its "Main window shown", or -1.
double StartOnce(const std::string& home, const std::string& appList, const std::string& savedList)
{
    if (!wxSaveFileAtomically(wxString::FromUTF8(appList), savedList))
        return -1;
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        UseHome(home);
        dup2(out[1], 2);
        dup2(out[1], 1);
        close(out[0]);
        execl(TW_PROGRAM, TW_PROGRAM, "-n", "Bench Run", (home + "/no-such-book").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    double ms = -1;
    char buffer[65536];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Only the new bytes (and the end of the old ones, where the line
        // may have begun) are searched: the whole text each time would
        // make this side's work grow with the square of the log.
        static const std::string marker = "Main window shown";
        const size_t from = seen.size() > marker.size() ? seen.size() - marker.size() : 0;
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(marker, from) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    if (getenv("TW_BENCH_VERBOSE"))
        printf("  %zu log lines before the window was shown\n",
               static_cast<size_t>(std::count(seen.begin(), seen.end(), '\n')));
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int apps = argc > 1 ? atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 7;
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: tests/support/with-display.sh %s\n", argv[0]);
        return 2;
    }
    char rootTemplate[] = "/tmp/tw-startup-bench.XXXXXX";
    const char* rootText = mkdtemp(rootTemplate);
    if (!rootText)
        return 2;
    const std::string root = rootText;
    if (!getenv("TOMEWRIGHT_RESOURCES"))
        setenv("TOMEWRIGHT_RESOURCES", TW_RESOURCES_DIR, 1);

    wxInitializer toolkit;
    wxLog::EnableLogging(false);
    wxInitAllImageHandlers();
    const std::string emptyHome = root + "/empty";
    const std::string fullHome = root + "/full";
    const std::string emptyList = MakeHome(emptyHome, 0);
    const std::string fullList = MakeHome(fullHome, apps);
    std::string emptySaved, fullSaved;
    if (!wxReadFileBytes(wxString::FromUTF8(emptyList), emptySaved, kMaxDataFileSize) ||
        !wxReadFileBytes(wxString::FromUTF8(fullList), fullSaved, kMaxDataFileSize)) {
        fprintf(stderr, "the app lists made in %s cannot be read\n", root.c_str());
        return 2;
    }

    StartOnce(emptyHome, emptyList, emptySaved); // warm-up: caches, fonts
    StartOnce(fullHome, fullList, fullSaved);
    std::vector<double> emptyTimes, fullTimes;
    for (int i = 0; i < rounds; ++i) {
        emptyTimes.push_back(StartOnce(emptyHome, emptyList, emptySaved));
        fullTimes.push_back(StartOnce(fullHome, fullList, fullSaved));
    }
    const bool failed = std::count(emptyTimes.begin(), emptyTimes.end(), -1.0) ||
                        std::count(fullTimes.begin(), fullTimes.end(), -1.0);
    const double emptyMs = Median(emptyTimes);
    const double fullMs = Median(fullTimes);
    const double emptyBest = *std::min_element(emptyTimes.begin(), emptyTimes.end());
    const double fullBest = *std::min_element(fullTimes.begin(), fullTimes.end());
    printf("program start-up to the shown main window, %d starts each:\n", rounds);
    printf("                 median      best\n");
    printf("  empty list:  %8.1f  %8.1f ms\n", emptyMs, emptyBest);
    printf("  %5d apps:  %8.1f  %8.1f ms\n", apps, fullMs, fullBest);
    printf("  ratio:       %8.2f  %8.2f (goal <= 1.5)\n", fullMs / emptyMs, fullBest / emptyBest);
    if (getenv("TW_BENCH_KEEP"))
        printf("homes kept in %s\n", root.c_str());
    else
        wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE);
    return failed ? 1 : 0;
}
