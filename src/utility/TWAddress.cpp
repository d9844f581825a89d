#include "TWAddress.h"

#include <cstring>

namespace {

// Where the authority of address begins: after the "://" that ends its
// scheme, after a leading "//", else at the start.  Whatever stands before
// "://" counts as the scheme (a blank typed before "http" too): an address
// that is not quite well formed still has its password masked.
size_t AuthorityStart(const wxString& address)
{
    const size_t scheme = address.find("://");
    if (scheme != wxString::npos && address.find_first_of("/?#") == scheme + 1)
        return scheme + 3;
    return address.StartsWith("//") ? 2 : 0;
}

// The password of address: from is its first character (after the ':'),
// to the '@' after it.  False when the address has none.
bool FindPassword(const wxString& address, size_t& from, size_t& to)
{
    const size_t start = AuthorityStart(address);
    size_t end = address.find_first_of("/?#", start);
    if (end == wxString::npos)
        end = address.length();
    // The last '@' ends the user information: a password that holds an '@'
    // of its own, not encoded, is still masked whole.
    const int at = address.Mid(start, end - start).Find('@', true);
    if (at == wxNOT_FOUND)
        return false;
    const size_t colon = address.find(':', start);
    if (colon == wxString::npos || colon > start + at)
        return false;
    from = colon + 1;
    to = start + at;
    return true;
}

} // namespace

wxString TWMaskedAddress(const wxString& address)
{
    size_t from = 0, to = 0;
    if (!FindPassword(address, from, to))
        return address;
    return address.Left(from) + "****" + address.Mid(to);
}

wxString TWAddressPassword(const wxString& address)
{
    size_t from = 0, to = 0;
    if (!FindPassword(address, from, to))
        return wxString();
    return address.Mid(from, to - from);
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
    if (!changed)
        return text;
    for (const unsigned char c : decoded)
        if (c < 0x20 || c == 0x7F || c == '/')
            return text;
    const wxString name = wxString::FromUTF8(decoded.data(), decoded.size());
    return name.empty() ? text : name;
}
