/*
 * Shared helpers for the benchmarks: timing with the steady clock and medians over rounds, running
 * a tool in a forked child with its output discarded, reading a shell command's output, a private
 * temporary root, and generated books and apps. StartPrivateRun has to come before anything that
 * uses the toolkit's images or the app list. EndPrivateRun comes last: it resets the app manager,
 * stops the toolkit and removes the root with everything made below it.
 */
#include "BenchSupport.h"

#include "TWEBookLoader.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "TWApp.h"
#include "TWAppManager.h"

namespace fs = std::filesystem;

namespace bench {

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double MedianSeconds(const std::function<bool()>& run, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // One failing round ends the timing at once with -1, so callers only check for a negative
        // result.
        if (!run())
            return -1;
        times.push_back(Seconds(start));
    }
    std::sort(times.begin(), times.end());
    // For an odd count this is the middle time, e.g. index 2 of 5; for an even count it is the
    // upper of the two middle times, e.g. index 2 of 4.
    return times[times.size() / 2];
}

double MedianBookLoad(const std::string& folder, int rounds)
{
    return MedianSeconds([&] { return TWEBookLoader().Load(wxString::FromUTF8(folder)); }, rounds);
}

int Run(const std::vector<std::string>& argv, const std::string& folder)
{
    pid_t pid = fork();
    if (pid == 0) {
        // A folder that cannot be entered ends the child with 127, the same code a failed execvp
        // gives.
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(127);
        // execvp needs a null-terminated array of char*; the pointers borrow argv's strings, which
        // live until exec replaces the child.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // If /dev/null cannot be opened, the tool writes to the bench's own stdout and stderr.
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, not an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        // Reads in blocks of 512 bytes until end of stream; a command that cannot start gives an
        // empty string.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string StartPrivateRun(const std::string& name)
{
    std::string tmpl = "/tmp/" + name + ".XXXXXX";
    // mkdtemp rewrites the six X's inside the string's own buffer, so tmpl then names the folder
    // it made.
    if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return std::string();
    }
    const std::string root = tmpl;
    // Each variable gets a folder of its own name below root, e.g. root/HOME, before the toolkit
    // or the app can read it.
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const std::string folder = root + "/" + v;
        fs::create_directories(folder);
        setenv(v, folder.c_str(), 1);
    }
    // A TOMEWRIGHT_RESOURCES already set is kept; only when it is unset does it point at
    // TW_RESOURCES_DIR.
    if (!getenv("TOMEWRIGHT_RESOURCES"))
        setenv("TOMEWRIGHT_RESOURCES", TW_RESOURCES_DIR, 1);

    if (!wxInitialize()) {
        std::fprintf(stderr, "cannot initialise wxWidgets\n");
        fs::remove_all(root);
        return std::string();
    }
    wxInitAllImageHandlers();
    wxLog::EnableLogging(false);
    return root;
}

void EndPrivateRun(const std::string& root)
{
    TWAppManager::Reset();
    wxUninitialize();
    fs::remove_all(root);
}

namespace {

void WritePage(const std::string& path, int seed, int grain)
{
    // The page number is the seed, so every page is the same in each run.
    std::mt19937 random(seed);
    const int w = 1024, h = 1366;
    wxImage image(w, h);
    unsigned char* data = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = data + 3 * (y * w + x);
            const int noise = static_cast<int>(random() % grain);
            // Red follows x, green follows y and blue follows the seed, each with the same noise
            // below grain; e.g. x = 512 gives 512 * 255 / 1024 = 127 plus noise, wrapped to a
            // byte.
            p[0] = static_cast<unsigned char>((x * 255 / w + noise) & 0xff);
            p[1] = static_cast<unsigned char>((y * 255 / h + noise) & 0xff);
            p[2] = static_cast<unsigned char>((seed * 37 + noise) & 0xff);
        }
    image.SetOption(wxIMAGE_OPTION_QUALITY, 80);
    image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_JPEG);
}

} // namespace

std::string MakeBook(const std::string& parent, int pages, int grain)
{
    const std::string book = parent + "/Bench Book";
    fs::create_directories(book + "/data");
    fs::create_directories(book + "/content/medium");
    std::ofstream(book + "/data/bookinfo.xml") << "<?xml version=\"1.0\"?>\n<bookinfo title=\"Bench Book\"/>\n";
    // Pages are numbered from 1, page1.jpg to pageN.jpg.
    for (int i = 1; i <= pages; ++i)
        WritePage(book + "/content/medium/page" + std::to_string(i) + ".jpg", i, grain);
    return book;
}

TWApp* MakeApp(const std::string& root, const std::string& book)
{
    TWApp* app = new TWApp;
    app->name = "Bench App";
    app->AddBook(wxString::FromUTF8(book).wc_str());
    TWAppManager::Get()->AddApp(app);
    // The icon and launch image are single-colour PNGs written below root before they are set on
    // the app.
    wxImage icon(1024, 1024);
    icon.SetRGB(wxRect(0, 0, 1024, 1024), 40, 90, 160);
    icon.SaveFile(wxString::FromUTF8(root + "/icon.png"), wxBITMAP_TYPE_PNG);
    wxImage launch(1242, 2208);
    launch.SetRGB(wxRect(0, 0, 1242, 2208), 230, 220, 200);
    launch.SaveFile(wxString::FromUTF8(root + "/launch.png"), wxBITMAP_TYPE_PNG);
    app->SetAppIcon(wxString::FromUTF8(root + "/icon.png").wc_str());
    app->SetStartupImage(wxString::FromUTF8(root + "/launch.png").wc_str());
    return app;
}

} // namespace bench
