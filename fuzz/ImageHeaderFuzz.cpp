// libFuzzer target for the image header reader: the sides a PNG's header
// and a JPEG's frame header declare, read before anything is decoded.  Any
// bytes read or give false, and what a header declares is read from the
// header alone: the same bytes with more after them read the same.  The
// sanitizers (and the library's checked indexing) catch everything else.
#include "TWImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool (*read)(const std::string&, uint32_t&, uint32_t&), const std::string& bytes)
{
    uint32_t width = 0, height = 0;
    if (!read(bytes, width, height))
        return;
    uint32_t longerWidth = 0, longerHeight = 0;
    if (!read(bytes + bytes, longerWidth, longerHeight) || longerWidth != width ||
        longerHeight != height)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(wxPngHeaderSize, bytes);
    Check(wxJpegHeaderSize, bytes);
    return 0;
}
