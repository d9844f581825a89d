// The property-list codec against libplist on the same large Info.plist-like
// document, in both forms, reading and writing; prints our time over
// libplist's for each (below 1.0: we are faster).
#include "plist/Plist.hpp"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>
#include <sstream>
#include <string>

namespace {

// Thousands of keys in the shapes of a real Info.plist: identifiers and
// version texts, URL-type and document-type arrays of dictionaries, icon
// lists, integers, reals, booleans, dates and data blobs.
Plist::dictionary_type MakeDocument()
{
    // The dictionary is filled here and returned by value; each key carries its index, so all
    // 2,000 keys are distinct.
    Plist::dictionary_type root;
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        // i % 8 picks one of eight shapes, so each shape gets 250 keys; for example, i = 10 gives
        // 10 % 8 = 2, a "CFBundleDocumentTypes10" array of four dictionaries.
        switch (i % 8) {
        case 0:
            root["CFBundleIdentifier" + n] = std::string("com.example.reader.module" + n);
            break;
        case 1:
            root["CFBundleShortVersionString" + n] = std::string("2.0." + n);
            break;
        case 2: {
            Plist::array_type types;
            for (int j = 0; j < 4; ++j)
                types.push_back(Plist::dictionary_type{
                    {"CFBundleTypeName", std::string("Document type " + n + "." + std::to_string(j))},
                    {"CFBundleTypeRole", std::string("Viewer")},
                    {"LSHandlerRank", std::string("Alternate")},
                    {"LSItemContentTypes", Plist::array_type{std::string("public.data"), std::string("org.example.book")}},
                });
            root["CFBundleDocumentTypes" + n] = types;
            break;
        }
        case 3:
            // The third element is computed in long long, the same integer type as 1LL and 2LL, so
            // all three elements are stored alike; i = 3 gives 196611.
            root["UIDeviceFamily" + n] = Plist::array_type{1LL, 2LL, static_cast<long long>(i) * 65537};
            break;
        case 4:
            // This branch only sees i % 8 == 4, so i % 16 is 4 or 12: i = 4 stores true and i = 12
            // stores false, half of each.
            root["LSRequiresIPhoneOS" + n] = (i % 16) == 4;
            break;
        case 5:
            // Successive dates here are 8 hours apart, since i steps by 8 within this branch.
            root["BuildDate" + n] = PlistDate(1700000000 + i * 3600LL);
            break;
        case 6:
            // Sizes run from 64 to 448 bytes: i = 6 gives 6 % 7 = 6 and 64 + 384 = 448 bytes, and
            // i = 14 gives 64 bytes, each filled with the byte char(i).
            root["ProvisioningBlob" + n] = Plist::data_type(64 + static_cast<size_t>(i % 7) * 64, static_cast<char>(i));
            break;
        default:
            // This is the i % 8 == 7 case; Scale varies with i, for example 2.007 for i = 7.
            root["UIStatusBar" + n] = Plist::dictionary_type{
                {"Scale", 2.0 + i / 1000.0},
                {"Icons", Plist::array_type{std::string("Icon-60@2x"), std::string("Icon-76"), std::string("Icon-83.5@2x")}},
                {"Nested", Plist::dictionary_type{{"Depth", 3LL}, {"Name", std::string("nested key " + n)}}},
            };
        }
    }
    return root;
}

// Holds the one document in every form the benchmarks need: our dictionary, our binary and XML
// output, and libplist's tree.
struct Documents
{
    std::string binary, xml;
    plist_t theirs = nullptr;
    Plist::dictionary_type ours;

    Documents()
    {
        ours = MakeDocument();
        Plist::PlistHelperData data;
        Plist::writePlistBinary(data, ours);
        // The bytes are copied into a string so that both readers take the same buffer through
        // data() and size().
        binary.assign(data.objectBytes.begin(), data.objectBytes.end());
        std::ostringstream text;
        Plist::writePlistXML(text, ours);
        xml = text.str();
        // libplist's tree is parsed from our binary output, so its write benchmarks serialize the
        // same content ours do.
        plist_from_bin(binary.data(), static_cast<uint32_t>(binary.size()), &theirs);
    }
};

const Documents& Docs()
{
    // A function-local static is built on the first call; main makes that call before any
    // benchmark runs, so building stays out of the timed loops.
    static const Documents documents;
    return documents;
}

