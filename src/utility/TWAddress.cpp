#include "TWAddress.h"

#include "TWShowableText.h"

#include <wx/log.h>

#include <curl/curl.h>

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

bool EndsAuthority(wchar_t c)
{
    return c == '/' || c == '?' || c == '#';
}

// Schemes whose '@' is that of a mailbox, never the end of a password.
bool IsMailboxScheme(const std::wstring& text, size_t begin, size_t colon)
{
    std::wstring scheme;
    for (size_t i = begin; i < colon; ++i)
        scheme += wchar_t(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
    return scheme == L"mailto" || scheme == L"sip" || scheme == L"sips" || scheme == L"xmpp";
}

// One address of a text, as the rule of TWAddress.h reads it.
struct AddressSpan
{
    size_t end = 0;                     // the address is text[.., end)
    size_t user = 0;                    // where the user information begins
    size_t at = std::wstring::npos;     // the '@' that ends it; npos: none
    size_t colon = std::wstring::npos;  // the ':' before the password; npos: none
};

// The address whose authority begins at auth and that may reach limit; a
// blank ends it at once where blanksEnd (a word without a scheme), else
// only after the host.  In a line (inLine), a blank in what would be the
// user name ends the address before it; a single address (not inLine) is
// the whole text.
AddressSpan ReadAddress(const std::wstring& s, size_t auth, size_t limit, bool blanksEnd,
                        bool inLine)
{
    constexpr size_t npos = std::wstring::npos;
    AddressSpan span;
    span.user = auth;
    auto blankAt = [&](size_t from, size_t to) {
        while (from < to && !IsBlank(s[from]))
            ++from;
        return from;
    };
    size_t authEnd = auth;
    while (authEnd < limit && !EndsAuthority(s[authEnd]) && !(blanksEnd && IsBlank(s[authEnd])))
        ++authEnd;
    size_t colon = auth;
    while (colon < authEnd && s[colon] != ':' && s[colon] != '@')
        ++colon;
    const bool blankInUser = inLine && blankAt(auth, colon) < colon;
    size_t firstAt = auth;
    while (firstAt < authEnd && s[firstAt] != '@')
        ++firstAt;
    if (firstAt < authEnd && !blankInUser) {
        span.at = firstAt;
        for (size_t i = firstAt; i < authEnd && !IsBlank(s[i]); ++i)
            if (s[i] == '@')
                span.at = i;
        // The host, then the rest of the address up to a blank; an '@' in
        // it is the form the check refuses: masked up to it.
        size_t hostEnd = span.at + 1;
        while (hostEnd < limit && !EndsAuthority(s[hostEnd]) && !IsBlank(s[hostEnd]))
            ++hostEnd;
        span.end = blankAt(hostEnd, limit);
        for (size_t i = hostEnd; i < span.end; ++i)
            if (s[i] == '@')
                span.at = i;
    } else {
        // No '@' in the authority: an unencoded '/', '?' or '#' may have cut
        // the user information short, and a later '@' end it.  Where the
        // authority holds a blank, only a password can (after a user name
        // without one).
        const bool blankInAuthority = blankAt(auth, authEnd) < authEnd;
        const bool password = colon < authEnd && s[colon] == ':' && !blankInUser;
        const size_t plainEnd = blankAt(auth, limit);
        size_t from = authEnd, to = inLine ? blankAt(authEnd, limit) : limit;
        if (inLine && blankInAuthority && !password)
            from = to = plainEnd;
        for (size_t i = from; i < to; ++i)
            if (s[i] == '@')
                span.at = i;
        span.end = span.at != npos ? blankAt(span.at, limit) : plainEnd;
    }
    if (span.at == npos)
        return span;
    for (size_t i = auth; i < span.at && span.colon == npos; ++i)
        if (s[i] == ':')
            span.colon = i;
    return span;
}

// The first ':' of text[begin, limit) that a '/' follows with a scheme
// before it, ending at that ':': where the authority begins (after the
// slashes), and the scheme's start.  npos when text[begin] starts no scheme
// that way: the word's first ':' decides, as "bob:pw@host/x://y" names no
// scheme.
size_t SchemeAuthority(const std::wstring& s, size_t begin, size_t limit, size_t& schemeStart)
{
    constexpr size_t npos = std::wstring::npos;
    size_t colon = begin;
    while (colon < limit && s[colon] != ':' && !IsBlank(s[colon]))
        ++colon;
    if (colon >= limit || s[colon] != ':' || colon + 1 >= limit || s[colon + 1] != '/')
        return npos;
    size_t scheme = colon;
    while (scheme > begin && IsSchemeCharacter(s[scheme - 1]))
        --scheme;
    const bool letter = (s[scheme] >= 'a' && s[scheme] <= 'z') || (s[scheme] >= 'A' && s[scheme] <= 'Z');
    if (scheme == colon || !letter)
        return npos;
    schemeStart = scheme;
    size_t auth = colon + 1;
    while (auth < limit && s[auth] == '/')
        ++auth;
    return auth;
}

// Whether the word at text[begin, limit) is a mailbox address.
bool IsMailbox(const std::wstring& s, size_t begin, size_t limit)
{
    size_t colon = begin;
    while (colon < limit && s[colon] != ':' && !IsBlank(s[colon]))
        ++colon;
    if (colon >= limit || s[colon] != ':')
        return false;
    size_t scheme = colon;
    while (scheme > begin && IsSchemeCharacter(s[scheme - 1]))
        --scheme;
    return IsMailboxScheme(s, scheme, colon);
}

// The address at text[begin] read to limit at most: a line's address when
// word is true (one without a scheme ends at a blank), else the whole text.
AddressSpan ReadAt(const std::wstring& s, size_t begin, size_t limit, bool word,
                   bool hostForm = false)
{
    size_t schemeStart = begin;
    const size_t auth = SchemeAuthority(s, begin, limit, schemeStart);
    if (auth != std::wstring::npos)
        return ReadAddress(s, auth, limit, false, word);
    if (!hostForm && IsMailbox(s, begin, limit)) {
        AddressSpan span;
        span.end = begin;
        while (span.end < limit && !IsBlank(s[span.end]))
            ++span.end;
        return span;
    }
    return ReadAddress(s, begin, limit, word, word);
}

void AppendMasked(const std::wstring& s, size_t begin, const AddressSpan& span, wxString& out)
{
    if (span.at == std::wstring::npos || span.colon == std::wstring::npos) {
        out.append(s, begin, span.end - begin);
        return;
    }
    out.append(s, begin, span.colon + 1 - begin);
    out += "****";
    out.append(s, span.at, span.end - span.at);
}

} // namespace

