// Reading a book folder whose description holds a title of 1 MB and one of
// 10 MB, as a book is read when it is added and at every start.  The load
// should grow with the text and no faster: the median of each and their
// ratio are printed.  Goal: <= 15 (10 for a load that is exactly linear;
// one in the square of the length, as it once was, gives 100).
//
//   build/bench/BookTitleBench [rounds]
#include <wx/string.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TWAtomicSave.h"
#include "TWEBookLoader.h"

namespace {

namespace fs = std::filesystem;

// A book folder below parent whose title is size bytes of text (mostly
// ASCII, with a non-ASCII letter now and then, as a real title has).
std::string MakeTitledBook(const std::string& parent, size_t size)
{
    const std::string folder = parent + "/book-" + std::to_string(size);
    fs::create_directories(folder + "/content/medium");
    fs::create_directories(folder + "/data");
    std::string title;
    title.reserve(size + 16);
    while (title.size() < size)
        title += "Meer und K\xc3\xbcste ";
    title.resize(size - size % 16);
    wxSaveFileAtomically(wxString::FromUTF8(folder + "/content/medium/page1.jpg"), std::string("\xff\xd8"));
    wxSaveFileAtomically(wxString::FromUTF8(folder + "/data/bookinfo.xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bookinfo title=\"" + title +
                             "\"/>\n");
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Every large block from fresh pages, for both sizes: left to itself the
    // allocator keeps the 1 MB title's blocks for the next round but maps
    // the 10 MB title's anew each time, and the ratio would measure that.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const std::string root = bench::StartPrivateRun("tw-title-bench");
    if (root.empty())
        return 1;
    const std::string small = MakeTitledBook(root, 1 << 20);
    const std::string large = MakeTitledBook(root, 10 << 20);
    const double smallTime = bench::MedianBookLoad(small, rounds);
    const double largeTime = bench::MedianBookLoad(large, rounds);
    bench::EndPrivateRun(root);
    if (smallTime < 0 || largeTime < 0) {
        std::fprintf(stderr, "a book did not load\n");
        return 1;
    }
    std::printf("1 MB title:  %.3f s (median of %d)\n", smallTime, rounds);
    std::printf("10 MB title: %.3f s (median of %d)\n", largeTime, rounds);
    std::printf("ratio 10 MB / 1 MB: %.2f (goal <= 15)\n", largeTime / smallTime);
    return 0;
}
