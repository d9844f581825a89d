// The helpers that need no display: version texts, XML flags, images, text files.
#include "TWUtils.h"

#include <wx/convauto.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/regex.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "TWInputFile.h"

bool wxIsVersionString(wxString text)
{
    // Anchored, so that the whole text must be the three runs: a text that
    // merely holds a version ("aa1.0.1") is not one.
    static const wxRegEx pattern("^[0-9]+\\.[0-9]+\\.[0-9]+$", wxRE_ADVANCED);
    return pattern.Matches(text);
}

namespace {
bool IsAsciiDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}
} // namespace

int wxGetMajorVersion(wxString text)
{
    size_t i = 0;
    while (i < text.length() && !IsAsciiDigit(text[i]))
        ++i;
    size_t end = i;
    while (end < text.length() && IsAsciiDigit(text[end]))
        ++end;
    if (end == i)
        return 0;
    // The C conversion of the narrow form, as atoi would give it (a run too
    // long for an int saturates instead of wrapping).
    const long value = strtol(text.Mid(i, end - i).ToAscii(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    return int(value);
}

wxString wxGetSubVersion(wxString text)
{
    const int dot = text.Find('.');
    if (dot == wxNOT_FOUND)
        return wxString();
    return text.Mid(dot + 1);
}

void wxXmlAddBoolAttribute(wxXmlNode* node, const wxString& name, bool value)
{
    node->AddAttribute(name, value ? "true" : "false");
}

bool wxXmlGetBoolAttribute(const wxXmlNode* node, const wchar_t* name, bool defaultValue)
{
    // Compared with wide texts: a plain C string would be converted through
    // the locale on every call.
    const wxString* value = wxXmlFindAttribute(node, name);
    if (!value)
        return defaultValue;
    if (*value == L"true")
        return true;
    if (*value == L"false")
        return false;
    return defaultValue;
}

const wxString* wxXmlFindAttribute(const wxXmlNode* node, const wchar_t* name)
{
    const size_t length = std::wcslen(name);
    for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext()) {
        const wxString& candidate = a->GetName();
        if (candidate.length() == length && std::wmemcmp(candidate.wc_str(), name, length) == 0)
            return &a->GetValue();
    }
    return nullptr;
}

void wxXmlReadAttribute(const wxXmlNode* node, const wchar_t* name, wxString& target,
                        const wchar_t* absent)
{
    if (const wxString* value = wxXmlFindAttribute(node, name))
        target = *value;
    else
        target = absent;
}

wxXmlNode* wxFindXmlNodeByContent(const wxXmlNode* node, const wxString& text)
{
    if (!node)
        return nullptr;
    for (wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        if (child->GetNodeContent() == text)
            return child;
    for (wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        if (wxXmlNode* found = wxFindXmlNodeByContent(child, text))
            return found;
    return nullptr;
}

namespace {

// A pixel's opacity as the image shows it.
unsigned char Opacity(const wxImage& image, int x, int y)
{
    if (image.HasAlpha())
        return image.GetAlpha(x, y);
    if (image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
        image.GetGreen(x, y) == image.GetMaskGreen() && image.GetBlue(x, y) == image.GetMaskBlue())
        return wxIMAGE_ALPHA_TRANSPARENT;
    return wxIMAGE_ALPHA_OPAQUE;
}

} // namespace

bool wxImageCompare(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const size_t pixels = size_t(a.GetWidth()) * size_t(a.GetHeight());
    if (!std::equal(a.GetData(), a.GetData() + 3 * pixels, b.GetData()))
        return false;
    if (a.HasAlpha() && b.HasAlpha())
        return std::equal(a.GetAlpha(), a.GetAlpha() + pixels, b.GetAlpha());
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (Opacity(a, x, y) != Opacity(b, x, y))
                return false;
    return true;
}

wxString wxGetFileContent(const wxString& path)
{
    // A missing file gives an empty text, nothing logged.
    std::string bytes;
    if (!wxReadFileBytes(path, bytes, kMaxDataFileSize))
        return wxString();
    // wxConvAuto: a byte-order mark, else UTF-8, else ISO-8859-1 (which keeps
    // the ASCII markers of a signed profile readable).
    const wxString all(bytes.data(), wxConvAuto(wxFONTENCODING_ISO8859_1), bytes.size());
    wxString joined;
    joined.reserve(all.length());
    for (size_t i = 0; i < all.length(); ++i) {
        const wxUniChar c = all[i];
        if (c != '\n' && c != '\r')
            joined += c;
    }
    return joined;
}

namespace {

// The longest start of word (at least one character) that fits after
// prefix, ending after a '/' where one lets it; 0 when not even one
// character fits and prefix is not empty; word's length when all of it
// fits.  Only starts up to twice the longest that fits are measured: a
// word may be a text of thousands of characters without a blank.
size_t WordBreak(const wxString& prefix, const wxString& word, int width,
                 const std::function<int(const wxString&)>& widthOf)
{
    auto fits = [&](size_t count) { return widthOf(prefix + word.Left(count)) <= width; };
    size_t low = 0, high = 1; // fits(low); high: not known to fit
    while (high < word.length() && fits(high)) {
        low = high;
        high *= 2;
    }
    if (high >= word.length()) {
        if (fits(word.length()))
            return word.length();
        high = word.length();
    }
    while (high - low > 1) { // fits(low), not fits(high)
        const size_t middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    if (low == 0)
        return prefix.empty() ? 1 : 0;
    const size_t slash = word.Left(low).find_last_of('/');
    return slash != wxString::npos && slash > 0 ? slash + 1 : low;
}

void WrapLine(const wxString& text, int width,
              const std::function<int(const wxString&)>& widthOf, std::vector<wxString>& lines)
{
    const size_t start = lines.size();
    wxString line;
    bool open = false; // line holds words
    for (const wxString& word : wxSplit(text, ' ', '\0')) {
        if (open && widthOf(line + ' ' + word) <= width) {
            line += ' ' + word;
            continue;
        }
        if (widthOf(word) <= width) {
            if (open)
                lines.push_back(line);
            line = word;
            open = true;
            continue;
        }
        // Too wide for any line: broken inside, from the room left here.
        wxString prefix = open ? line + ' ' : wxString();
        wxString rest = word;
        for (size_t cut; !rest.empty() && (cut = WordBreak(prefix, rest, width, widthOf)) < rest.length();) {
            if (cut == 0)
                lines.push_back(line);
            else
                lines.push_back(prefix + rest.Left(cut));
            prefix.clear();
            rest = rest.Mid(cut);
        }
        line = prefix + rest;
        open = !line.empty();
    }
    if (open || lines.size() == start)
        lines.push_back(line);
}

} // namespace

wxString wxWrapText(const wxString& text, int width,
                    const std::function<int(const wxString&)>& widthOf)
{
    std::vector<wxString> lines;
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (const wxString& paragraph : paragraphs)
        WrapLine(paragraph, width, widthOf, lines);
    if (paragraphs.empty())
        return wxString();
    wxString out = lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        out << '\n' << lines[i];
    return out;
}
