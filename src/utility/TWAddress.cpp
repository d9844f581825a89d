#include "TWAddress.h"

#include "TWShowableText.h"

#include <wx/log.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr size_t npos = std::wstring::npos;

// What ends a word of a line, whatever the locale says.
bool IsBlank(wchar_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsLetter(wchar_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeCharacter(wchar_t c)
{
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool SchemeIs(const std::wstring& s, size_t begin, size_t end,
              std::initializer_list<const wchar_t*> names)
{
    std::wstring scheme;
    for (size_t i = begin; i < end; ++i)
        scheme += wchar_t(s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i]);
    for (const wchar_t* name : names)
        if (scheme == name)
            return true;
    return false;
}

// The user information of one address, as TWAddress.h has the rule.
struct UserInfo
{
    size_t user = 0;     // where the user name begins
    size_t colon = npos; // the ':' after which the password stands; npos: none
    size_t at = npos;    // the '@' that ends it; npos: no user information
    size_t end = 0;      // where the address's reading ends
};

// The word an address begins, and the '@'s its readings may end at.
struct Word
{
    size_t end = 0;           // the blank after it, or the text's end
    size_t lastAt = npos;     // its last '@'
    size_t textLastAt = npos; // the text's last '@'
};

bool IsOpener(wchar_t c)
{
    return c == '\'' || c == '"' || c == '(' || c == '<' || c == '[';
}

// at when it stands at or after from, else npos.
size_t AtOrAfter(size_t at, size_t from)
{
    return at != npos && at >= from ? at : npos;
}

// The one reading of an address that begins at text[begin], as though a
// blank stood before it.  inLine: a word of a line, where an address
// without a scheme ends at a blank; else the whole text is one address.
// hostForm: no mailbox to spare.
UserInfo ReadAddress(const std::wstring& s, size_t begin, const Word& word, bool inLine,
                     bool hostForm)
{
    UserInfo info;
    info.user = begin;
    info.end = inLine ? word.end : s.size();
    // The word's first ':' decides whether a scheme begins it, so that
    // "bob:pw@host/x://y" names none.
    size_t colon = begin;
    while (colon < word.end && s[colon] != ':')
        ++colon;
    size_t scheme = colon;
    while (scheme > begin && IsSchemeCharacter(s[scheme - 1]))
        --scheme;
    // A scheme begins the address, or follows the quote or bracket that
    // opens it; after anything else ("x_ftp://pw@host") it may be the end
    // of a user name.
    const bool opened = scheme == begin + 1 && IsOpener(s[begin]);
    if (colon == word.end || scheme == colon || !IsLetter(s[scheme]) || (scheme != begin && !opened))
        scheme = colon = npos;
    const bool slash = colon != npos && colon + 1 < word.end && s[colon + 1] == '/';
    if (!slash && colon != npos && !hostForm &&
        SchemeIs(s, scheme, colon, {L"mailto", L"sip", L"sips", L"xmpp"})) {
        // A mailbox holds no ':' before its last '@'; one there is a
        // user's before a password ("mailto:bob:pw@host").
        const size_t boxEnd = AtOrAfter(word.lastAt, colon) == npos ? colon : word.lastAt;
        size_t box = colon + 1;
        while (box < boxEnd && s[box] != ':')
            ++box;
        if (box >= boxEnd)
            return info;
    }
    size_t authority = begin;
    bool web = false;
    if (slash) {
        authority = colon + 1;
        while (authority < s.size() && s[authority] == '/')
            ++authority;
        web = SchemeIs(s, scheme, colon, {L"http", L"https", L"ftp", L"ftps", L"sftp", L"file"});
    }
    // A password may hold blanks: an address with a scheme reaches as far
    // as the text, and all up to its last '@' may be the user's.
    const size_t limit = slash ? s.size() : info.end;
    info.at = AtOrAfter(limit == s.size() ? word.textLastAt : word.lastAt, authority);
    if (info.at == npos)
        return info;
    if (limit > info.end)
        info.end = limit;
    size_t first = authority;
    while (first < info.at && s[first] != ':')
        ++first;
    if (!slash || (web && first < info.at)) {
        info.user = authority;
        info.colon = first < info.at ? first : npos;
    } else if (web && authority - colon == 3) {
        info.user = authority; // a user alone
    } else {
        // The "scheme" may be a user before a password that begins with '/'.
        info.colon = colon;
    }
    return info;
}

// info widened to all that other takes for the user information.
void Widen(UserInfo& info, const UserInfo& other)
{
    info.end = std::max(info.end, other.end);
    if (other.at == npos)
        return;
    if (info.at == npos) {
        info.user = other.user;
        info.colon = other.colon;
        info.at = other.at;
        return;
    }
    info.user = std::min(info.user, other.user);
    if (info.colon == npos || (other.colon != npos && other.colon < info.colon))
        info.colon = other.colon;
    info.at = std::max(info.at, other.at);
}

// The user information of the address that begins at text[begin], a word
// that is no blank; textLastAt is the text's last '@'.  Every scheme in the
// word that is glued to what stands before it ("url=http://",
// "addr:http://", "9ftp://") begins an address too, as though a blank
// stood there; the reading from the word's start, where what stands before
// such a scheme is a user name and the scheme the start of a password, is
// kept beside it: what is masked is all that any of them takes.
UserInfo ReadUserInfo(const std::wstring& s, size_t begin, size_t textLastAt, bool inLine,
                      bool hostForm)
{
    Word word;
    word.textLastAt = textLastAt;
    word.end = begin;
    while (word.end < s.size() && !IsBlank(s[word.end])) {
        if (s[word.end] == '@')
            word.lastAt = word.end;
        ++word.end;
    }
    UserInfo info = ReadAddress(s, begin, word, inLine, hostForm);
    for (size_t colon = begin; colon < word.end; ++colon) {
        if (s[colon] != ':')
            continue;
        size_t scheme = colon;
        while (scheme > begin && IsSchemeCharacter(s[scheme - 1]))
            --scheme;
        while (scheme < colon && !IsLetter(s[scheme]))
            ++scheme;
        // The reading from the start took a scheme that begins the word.
        const bool read = scheme == begin || (scheme == begin + 1 && IsOpener(s[begin]));
        if (scheme < colon && !read)
            Widen(info, ReadAddress(s, scheme, word, inLine, hostForm));
    }
    return info;
}

// Whether part, decoded once as the transfer decodes a user name and a
// password, holds a zero byte.
bool DecodesToZeroByte(const wxString& part)
{
    const std::string bytes = part.utf8_string();
    int length = 0;
    char* decoded =
        curl_easy_unescape(nullptr, bytes.data(), static_cast<int>(bytes.size()), &length);
    if (!decoded)
        return true;
    const bool zero = std::memchr(decoded, 0, static_cast<size_t>(length)) != nullptr;
    curl_free(decoded);
    return zero;
}

// Built as a std::wstring: a wxString appended a piece of s would copy all
// of s for every word of a line.
void AppendMasked(const std::wstring& s, size_t begin, const UserInfo& info, std::wstring& out)
{
    if (info.at == npos || info.colon == npos) {
        out.append(s, begin, info.end - begin);
        return;
    }
    out.append(s, begin, info.colon + 1 - begin);
    out += L"****";
    out.append(s, info.at, info.end - info.at);
}

size_t SkipBlanks(const std::wstring& s, size_t at)
{
    while (at < s.size() && IsBlank(s[at]))
        ++at;
    return at;
}

} // namespace

wxString TWMaskedAddress(const wxString& address)
{
    if (address.find('@') == wxString::npos)
        return address;
    const std::wstring text = address.ToStdWstring();
    const size_t begin = SkipBlanks(text, 0);
    std::wstring masked(text, 0, begin);
    if (begin < text.size())
        AppendMasked(text, begin, ReadUserInfo(text, begin, text.rfind('@'), false, false), masked);
    return wxString(masked);
}

wxString TWMaskedAddresses(const wxString& text)
{
    if (text.find('@') == wxString::npos)
        return text;
    const std::wstring wide = text.ToStdWstring();
    const size_t lastAt = wide.rfind('@');
    std::wstring masked;
    for (size_t word = 0; word < wide.size();) {
        const size_t begin = SkipBlanks(wide, word);
        masked.append(wide, word, begin - word);
        if (begin == wide.size())
            break;
        const UserInfo info = ReadUserInfo(wide, begin, lastAt, true, false);
        AppendMasked(wide, begin, info, masked);
        word = info.end;
    }
    return wxString(masked);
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
    const size_t begin = SkipBlanks(text, 0);
    if (begin == text.size())
        return false;
    const UserInfo info = ReadUserInfo(text, begin, text.rfind('@'), false, hostForm);
    if (info.at == npos)
        return false;
    const size_t userEnd = info.colon != npos ? info.colon : info.at;
    user = text.substr(info.user, userEnd - info.user);
    if (info.colon != npos)
        password = text.substr(info.colon + 1, info.at - info.colon - 1);
    rest = text.substr(0, info.user) + text.substr(info.at + 1);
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
        if (laterAt)
            fault = TWAddressFault::UnencodedUserInfo;
        else if (DecodesToZeroByte(Part(CURLUPART_USER)) ||
                 DecodesToZeroByte(Part(CURLUPART_PASSWORD)))
            fault = TWAddressFault::ZeroByteInUserInfo;
        else
            fault = TWAddressFault::None;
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
