// libFuzzer target for the masking of passwords in addresses: the input
// builds an address whose password may hold anything ('@', '#', '?', '/',
// ':', blanks, tabs, line ends), with or without a scheme, and puts it alone
// or inside a line of other words, which may hold addresses of their own,
// glued there to the word or the punctuation before it or not.  No piece of
// the password may show: no three of its characters in a row (two, of a
// password that short) that the text does not hold outside the password.
// The user information taken out of a server's address is the user and the
// password built, and leaves no piece of the password in what remains.
#include "FuzzSupport.h"
#include "TWAddress.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string Pick(FuzzedDataProvider& in, const char* alphabet, size_t most)
{
    const std::string letters(alphabet);
    std::string text;
    const size_t length = in.ConsumeIntegralInRange<size_t>(0, most);
    for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i)
        text += letters[in.ConsumeIntegralInRange<size_t>(0, letters.size() - 1)];
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether shown holds a piece of password that outside (the text with the
// password cut out) does not.
bool ShowsAPiece(const std::string& shown, const std::string& password, const std::string& outside)
{
    const size_t length = password.size() == 2 ? 2 : 3;
    for (size_t i = 0; i + length <= password.size(); ++i) {
        const std::string piece = password.substr(i, length);
        if (shown.find(piece) != std::string::npos && outside.find(piece) == std::string::npos)
            return true;
    }
    return false;
}

std::string Utf8(const wxString& text)
{
    return text.utf8_string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tw::fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool inLine = in.ConsumeBool();
    const bool withScheme = in.ConsumeBool();
    static const char* const kSchemes[] = {"http", "HTTP", "https", "ftp", "ftps", "sftp",
                                           "file", "smb", "foo+x", "mailto", "sip"};
    static const char* const kSlashes[] = {"//", "/", "///"};
    const std::string scheme =
        withScheme ? std::string(kSchemes[in.ConsumeIntegralInRange<size_t>(0, 10)]) + ":" +
                         kSlashes[in.ConsumeIntegralInRange<size_t>(0, 2)]
                   : std::string();
    // Users hold no ':' (the first one ends them) and open no word with a
    // quote or a bracket; passwords hold what they like.
    const char* userAlphabet = withScheme ? "abcXYZ019.-_%~@/?# \t" : "abcXYZ019.-_%~@/?#";
    const char* passwordAlphabet =
        withScheme || !inLine ? "aZ9.-_%~@#?/: \t\n" : "aZ9.-_%~@#?/:";
    std::string user = Pick(in, userAlphabet, 8);
    std::string password = Pick(in, passwordAlphabet, 24);
    // In a line, the address may follow the word before it with no blank
    // between, or follow punctuation glued to that word.
    const char* words = "abXY09.:/@#?'(<mailto sip http:// \t\n";
    std::string before;
    if (inLine) {
        before = Pick(in, words, 24);
        static const char* const kGlue[] = {"", "=", "(", "\"", "<", "'", "[", "addr:", "url=",
                                            "_", "9", "x", "mailto:", "(("};
        if (in.ConsumeBool())
            before += kGlue[in.ConsumeIntegralInRange<size_t>(0, 13)];
        else if (!before.empty())
            before += ' ';
    }
    // A user's first '/' would be one of the scheme's slashes.  Without a
    // scheme, a user named as one (with what it is glued to, past one
    // opening quote or bracket) before a password that begins with slashes
    // reads as that scheme; a mailbox's name never masks.
    if (withScheme && !user.empty() && user[0] == '/')
        user.insert(0, "x");
    const size_t blank = before.find_last_of(" \t\n");
    std::string named = (blank == std::string::npos ? before : before.substr(blank + 1)) + user;
    if (!named.empty() && std::string("'\"(<[").find(named[0]) != std::string::npos)
        named.erase(0, 1);
    const std::string lower = Lower(named);
    if (!withScheme && (lower == "http" || lower == "https" || lower == "ftp" || lower == "ftps" ||
                        lower == "sftp" || lower == "file" || lower == "mailto" || lower == "sip" ||
                        lower == "sips" || lower == "xmpp"))
        user = "x" + user;
    std::string host = Pick(in, "abz09.-", 12);
    if (host.empty())
        host = "h";
    if (in.ConsumeBool())
        host += ":" + std::to_string(in.ConsumeIntegralInRange<int>(0, 65535));
    std::string path = in.ConsumeBool() ? "/" + Pick(in, "ab09./?#=&:@", 12) : std::string();

    const std::string address = scheme + user + ":" + password + "@" + host + path;
    std::string after;
    if (inLine) {
        after = Pick(in, words, 24);
        if (!after.empty() && !IsBlank(after[0]) && !withScheme)
            after.insert(0, " ");
    }
    const std::string text = before + address + after;
    const size_t passwordAt = before.size() + scheme.size() + user.size() + 1;
    const std::string outside =
        text.substr(0, passwordAt) + '\x01' + text.substr(passwordAt + password.size());

    const wxString wide = wxString::FromUTF8(text);
    const std::string masked = Utf8(inLine ? TWMaskedAddresses(wide) : TWMaskedAddress(wide));
    if (ShowsAPiece(masked, password, outside))
        __builtin_trap();

    if (!inLine) {
        // A server's address: what is taken out of it is what was built,
        // where nothing after the host can end the user information.
        wxString takenUser, takenPassword, rest;
        if (!TWSplitUserInfo(wide, takenUser, takenPassword, rest, true))
            __builtin_trap();
        // What remains joins the scheme to what follows the last '@'.
        const std::string joined = scheme + text.substr(text.rfind('@') + 1);
        if (ShowsAPiece(Utf8(rest), password, outside + '\x01' + joined))
            __builtin_trap();
        const bool plain = scheme.empty() || Lower(scheme) == "ftp://";
        if (plain && path.find('@') == std::string::npos &&
            (Utf8(takenUser) != user || Utf8(takenPassword) != password))
            __builtin_trap();
    }
    return 0;
}
