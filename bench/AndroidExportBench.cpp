// The Android export of an app with a 300-page book, beside the sum of the
// tool runs it is made of, measured in the same run on the same files:
// apktool d of the template, apktool b of the export's filled work folder,
// jarsigner on that package and zipalign of the signed one.
//
//   AndroidExportBench [pages] [runs]     (defaults 300 and 2)
//
// Prints the best time of each side and their ratio.  The export adds what
// the tool runs alone do not: copying the book and the images in, the text
// edits, emptying apktool's framework store, checking the signature and
// delivering the package.
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AndroidTools.h"
#include "BenchSupport.h"
#include "TWAndroidAppExport.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWConfig.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::Run;
using bench::Seconds;

// CPU seconds of this process and of its finished children so far: on a
// busy machine they say more than the wall clock about the work itself.
double CpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct ToolTimes
{
    double decode = 0, build = 0, sign = 0, align = 0;
    double Sum() const { return decode + build + sign + align; }
};

double Timed(const std::vector<std::string>& argv, bool& ok, const std::string& folder = "")
{
    const auto start = Clock::now();
    ok = Run(argv, folder) == 0 && ok;
    return Seconds(start);
}

// The four tool runs of an export, on the files the export just used: the
// template, the export's work folder, the keystore.
ToolTimes ToolRuns(const std::string& root, const wxString& workDir, const std::string& password,
                   bool& ok)
{
    const std::string tools = root + "/tools";
    fs::remove_all(tools);
    fs::create_directories(tools + "/framework");
    const std::string keystore = TWAppConfig::GetDefaultKeystoreFile().utf8_string();
    const std::string alias = TWAppConfig::GetDefaultKeystoreAlias().utf8_string();
    setenv("BENCH_PASS", password.c_str(), 1);

    ToolTimes t;
    t.decode = Timed({"apktool", "-f", "d", TWConfig::GetResourcesPath().utf8_string() + "/PageDeck.apk",
                      "-o", tools + "/app", "-p", tools + "/framework"},
                     ok);
    t.build = Timed({"apktool", "-f", "b", workDir.utf8_string(), "-o", tools + "/built.apk", "-p",
                     tools + "/framework"},
                    ok);
    t.sign = Timed({"jarsigner", "-sigalg", "SHA256withRSA", "-digestalg", "SHA-256", "-storepass:env",
                    "BENCH_PASS", "-keypass:env", "BENCH_PASS", "-keystore", keystore,
                    tools + "/built.apk", alias},
                   ok);
    t.align = Timed({"zipalign", "4", tools + "/built.apk", tools + "/aligned.apk"}, ok);
    unsetenv("BENCH_PASS");
    fs::remove_all(tools);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    const int pages = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 2;

    const std::string root = bench::StartPrivateRun("tw-androidbench");
    if (root.empty())
        return 2;

    std::printf("generating a %d-page book...\n", pages);
    const std::string book = bench::MakeBook(root + "/books", pages, 64);

    TWApp* app = bench::MakeApp(root, book);
    TWAppConfig& config = app->config;
    config.enableAndroidExport = true;
    config.outputPath = wxString::FromUTF8(root + "/output");
    config.androidInfo.bundleID = "com.tomewright.bench";
    config.iosInfo.bundleVersion = 1;
    config.iosInfo.versionString = "0.0";

    // The keystore exists, as it does after the first export.
    const std::string password = TWAppConfig::GetDefaultKeystorePass().utf8_string();
    if (!Android_CreateKey(TWAppConfig::GetDefaultKeystoreAlias(), TWAppConfig::GetDefaultKeystorePass(),
                           TWAppConfig::GetDefaultKeystoreFile())) {
        std::fprintf(stderr, "cannot create the keystore\n");
        return 1;
    }

    double bestExport = 1e9, bestTools = 1e9, bestExportCpu = 1e9, bestToolsCpu = 1e9;
    ToolTimes bestParts;
    for (int run = 0; run < runs; ++run) {
        TWAndroidAppExport exporter(app, nullptr);
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        const bool ok = exporter.DoExport();
        const double seconds = Seconds(start);
        const double exportCpu = CpuSeconds() - cpuStart;
        if (!ok) {
            std::fprintf(stderr, "export failed: %s\n", app->GetExportError().utf8_string().c_str());
            return 1;
        }
        bool toolsOk = true;
        const double toolsCpuStart = CpuSeconds();
        const ToolTimes parts = ToolRuns(root, exporter.workDir, password, toolsOk);
        const double toolsCpu = CpuSeconds() - toolsCpuStart;
        if (!toolsOk) {
            std::fprintf(stderr, "a tool run failed\n");
            return 1;
        }
        std::printf("run %d: export %.3f s (cpu %.3f s), tools %.3f s (cpu %.3f s; d %.3f, b %.3f, "
                    "jarsigner %.3f, zipalign %.3f)\n",
                    run + 1, seconds, exportCpu, parts.Sum(), toolsCpu, parts.decode, parts.build,
                    parts.sign, parts.align);
        bestExport = std::min(bestExport, seconds);
        bestExportCpu = std::min(bestExportCpu, exportCpu);
        bestToolsCpu = std::min(bestToolsCpu, toolsCpu);
        if (parts.Sum() < bestTools) {
            bestTools = parts.Sum();
            bestParts = parts;
        }
    }
    const auto apk = fs::file_size(app->GetAndroidFile().GetFullPath().utf8_string());
    std::printf("book: %d pages; package: %.1f MB\n", pages, apk / 1e6);
    std::printf("Android export (signed, aligned):        %.3f s\n", bestExport);
    std::printf("tool runs (apktool d + b, jarsigner, zipalign): %.3f s\n", bestTools);
    std::printf("ratio: %.2f (goal <= 1.15); cpu time ratio: %.2f (%.3f s / %.3f s)\n",
                bestExport / bestTools, bestExportCpu / bestToolsCpu, bestExportCpu, bestToolsCpu);

    bench::EndPrivateRun(root);
    return 0;
}
