// The iOS export of an app with a 300-page book, beside the floor of the
// same file work done by Debian's tools in the same run: unzip the
// template, copy the book into the bundle, zip the bundle twice (one
// package each for device testing and the App Store).
//
//   IOSExportBench [pages] [runs]     (defaults 300 and 3)
//
// Prints the best time of each side and their ratio.  The export includes
// what the floor does not: the asset catalog, 21 icons and 13 launch images
// scaled and encoded, both property-list rewrites and two code signatures.
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWIOSAppExport.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int Run(const std::vector<std::string>& argv, const std::string& folder = "")
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A page as a scanner gives it: a JPEG of 1024 x 1366 with some grain over
// a gradient (about 250 KB), which deflate cannot shrink further.
void WritePage(const std::string& path, int seed)
{
    std::mt19937 random(seed);
    const int w = 1024, h = 1366;
    wxImage image(w, h);
    unsigned char* data = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = data + 3 * (y * w + x);
            const int noise = static_cast<int>(random() % 24);
            p[0] = static_cast<unsigned char>((x * 255 / w + noise) & 0xff);
            p[1] = static_cast<unsigned char>((y * 255 / h + noise) & 0xff);
            p[2] = static_cast<unsigned char>((seed * 37 + noise) & 0xff);
        }
    image.SetOption(wxIMAGE_OPTION_QUALITY, 80);
    image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_JPEG);
}

std::string MakeBook(const std::string& parent, int pages)
{
    const std::string book = parent + "/Bench Book";
    fs::create_directories(book + "/data");
    fs::create_directories(book + "/content/medium");
    std::ofstream(book + "/data/bookinfo.xml") << "<?xml version=\"1.0\"?>\n<bookinfo title=\"Bench Book\"/>\n";
    for (int i = 1; i <= pages; ++i)
        WritePage(book + "/content/medium/page" + std::to_string(i) + ".jpg", i);
    return book;
}

// A distribution identity in the stand-in keychain and a profile file.
std::string MakeIdentity(const std::string& root)
{
    const std::string keychain = root + "/keychain";
    fs::create_directories(keychain);
    fs::permissions(keychain, fs::perms::owner_all);
    const std::string stem = keychain + "/bench";
    Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=iPhone Distribution: Bench Team (BENCH00001)/OU=BENCH00001/O=Bench Team", "-addext",
         "extendedKeyUsage=codeSigning", "-keyout", stem + ".key", "-out", stem + ".pem"});
    fs::permissions(stem + ".key", fs::perms::owner_read | fs::perms::owner_write);
    setenv("TOMEWRIGHT_KEYCHAIN", keychain.c_str(), 1);
    std::string sha1 = Capture("openssl x509 -noout -fingerprint -sha1 -in '" + stem + ".pem'");
    sha1 = sha1.substr(sha1.find('=') + 1);
    sha1.erase(std::remove_if(sha1.begin(), sha1.end(), [](char c) { return c == ':' || c == '\n'; }),
               sha1.end());
    return sha1;
}

// Times each reported step of the export (a step lasts until the next
// report or the end).
class StepTimer : public TWAppExportHandler
{
public:
    void OnExportUpdate(TWAppExport*, long value, const wxString& message) override
    {
        marks.push_back({Clock::now(), message.utf8_string()});
    }
    void OnExportError(const wxString&) override {}
    void Print(Clock::time_point end) const
    {
        for (size_t i = 0; i < marks.size(); ++i) {
            const auto until = i + 1 < marks.size() ? marks[i + 1].first : end;
            std::printf("    %-28s %.3f s\n", marks[i].second.c_str(),
                        std::chrono::duration<double>(until - marks[i].first).count());
        }
    }
    std::vector<std::pair<Clock::time_point, std::string>> marks;
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Floor(const std::string& root, const std::string& book)
{
    const std::string work = root + "/floor";
    fs::remove_all(work);
    fs::create_directories(work + "/app");
    const auto start = Clock::now();
    Run({"unzip", "-q", TWConfig::GetResourcesPath().utf8_string() + "/PageDeck.ipa", "-d", work + "/app"});
    Run({"cp", "-r", book, work + "/app/Payload/PageDeck.app/LocalBook/1"});
    for (const char* package : {"test.ipa", "store.ipa"})
        Run({"zip", "-q", "-r", work + "/" + package, "."}, work + "/app");
    const double seconds = Seconds(start);
    fs::remove_all(work);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int pages = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    // A private home and temporary folder: the bench touches nothing of the
    // user's.
    char tmpl[] = "/tmp/tw-iosbench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const std::string folder = root + "/" + v;
        fs::create_directories(folder);
        setenv(v, folder.c_str(), 1);
    }
    if (!getenv("TOMEWRIGHT_RESOURCES"))
        setenv("TOMEWRIGHT_RESOURCES", TW_RESOURCES_DIR, 1);