void BinaryRead_Ours(benchmark::State& state)
{
    const std::string& bytes = Docs().binary;
    for (auto _ : state) {
        // Each iteration reads into a fresh dictionary, and its destruction at the end of the
        // iteration is timed, just as plist_free is on the libplist side.
        Plist::dictionary_type result;
        Plist::readPlist(bytes.data(), static_cast<long long>(bytes.size()), result);
        benchmark::DoNotOptimize(result);
    }
    // Throughput is iterations times the binary size.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BinaryRead_Libplist(benchmark::State& state)
{
    const std::string& bytes = Docs().binary;
    for (auto _ : state) {
        plist_t result = nullptr;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &result);
        benchmark::DoNotOptimize(result);
        plist_free(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BinaryWrite_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        Plist::PlistHelperData data;
        // After the first call Docs() only returns the static, so calling it inside the loop adds
        // little.
        Plist::writePlistBinary(data, Docs().ours);
        benchmark::DoNotOptimize(data.objectBytes.data());
    }
}

void BinaryWrite_Libplist(benchmark::State& state)
{
    for (auto _ : state) {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(Docs().theirs, &bytes, &length);
        benchmark::DoNotOptimize(bytes);
        // The buffer allocated by plist_to_bin is released inside the loop, so the release counts
        // in libplist's time.
        plist_to_bin_free(bytes);
    }
}

void XMLRead_Ours(benchmark::State& state)
{
    const std::string& text = Docs().xml;
    for (auto _ : state) {
        Plist::dictionary_type result;
        // The XML text goes through the same readPlist call as the binary bytes.
        Plist::readPlist(text.data(), static_cast<long long>(text.size()), result);
        benchmark::DoNotOptimize(result);
    }
}

void XMLRead_Libplist(benchmark::State& state)
{
    const std::string& text = Docs().xml;
    for (auto _ : state) {
        plist_t result = nullptr;
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &result);
        benchmark::DoNotOptimize(result);
        plist_free(result);
    }
}

void XMLWrite_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        std::ostringstream text;
        Plist::writePlistXML(text, Docs().ours);
        benchmark::DoNotOptimize(text);
    }
}

void XMLWrite_Libplist(benchmark::State& state)
{
    for (auto _ : state) {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(Docs().theirs, &text, &length);
        benchmark::DoNotOptimize(text);
        plist_to_xml_free(text);
    }
}

// Times are kept in microseconds; the adjusted times read in ReportRuns come in this unit, which
// PrintRatios labels "us".
BENCHMARK(BinaryRead_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BinaryRead_Libplist)->Unit(benchmark::kMicrosecond);
BENCHMARK(BinaryWrite_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BinaryWrite_Libplist)->Unit(benchmark::kMicrosecond);
BENCHMARK(XMLRead_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(XMLRead_Libplist)->Unit(benchmark::kMicrosecond);
BENCHMARK(XMLWrite_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(XMLWrite_Libplist)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration (the median when repeated) to print
// the ratios at the end.  CPU time is the fairer measure on a busy machine
// (both sides are single-threaded); wall time is printed beside it.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // A median aggregate always sets a benchmark's time and blocks later plain iteration runs from
    // replacing it; without repetitions, the single iteration run is used instead.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !_fromMedian.count(name))) {
                _times[name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
                if (median)
                    _fromMedian.insert(name);
            }
        }
        // The normal console table is still printed after the times are recorded.
        ConsoleReporter::ReportRuns(runs);
    }

    // Each ratio is ours over libplist's, for example 120 µs against 200 µs prints 0.60.
    void PrintRatios() const
    {
        std::printf("\nDocument: %zu bytes binary, %zu bytes XML\n", Docs().binary.size(), Docs().xml.size());
        std::printf("%-12s %12s %14s %9s   %12s %14s %9s\n", "operation", "ours cpu us", "libplist cpu us",
                    "ratio", "ours wall us", "libplist wall", "ratio");
        for (const char* operation : {"BinaryRead", "BinaryWrite", "XMLRead", "XMLWrite"}) {
            const auto ours = _times.find(std::string(operation) + "_Ours");
            const auto theirs = _times.find(std::string(operation) + "_Libplist");
            // An operation is skipped when either side did not run, for example under a benchmark
            // filter.
            if (ours == _times.end() || theirs == _times.end())
                continue;
            std::printf("%-12s %12.1f %14.1f %9.2f   %12.1f %14.1f %9.2f\n", operation, ours->second.cpu,
                        theirs->second.cpu, ours->second.cpu / theirs->second.cpu, ours->second.wall,
                        theirs->second.wall, ours->second.wall / theirs->second.wall);
        }
    }

private:
    struct Times
    {
        double cpu = 0, wall = 0;
    };
    // Keyed by function name, such as "BinaryRead_Ours".
    std::map<std::string, Times> _times;
    std::set<std::string> _fromMedian;
};

} // namespace

// The defaults go first, so later flags from the command line override them.
int main(int argc, char** argv)
{
    // Repetitions in random interleaving, so that a change in the machine's
    // load falls on both libraries alike; flags given on the command line
    // come after these and win.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=9"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    // argc is taken before the terminator is pushed, so it counts only the real arguments.
    argc = static_cast<int>(args.size());
    // The null entry makes argv[argc] null, as in the argv a program receives.
    args.push_back(nullptr);
    argv = args.data();
    // Initialize removes the flags it recognizes and leaves the rest in argv.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The two libraries must agree on the document before their times mean anything.
    plist_t theirs = nullptr;
    plist_from_xml(Docs().xml.data(), static_cast<uint32_t>(Docs().xml.size()), &theirs);
    // Only the top-level key counts are compared: both sides must hold 2,000 keys.
    if (!theirs || plist_dict_get_size(theirs) != Docs().ours.size()) {
        std::fprintf(stderr, "libplist does not read the document as we wrote it\n");
        return 1;
    }
    plist_free(theirs);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios are printed after the whole run, from the times ReportRuns collected.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
