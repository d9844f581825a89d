// Judging a book folder as it is judged when it is added and copied: a
// plain book of 30,000 pages against one of 3,000, and a book whose 20
// levels of folders each link twice to the next (2^20 paths to the last)
// against one of 10 levels.  Each ratio should stay near the ratio of the
// entries (10 and 2), far from that of the paths (1,024 for the graph).
// Then the count of what an Android package of a graph book would hold
// (each folder's files once per path): 30 levels against 10, near 3 (the
// folders), far from the paths' 2^20.  And the count of a book whose
// links all lead to one file, each file of the book counted once by
// device and inode: 30,000 links against 3,000, near 10.
//
//   build/bench/BookLoadBench [rounds]
#include <wx/string.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "TWEBookLoader.h"

namespace {

namespace fs = std::filesystem;

// A plain write: an atomic save syncs each of the 33,000 files.
void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string MakeShell(const std::string& folder)
{
    fs::create_directories(folder + "/content/medium");
    fs::create_directories(folder + "/data");
    Write(folder + "/data/bookinfo.xml", "<bookinfo title='Bench'/>");
    return folder;
}

// A book of pages small files (their number is what is measured).
std::string MakePlainBook(const std::string& parent, int pages)
{
    const std::string folder = MakeShell(parent + "/plain-" + std::to_string(pages));
    for (int page = 1; page <= pages; ++page)
        Write(folder + "/content/medium/page" + std::to_string(page) + ".jpg", "\xff\xd8");
    return folder;
}

// A book of levels folders, each holding a page and links a and b to the
// next.
std::string MakeGraphBook(const std::string& parent, int levels)
{
    const std::string folder = MakeShell(parent + "/graph-" + std::to_string(levels));
    Write(folder + "/content/medium/page1.jpg", "\xff\xd8");
    for (int n = 1; n <= levels; ++n) {
        const std::string level = folder + "/levels/" + std::to_string(n);
        fs::create_directories(level);
        Write(level + "/page.jpg", "\xff\xd8");
        if (n < levels) {
            symlink(("../" + std::to_string(n + 1)).c_str(), (level + "/a").c_str());
            symlink(("../" + std::to_string(n + 1)).c_str(), (level + "/b").c_str());
        }
    }
    return folder;
}

// A book whose one large page is reached by links more.
std::string MakeFileLinkBook(const std::string& parent, int links)
{
    const std::string folder = MakeShell(parent + "/file-links-" + std::to_string(links));
    Write(folder + "/content/medium/page1.jpg", std::string(100000, 'p'));
    fs::create_directories(folder + "/content/many");
    for (int n = 1; n <= links; ++n)
        symlink("../medium/page1.jpg", (folder + "/content/many/" + std::to_string(n)).c_str());
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string root = bench::StartPrivateRun("tw-book-load-bench");
    if (root.empty())
        return 1;
    const double small = bench::MedianBookLoad(MakePlainBook(root, 3000), rounds);
    const double large = bench::MedianBookLoad(MakePlainBook(root, 30000), rounds);
    const double shallow = bench::MedianBookLoad(MakeGraphBook(root, 10), rounds);
    const double deep = bench::MedianBookLoad(MakeGraphBook(root, 20), rounds);
    const auto measure = [rounds](const std::string& book) {
        return bench::MedianSeconds(
            [&] {
                TWBookReach reach;
                return TWMeasureBook(wxString::FromUTF8(book), reach) && reach.Outgrows();
            },
            rounds);
    };
    const double counted10 = measure(MakeGraphBook(root, 10));
    const double counted30 = measure(MakeGraphBook(root, 30));
    const double linked3k = measure(MakeFileLinkBook(root, 3000));
    const double linked30k = measure(MakeFileLinkBook(root, 30000));
    bench::EndPrivateRun(root);
    if (small < 0 || large < 0 || shallow < 0 || deep < 0 || counted10 < 0 || counted30 < 0 ||
        linked3k < 0 || linked30k < 0) {
        std::fprintf(stderr, "a book did not load\n");
        return 1;
    }
    std::printf("3,000 pages:  %.4f s (median of %d)\n", small, rounds);
    std::printf("30,000 pages: %.4f s (median of %d)\n", large, rounds);
    std::printf("ratio 30,000 / 3,000: %.2f (goal <= 15; 10 for a linear walk)\n", large / small);
    std::printf("graph of 10 levels: %.5f s, of 20 levels: %.5f s\n", shallow, deep);
    std::printf("ratio 20 / 10 levels: %.2f (goal <= 4; 2 for a linear walk, 1,024 for one "
                "walk per path)\n",
                deep / shallow);
    std::printf("package count of 10 levels: %.5f s, of 30 levels: %.5f s\n", counted10, counted30);
    std::printf("ratio 30 / 10 levels: %.2f (goal <= 6; 3 for a linear count, 2^20 for one count "
                "per path)\n",
                counted30 / counted10);
    std::printf("package count of 3,000 links to one file: %.5f s, of 30,000: %.5f s\n", linked3k,
                linked30k);
    std::printf("ratio 30,000 / 3,000 links: %.2f (goal <= 15; 10 for a linear count)\n",
                linked30k / linked3k);
    return 0;
}