    if (!wxInitialize()) {
        std::fprintf(stderr, "cannot initialise wxWidgets\n");
        return 2;
    }
    wxInitAllImageHandlers();
    wxLog::EnableLogging(false);

    std::printf("generating a %d-page book...\n", pages);
    const std::string book = MakeBook(root + "/books", pages);
    const std::string sha1 = MakeIdentity(root);

    TWApp* app = new TWApp;
    app->name = "Bench App";
    app->AddBook(wxString::FromUTF8(book).wc_str());
    TWAppManager::Get()->AddApp(app);
    {
        wxImage icon(1024, 1024);
        icon.SetRGB(wxRect(0, 0, 1024, 1024), 40, 90, 160);
        icon.SaveFile(wxString::FromUTF8(root + "/icon.png"), wxBITMAP_TYPE_PNG);
        wxImage launch(1242, 2208);
        launch.SetRGB(wxRect(0, 0, 1242, 2208), 230, 220, 200);
        launch.SaveFile(wxString::FromUTF8(root + "/launch.png"), wxBITMAP_TYPE_PNG);
        app->SetAppIcon(wxString::FromUTF8(root + "/icon.png").wc_str());
        app->SetStartupImage(wxString::FromUTF8(root + "/launch.png").wc_str());
    }
    TWConfig::Get()->launchMode = LAUNCH_CUTESCALE;
    TWAppConfig& config = app->config;
    config.enableIOSExport = true;
    config.outputPath = wxString::FromUTF8(root + "/output");
    IOSAppInfo& ios = config.iosInfo;
    ios.bundleID = "BENCH00001.com.tomewright.bench";
    ios.bundleVersion = 1;
    ios.versionString = "0.0";
    ios.appCategory = "Books";
    ios.enableTestOutput = ios.enableAppStoreOutput = true;
    ios.testProvision = ios.releaseProvision = "Bench";
    ios.testCASha1 = ios.releaseCASha1 = wxString::FromUTF8(sha1);
    for (const wxString& folder : {TWAppConfig::GetAdHocProvisionPath(), TWAppConfig::GetAppStoreProvisionPath()}) {
        fs::create_directories(folder.utf8_string());
        std::ofstream(folder.utf8_string() + "/Bench.mobileprovision") << "bench profile\n";
    }

    double bestExport = 1e9, bestFloor = 1e9;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(TWConfig::GetOutputTempPath().GetFullPath().utf8_string());
        StepTimer timer;
        TWIOSAppExport exporter(app, &timer);
        const auto start = Clock::now();
        const bool ok = exporter.DoExport();
        const double seconds = Seconds(start);
        timer.Print(Clock::now());
        if (!ok || !exporter.IsTestCodesignPass || !exporter.IsAppStoreCodesignPass) {
            std::fprintf(stderr, "export failed: %s\n", app->GetExportError().utf8_string().c_str());
            return 1;
        }
        const double floor = Floor(root, book);
        std::printf("run %d: export %.3f s, floor %.3f s\n", run + 1, seconds, floor);
        bestExport = std::min(bestExport, seconds);
        bestFloor = std::min(bestFloor, floor);
    }
    const auto ipa = fs::file_size(app->GetAppStoreFile().GetFullPath().utf8_string());
    std::printf("book: %d pages; package: %.1f MB\n", pages, ipa / 1e6);
    std::printf("iOS export (both packages, signed): %.3f s\n", bestExport);
    std::printf("floor (unzip, cp -r, zip twice):    %.3f s\n", bestFloor);
    std::printf("ratio: %.2f (goal <= 1.3)\n", bestExport / bestFloor);

    TWAppManager::Reset();
    wxUninitialize();
    fs::remove_all(root);
    return 0;
}
