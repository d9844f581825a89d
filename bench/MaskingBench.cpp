// Masking the passwords of a line of 10 MB and one of 1 MB, as every log
// line and every line of a tool's output is masked: words that hold an '@'
// and a ':', addresses without a scheme glued to the word before them,
// mailboxes (an address with a scheme would reach the line's last '@' and
// be read at one go).  The
// masking should grow with the text and no faster: the median of each and
// their ratio are printed.  Goal: <= 15 (10 for a masking that is exactly
// linear; one that copies the whole text for every word gives 100).
//
//   build/bench/MaskingBench [rounds]
#include <wx/string.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "TWAddress.h"

namespace {

wxString MakeText(size_t size)
{
    static const char* const kWords[] = {"a@b:c",  "user=bob:pw@host", "mailto:ann@example.org",
                                         "12:30",  "(eve:e#v@h2)",     "sip:x:y@z",
                                         "done"};
    std::string text;
    text.reserve(size + 64);
    for (size_t i = 0; text.size() < size; ++i)
        text += std::string(kWords[i % (sizeof kWords / sizeof *kWords)]) + " ";
    return wxString::FromUTF8(text);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Every large block from fresh pages, for both sizes: left to itself the
    // allocator keeps the 1 MB text's blocks for the next round but maps the
    // 10 MB text's anew each time, and the ratio would measure that.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const wxString small = MakeText(1 << 20);
    const wxString large = MakeText(10 << 20);
    size_t shown = 0;
    auto masking = [&](const wxString* text) {
        return [text, &shown] {
            shown += TWMaskedAddresses(*text).size();
            return true;
        };
    };
    const double smallTime = bench::MedianSeconds(masking(&small), rounds);
    const double largeTime = bench::MedianSeconds(masking(&large), rounds);
    std::printf("1 MB text:  %.3f s (median of %d)\n", smallTime, rounds);
    std::printf("10 MB text: %.3f s (median of %d)\n", largeTime, rounds);
    std::printf("ratio 10 MB / 1 MB: %.2f (goal <= 15)\n", largeTime / smallTime);
    return shown > 0 ? 0 : 1;
}
