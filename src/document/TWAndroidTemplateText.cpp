/*
 * Reads the Android template's text files as normalised text and writes them back as UTF-8. Decode
 * picks the encoding from the raw bytes, and JoinLines then turns every line end into LF in one of
 * two joining forms. The three escape functions are independent: each prepares a value for one
 * target syntax before it is inserted into that text.
 */
#include "TWAndroidTemplateText.h"

#include "TWAtomicSave.h"
#include "TWInputFile.h"

#include <wx/strconv.h>

#include <string>

namespace TWAndroidTemplateText {

namespace {

wxString Decode(const std::string& bytes)
{
    auto starts = [&](const char* bom, size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0;
    };
    // A byte-order mark is stripped, and it decides the encoding. UTF-8 is tried first, then
    // UTF-16 little-endian, then big-endian.
    if (starts("\xEF\xBB\xBF", 3))
        return wxString::FromUTF8(bytes.data() + 3, bytes.size() - 3);
    if (starts("\xFF\xFE", 2)) {
        wxMBConvUTF16LE conv;
        return wxString(bytes.data() + 2, conv, bytes.size() - 2);
    }
    if (starts("\xFE\xFF", 2)) {
        wxMBConvUTF16BE conv;
        return wxString(bytes.data() + 2, conv, bytes.size() - 2);
    }
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    // With no mark, invalid UTF-8 converts to an empty string. Any non-empty input that comes back
    // empty is re-read as ISO-8859-1, which maps every byte to a character and so never fails.
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

} // namespace

wxString JoinLines(const wxString& text, JoinForm form)
{
    // Empty input skips splitting: EveryLine gives a single LF, and FirstTwoLinesJoined gives an
    // empty string.
    if (text.empty())
        return form == JoinForm::EveryLine ? wxString("\n") : wxString();

    std::vector<wxString> lines;
    wxString line;
    for (size_t i = 0; i < text.length(); ++i) {
        wxUniChar c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF is consumed as one break, so "a\r\nb" yields two lines, not three.
            if (c == '\r' && i + 1 < text.length() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A final line with no break is kept only if non-empty, so a trailing LF adds no empty line.
    // Empty lines in the middle stay.
    if (!line.empty())
        lines.push_back(line);

    wxString joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        if (form == JoinForm::EveryLine || i > 0)
            joined += '\n';
    }
    joined += '\n';
    return joined;
}

bool ReadTextFile(const wxString& path, JoinForm form, wxString& text)
{
    std::string bytes;
    // kMaxDataFileSize is passed as the read limit. A failed read leaves text unchanged.
    if (!wxReadFileBytes(path, bytes, kMaxDataFileSize))
        return false;
    text = JoinLines(Decode(bytes), form);
    return true;
}

bool WriteTextFile(const wxString& path, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return wxSaveFileAtomically(path, utf8.data(), utf8.length());
}

wxString QuoteAndroidString(const wxString& text)
{
    wxString quoted = "\"";
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        // Example: He said "hi" & left becomes "He said \"hi\" &amp; left", wrapped in quotes.
        case '&': quoted += "&amp;"; break;
        case '<': quoted += "&lt;"; break;
        case '>': quoted += "&gt;"; break;
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

wxString EscapeXmlAttribute(const wxString& text)
{
    wxString escaped;
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

wxString EscapeYamlQuoted(const wxString& text)
{
    wxString escaped = text;
    // In a single-quoted YAML scalar an apostrophe is written twice, so it's becomes it''s. No
    // other character needs changing.
    escaped.Replace("'", "''");
    return escaped;
}

} // namespace TWAndroidTemplateText
