// libFuzzer target for what an FTP server sends: the replies of the
// control connection, read as the connection reads them, and the names of a
// listing.  The first byte of the input is the size of the pieces in which
// the rest arrives, so a reply split anywhere must read as the same reply
// as when it arrives whole.
#include "FuzzSupport.h"
#include "TWFTPReply.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Read
{
    std::vector<std::string> replies; // the text of each complete reply
    bool invalid = false;             // the reading stopped at a text that is no reply
};

// Reads replies the way the connection does: scan what has come, take a
// whole reply, or let the next piece come.  After a text that is no reply
// the connection is given up, so the reading stops there.
Read ReadReplies(const std::string& stream, size_t piece)
{
    Read read;
    std::string received;
    size_t offset = 0;
    for (;;) {
        char code = 0;
        std::string text;
        size_t used = 0;
        const TWFTPReplyScan scan = TWScanFTPReply(received, code, text, used);
        if (scan == TWFTPReplyScan::Complete) {
            if (used == 0 || used > received.size() || code != text[0] || code < '0' ||
                code > '9' || text.size() > 2 * kFTPMaxReply + 4)
                __builtin_trap();
            (void)TWDecodeFTPReply(text);
            unsigned short port = 0;
            if (TWParseFTPPassiveReply(TWDecodeFTPReply(text), port) && port == 0)
                __builtin_trap();
            received.erase(0, used);
            read.replies.push_back(text);
            continue;
        }
        if (scan == TWFTPReplyScan::Invalid) {
            if (used > received.size())
                __builtin_trap();
            read.invalid = true;
            return read;
        }
        if (offset >= stream.size())
            return read; // the server said no more
        const size_t count = std::min(piece, stream.size() - offset);
        received.append(stream, offset, count);
        offset += count;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tw::fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Read whole = ReadReplies(stream, stream.size() + 1);
    const Read pieces = ReadReplies(stream, 1 + data[0] % 64);
    if (whole.replies != pieces.replies || whole.invalid != pieces.invalid)
        __builtin_trap();

    // The same bytes as a listing: every name is a whole line of them (up
    // to its LF, without the CR of a CR LF), in the order of the lines, in
    // UTF-8, and holds no control character.
    wxArrayString names;
    TWParseFTPListing(stream, names);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= stream.size();) {
        const size_t end = std::min(stream.find('\n', at), stream.size());
        const size_t cr = end > at && stream[end - 1] == '\r' ? 1 : 0;
        lines.push_back(stream.substr(at, end - at - cr));
        at = end + 1;
    }
    size_t line = 0;
    for (const wxString& name : names) {
        const std::string bytes = name.utf8_string();
        while (line < lines.size() && lines[line] != bytes)
            ++line;
        if (bytes.empty() || line == lines.size())
            __builtin_trap();
        ++line;
        for (wxUniChar c : name)
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                __builtin_trap();
    }
    return 0;
}
