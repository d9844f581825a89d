#include "TWAddress.h"

#include "TWShowableText.h"

#include <wx/log.h>

#include <cstring>
#include <string>

namespace {

// What ends an address in a line, whatever the locale says.
bool IsBlank(wchar_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSchemeCharacter(wchar_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// text[begin, end) as one address, its password masked: the user
// information runs from after the scheme (and the slashes after it: two, or
// one typed by mistake) to the last '@' of the address, whatever
// stands between ('/', '?' and '#' included: users type passwords
// unencoded), and the password from its first ':'.  A ':' that no '/'
// follows ends no scheme ("bob:pw@host" names none): the user information
// then begins with the address.  What this reads as user information may
// be more than the address meant; it is masked all the same.
void AppendMasked(const wchar_t* text, size_t begin, size_t end, wxString& out)
{
    size_t at = end;
    while (at > begin && text[at - 1] != '@')
        --at;
    if (at == begin) {
        out.append(text + begin, end - begin);
        return;
    }
    --at; // the last '@'
    size_t start = begin;
    size_t colon = begin;
    while (colon < at && text[colon] != ':')
        ++colon;
    if (colon < at && colon + 1 < end && text[colon + 1] == '/') {
        size_t scheme = colon;
        while (scheme > begin && IsSchemeCharacter(text[scheme - 1]))
            --scheme;
        if (scheme < colon) {
            start = colon + 1;
            while (start < at && text[start] == '/')
                ++start;
        }
    }
    size_t password = start;
    while (password < at && text[password] != ':')
        ++password;
    if (password == at) {
        out.append(text + begin, end - begin);
        return;
    }
    out.append(text + begin, password + 1 - begin);
    out += "****";
    out.append(text + at, end - at);
}

} // namespace

wxString TWMaskedAddress(const wxString& address)
{
    if (address.find('@') == wxString::npos)
        return address;
    const std::wstring text = address.ToStdWstring();
    wxString masked;
    AppendMasked(text.c_str(), 0, text.size(), masked);
    return masked;
}

wxString TWMaskedAddresses(const wxString& text)
{
    if (text.find('@') == wxString::npos)
        return text;
    const std::wstring wide = text.ToStdWstring();
    wxString masked;
    size_t word = 0;
    while (word < wide.size()) {
        size_t end = word;
        while (end < wide.size() && !IsBlank(wide[end]))
            ++end;
        AppendMasked(wide.c_str(), word, end, masked);
        word = end;
        while (word < wide.size() && IsBlank(wide[word]))
            masked += wide[word++];
    }
    return masked;
}

wxString TWPercentEncode(const wxString& text, const char* kept)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    wxString encoded;
    for (size_t i = 0; i < bytes.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes.data()[i]);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || (c != 0 && std::strchr(kept, c));
        if (unreserved)
            encoded += wxUniChar(c);
        else
            encoded += wxString::Format("%%%02X", c);
    }
    return encoded;
}

wxString TWPercentDecodedName(const wxString& text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const std::string bytes = text.utf8_string();
    std::string decoded;
    bool changed = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = bytes[i] == '%' && i + 2 < bytes.size() ? hex(bytes[i + 1]) : -1;
        const int low = high >= 0 ? hex(bytes[i + 2]) : -1;
        if (low < 0) {
            decoded += bytes[i];
            continue;
        }
        decoded += static_cast<char>(high * 16 + low);
        changed = true;
        i += 2;
    }
    if (!changed || decoded.find('/') != std::string::npos)
        return text;
    const wxString name = wxString::FromUTF8(decoded.data(), decoded.size());
    if (name.empty())
        return text;
    if (!TWIsShowableName(name)) {
        wxLogMessage("Index address: left out a name that holds a control or format character: %s",
                     TWEscapedBytes(decoded));
        return text;
    }
    return name;
}
