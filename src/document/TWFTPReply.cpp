#include "TWFTPReply.h"

#include "TWShowableText.h"

#include <wx/log.h>
#include <wx/regex.h>

#include <algorithm>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The next line from pos, without its CR LF; false when its end has not
// come.  A line past the bound ends the scan as a runaway either way.
enum class Line
{
    Read,
    Incomplete,
    Runaway
};

Line NextLine(const std::string& received, size_t& pos, std::string& line)
{
    const size_t end = received.find('\n', pos);
    if (end == std::string::npos)
        return received.size() - pos > kFTPMaxReply ? Line::Runaway : Line::Incomplete;
    if (end - pos > kFTPMaxReply)
        return Line::Runaway;
    line.assign(received, pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return Line::Read;
}

// Past this many, a listing of odd names is one line of a count, not a
// line for each.
const size_t kLoggedOddNames = 5;

} // namespace

TWFTPReplyScan TWScanFTPReply(const std::string& received, char& code, std::string& text,
                              size_t& used)
{
    size_t pos = 0;
    std::string line;
    const auto stop = [&](Line read) {
        used = read == Line::Runaway ? received.size() : pos;
        return read == Line::Incomplete ? TWFTPReplyScan::Incomplete : TWFTPReplyScan::Invalid;
    };
    Line read = NextLine(received, pos, line);
    if (read != Line::Read)
        return stop(read);
    used = pos;
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return TWFTPReplyScan::Invalid;
    text = line;
    if (line.size() > 3 && line[3] == '-') {
        // A multi-line reply ends with the line that has its code and a blank.
        const std::string last = line.substr(0, 3) + ' ';
        do {
            if (text.size() > kFTPMaxReply) {
                used = pos;
                return TWFTPReplyScan::Invalid;
            }
            read = NextLine(received, pos, line);
            if (read != Line::Read)
                return stop(read);
            text += '\n';
            text += line;
        } while (line.compare(0, 4, last) != 0 && line != last.substr(0, 3));
    }
    used = pos;
    code = text[0];
    return TWFTPReplyScan::Complete;
}

wxString TWDecodeFTPReply(const std::string& text)
{
    if (TWIsWellFormedUTF8(text))
        return wxString::FromUTF8(text.data(), text.size());
    return wxString(text.data(), wxConvISO8859_1, text.size());
}

bool TWParseFTPPassiveReply(const wxString& reply, unsigned short& port)
{
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the six numbers are
    // found wherever the server puts them.
    static const wxRegEx numbers("([0-9]{1,3}),([0-9]{1,3}),([0-9]{1,3}),([0-9]{1,3}),"
                                 "([0-9]{1,3}),([0-9]{1,3})");
    if (!reply.StartsWith("227") || !numbers.Matches(reply))
        return false;
    unsigned long parts[6];
    for (size_t i = 0; i < 6; ++i)
        if (!numbers.GetMatch(reply, i + 1).ToULong(&parts[i]) || parts[i] > 255)
            return false;
    port = static_cast<unsigned short>(parts[4] * 256 + parts[5]);
    return port != 0;
}

void TWParseFTPListing(const std::string& bytes, wxArrayString& names)
{
    size_t odd = 0;
    const auto leaveOut = [&](const char* why, const std::string& name) {
        if (++odd <= kLoggedOddNames)
            wxLogMessage("FTP listing: left out a name that %s: %s", why, TWEscapedBytes(name));
    };
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        // Only the CR of a CR LF ends a line; any other is part of the name.
        const size_t length = end - start - (end > start && bytes[end - 1] == '\r' ? 1 : 0);
        const std::string name = bytes.substr(start, length);
        start = end + 1;
        if (name.empty())
            continue;
        if (!TWIsWellFormedUTF8(name)) {
            leaveOut("is not UTF-8", name);
            continue;
        }
        const wxString text = wxString::FromUTF8(name.data(), name.size());
        if (!TWIsShowableName(text)) {
            leaveOut("holds a control or format character", name);
            continue;
        }
        names.Add(text);
    }
    if (odd > kLoggedOddNames)
        wxLogMessage("FTP listing: left out %zu names that are not UTF-8 or hold a control or "
                     "format character, in all",
                     odd);
}
