// libFuzzer target for what an FTP server sends: the replies of the
// control connection, read as the connection reads them, and the names of a
// listing.  The first byte of the input is the size of the pieces in which
// the rest arrives, so a reply split anywhere must read as the same reply
// as when it arrives whole.
#include "FuzzSupport.h"
#include "TWFTPReply.h"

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

    // The same bytes as a listing: every name is a whole line of them, in
    // UTF-8, without the line's CR LF.
    wxArrayString names;
    TWParseFTPListing(stream, names);
    size_t lines = 1;
    for (char c : stream)
        lines += c == '\n';
    if (names.size() > lines)
        __builtin_trap();
    std::string withoutCR;
    for (char c : stream)
        if (c != '\r')
            withoutCR += c;
    for (const wxString& name : names) {
        const std::string bytes = name.utf8_string();
        if (bytes.empty() || bytes.find_first_of("\r\n") != std::string::npos ||
            withoutCR.find(bytes) == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