wxString TWMaskedAddress(const wxString& address)
{
    if (address.find('@') == wxString::npos)
        return address;
    const std::wstring text = address.ToStdWstring();
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    const AddressSpan span = ReadAt(text, begin, text.size(), false);
    wxString masked(text.substr(0, begin));
    AppendMasked(text, begin, span, masked);
    return masked + TWMaskedAddresses(text.substr(span.end));
}

wxString TWMaskedAddresses(const wxString& text)
{
    if (text.find('@') == wxString::npos)
        return text;
    const std::wstring wide = text.ToStdWstring();
    wxString masked;
    size_t word = 0;
    while (word < wide.size()) {
        while (word < wide.size() && IsBlank(wide[word]))
            masked += wide[word++];
        if (word >= wide.size())
            break;
        const AddressSpan span = ReadAt(wide, word, wide.size(), true);
        AppendMasked(wide, word, span, masked);
        word = span.end > word ? span.end : word + 1;
    }
    return masked;
}

bool TWSplitUserInfo(const wxString& address, wxString& user, wxString& password, wxString& rest,
                     bool hostForm)
{
    user.clear();
    password.clear();
    rest = address;
    if (address.find('@') == wxString::npos)
        return false;
    const std::wstring text = address.ToStdWstring();
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    const AddressSpan span = ReadAt(text, begin, text.size(), false, hostForm);
    if (span.at == std::wstring::npos)
        return false;
    const size_t userEnd = span.colon != std::wstring::npos ? span.colon : span.at;
    user = text.substr(span.user, userEnd - span.user);
    if (span.colon != std::wstring::npos)
        password = text.substr(span.colon + 1, span.at - span.colon - 1);
    rest = text.substr(0, span.user) + text.substr(span.at + 1);
    return true;
}

TWAddressReading::TWAddressReading(const wxString& address, bool schemeOptional)
{
    handle = curl_url();
    if (!handle)
        return;
    unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
    if (schemeOptional)
        flags |= CURLU_DEFAULT_SCHEME;
    const std::string bytes = address.utf8_string();
    if (curl_url_set(handle, CURLUPART_URL, bytes.c_str(), flags) == CURLUE_OK) {
        // An '@' after the authority may have ended the user information
        // the user meant.
        const bool laterAt = Part(CURLUPART_PATH).Contains("@") ||
                             Part(CURLUPART_QUERY).Contains("@") ||
                             Part(CURLUPART_FRAGMENT).Contains("@");
        fault = laterAt ? TWAddressFault::UnencodedUserInfo : TWAddressFault::None;
        return;
    }
    // Unreadable: for want of percent-encoding in the user information, when
    // the masking's reading of it holds what cannot stand there.
    wxString user, password, rest;
    if (TWSplitUserInfo(address, user, password, rest)) {
        const wxString info = user + ":" + password;
        for (wxUniChar c : info)
            if (c == '@' || c == '#' || c == '?' || c == '/' || (c < 128 && IsBlank(wchar_t(c))))
                fault = TWAddressFault::UnencodedUserInfo;
    }
}

TWAddressReading::~TWAddressReading()
{
    if (handle)
        curl_url_cleanup(handle);
}

wxString TWAddressReading::Part(int part) const
{
    char* value = nullptr;
    if (!handle || curl_url_get(handle, CURLUPart(part), &value, 0) != CURLUE_OK || !value)
        return wxString();
    const wxString text = wxString::FromUTF8(value);
    curl_free(value);
    return text;
}

wxString TWAddressReading::User() const
{
    return fault == TWAddressFault::Unreadable ? wxString() : Part(CURLUPART_USER);
}

wxString TWAddressReading::Password() const
{
    return fault == TWAddressFault::Unreadable ? wxString() : Part(CURLUPART_PASSWORD);
}

wxString TWAddressReading::Host() const
{
    return fault == TWAddressFault::Unreadable ? wxString() : Part(CURLUPART_HOST);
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
