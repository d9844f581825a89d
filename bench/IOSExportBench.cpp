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
#include <wx/utils.h>
#include <wx/xml/xml.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWIOSAppExport.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::Run;
using bench::Seconds;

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
    std::string sha1 = bench::Capture("openssl x509 -noout -fingerprint -sha1 -in '" + stem + ".pem'");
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

    const std::string root = bench::StartPrivateRun("tw-iosbench");
    if (root.empty())
        return 2;

    std::printf("generating a %d-page book...\n", pages);
    const std::string book = bench::MakeBook(root + "/books", pages, 24);
    const std::string sha1 = MakeIdentity(root);

    TWApp* app = bench::MakeApp(root, book);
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

    bench::EndPrivateRun(root);
    return 0;
}
