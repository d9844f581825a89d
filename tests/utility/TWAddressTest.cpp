// Addresses as they are logged and shown (the password masked) and the
// percent-encoding of the names that go into an address, as tables.
#include <gtest/gtest.h>

#include "TWAddress.h"

namespace {

wxString U(const char* text)
{
    return wxString::FromUTF8(text);
}

TEST(TWAddress, ThePasswordIsMaskedAndNothingElse)
{
    struct Case
    {
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"http://bob:s3cretPW@127.0.0.1:41080/ok/", "http://bob:****@127.0.0.1:41080/ok/"},
        {"http://bob:s3cretPW@127.0.0.1", "http://bob:****@127.0.0.1"},
        {"ftp://bob:pw@ftp.example.com/pub", "ftp://bob:****@ftp.example.com/pub"},
        {"http://bob:@host/", "http://bob:****@host/"},
        // A user alone is no secret.
        {"http://bob@host/b1/", "http://bob@host/b1/"},
        {"http://host/shelf/a@b:c/", "http://host/shelf/a@b:c/"},
        // Passwords typed unencoded: everything up to the last '@' is the
        // user information, an '@' of the path or the query read as its end
        // too (more is masked, never less).
        {"http://bob:p/w@host/", "http://bob:****@host/"},
        {"http://bob:p#w@host/", "http://bob:****@host/"},
        {"http://bob:p?w@host/", "http://bob:****@host/"},
        {"http://alice:Se/cret9#x@127.0.0.1:34381/book/", "http://alice:****@127.0.0.1:34381/book/"},
        {"http://host:8080/b1?owner=x:y@z", "http://host:****@z"},
        {"http://host#x:y@z", "http://host#x:****@z"},
        {"http://bob:pw@host/a@b", "http://bob:****@b"},
        // One slash typed by mistake.
        {"http:/bob:pw@host/", "http:/bob:****@host/"},
        // Percent-encoded user information is masked as it stands.
        {"http://bob%40corp:p%40ss%3Aw@host/", "http://bob%40corp:****@host/"},
        // An '@' or a ':' left unencoded in the password: masked whole.
        {"http://bob:p@ss@host/", "http://bob:****@host/"},
        {"http://bob:a:b@host/", "http://bob:****@host/"},
        {"http://bob:my pw@host/", "http://bob:****@host/"},
        {"http://user:pa\tss@host/x", "http://user:****@host/x"},
        {"http://user:pa\nss@host/x", "http://user:****@host/x"},
        // An unencoded '@' and '#': the part of the password after the
        // first '@' is no host to show.
        {"http://bob:ab@TOPSECRETX#q@127.0.0.1:9/b/", "http://bob:****@127.0.0.1:9/b/"},
        // A blank after an unencoded '@': still the password, up to the
        // last '@'.
        {"http://bob:p@ss word@127.0.0.1:8711/b1/", "http://bob:****@127.0.0.1:8711/b1/"},
        // What reads as a scheme may be a user before a password that
        // begins with '/': unless the scheme is one of the web's and the
        // address plainly has a user alone, all after the ':' is masked.
        {"bob:/s3cret@ftp.example.com", "bob:****@ftp.example.com"},
        {"bob://s3cret:more@ftp.example.com", "bob:****@ftp.example.com"},
        {"http:/s3cret@host/", "http:****@host/"},
        {"bob_ftp://s3cret@ftp.example.com", "bob_ftp:****@ftp.example.com"},
        // A mailbox has no password.
        {"mailto:support@example.org", "mailto:support@example.org"},
        {"MAILTO:support@example.org?subject=a:b", "MAILTO:support@example.org?subject=a:b"},
        // No scheme: the authority begins at the start.
        {"bob:s3cret@ftp.example.com", "bob:****@ftp.example.com"},
        {"bob:s/3cret@ftp.example.com", "bob:****@ftp.example.com"},
        {"bob:my pw@ftp.example.com", "bob:****@ftp.example.com"},
        {"bob:SEC RET/PW9@ftp.example.com", "bob:****@ftp.example.com"},
        {"http://bob:my p/w@host/", "http://bob:****@host/"},
        {"http://bob:p/w x@host/", "http://bob:****@host/"},
        {"http://bo b:pw@host/", "http://bo b:****@host/"},
        {"//bob:s3cret@host/x", "//bob:****@host/x"},
        {"ftp.example.com", "ftp.example.com"},
        {"127.0.0.1:2121", "127.0.0.1:2121"},
        {" http://bob:s3cret@host/", " http://bob:****@host/"},
        {"bob:s3cret@host/b1://x", "bob:****@host/b1://x"},
        {"http://host:8080/x", "http://host:8080/x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TWMaskedAddress(U(c.address)).utf8_string(), c.shown);
}

// Log lines and tool output: an address ends at a blank.
TEST(TWAddress, EveryAddressOfALineIsMasked)
{
    const struct
    {
        const char* line;
        const char* masked;
    } cases[] = {
        {"Try download preview: http://alice:Se/cret9#x@127.0.0.1:34381/book/p.jpg",
         "Try download preview: http://alice:****@127.0.0.1:34381/book/p.jpg"},
        {"xdg-open: file 'http://bob:p?w@host/x' does not exist",
         "xdg-open: file 'http://bob:****@host/x' does not exist"},
        {"run : xdg-open 'http:/bob:pw@host/' and ftp://eve:e#v@h2/\tdone",
         "run : xdg-open 'http:/bob:****@h2/\tdone"},
        {"two\nhttp://a:b@c/ lines", "two\nhttp://a:****@c/ lines"},
        {"FTP connect to: bob:s3cret@ftp.example.com, pub", "FTP connect to: bob:****@ftp.example.com, pub"},
        {"mail to support@example.org at 12:30", "mail to support@example.org at 12:30"},
        // A password with a blank, a tab or a line end: the address goes on
        // to its host.
        {"GET http://user:pa ss@host/x done", "GET http://user:****@host/x done"},
        {"GET http://user:pa\tss@host/x done", "GET http://user:****@host/x done"},
        {"GET http://user:pa\nss@host/x\ndone", "GET http://user:****@host/x\ndone"},
        {"GET http://user:a b c@host", "GET http://user:****@host"},
        {"GET http://bob:my p/w@host/ done", "GET http://bob:****@host/ done"},
        {"GET http://bob:my p?w@host/ done", "GET http://bob:****@host/ done"},
        // The password of an address with a scheme may hold anything: all
        // up to the line's last '@' may be it.
        {"http://a:b@host, then c:d@e", "http://a:****@e"},
        {"x ftp://bob:what? now@127.0.0.1/ y", "x ftp://bob:****@127.0.0.1/ y"},
        {"GET http://bob:a/b c@127.0.0.1/ done", "GET http://bob:****@127.0.0.1/ done"},
        {"GET http://bob:no#1 pw@127.0.0.1/ done", "GET http://bob:****@127.0.0.1/ done"},
        {"(http://bob:p@ss word@127.0.0.1:8711/b1/) failed",
         "(http://bob:****@127.0.0.1:8711/b1/) failed"},
        // A blank in what would be the user name: the address ended before.
        {"see http://host then bob:pw@other/", "see http://host then bob:****@other/"},
        {"http://bob:ab@TOPSECRETX#q@127.0.0.1:9/b/ failed",
         "http://bob:****@127.0.0.1:9/b/ failed"},
        {"xdg-email mailto:support@example.org", "xdg-email mailto:support@example.org"},
        {"'mailto:support@example.org'", "'mailto:support@example.org'"},
        {"<sip:bob@example.org> and xmpp:eve@example.org",
         "<sip:bob@example.org> and xmpp:eve@example.org"},
        {"Export of app Alpha started", "Export of app Alpha started"},
        // A scheme glued to what stands before it begins an address as one
        // after a blank does.  What stands before may still be a user name
        // and the scheme its password's start: all that either reading
        // takes for the user information is masked.
        {"fetch url=http://bob:secret word@127.0.0.1/b1/ failed",
         "fetch url=http://bob:****@127.0.0.1/b1/ failed"},
        {"fetch url=http://bob:secret@127.0.0.1/b1/ failed", "fetch url=http:****@127.0.0.1/b1/ failed"},
        {"open(http://bob:secret word@127.0.0.1/b1/) failed",
         "open(http://bob:****@127.0.0.1/b1/) failed"},
        {"said\"https://bob:secret word@127.0.0.1/\" twice", "said\"https://bob:****@127.0.0.1/\" twice"},
        {"see<ftp://bob:secret word@127.0.0.1/> now", "see<ftp://bob:****@127.0.0.1/> now"},
        {"it's'http://bob:secret word@h/'", "it's'http://bob:****@h/'"},
        {"((http://bob:secret word@h/))", "((http://bob:****@h/))"},
        {"addr:http://bob:secret word@127.0.0.1/b1/ x", "addr:http://bob:****@127.0.0.1/b1/ x"},
        {"mailto:x=http://bob:secret word@h/ y", "mailto:x=http://bob:****@h/ y"},
        // A mailbox holds no ':' before its last '@'.
        {"sip:bob:SECRET@host y", "sip:****@host y"},
        {"mailto:#~.0:SECRET@a00:1/ y", "mailto:****@a00:1/ y"},
        {"mailto:Yb@a:SECRET@host y", "mailto:****@host y"},
        {"mailto:ann then bob@example.org", "mailto:ann then bob@example.org"},
        {"a@b mailto:ann", "a@b mailto:ann"},
        {"x_ftp://bob:secret word@h/ y", "x_ftp://bob:****@h/ y"},
        // A scheme begins with a letter: "9ftp" is "ftp" glued to a digit,
        // and what begins with a digit is no scheme, not even one that
        // reaches past its word.
        {"9ftp://bob:secret word@127.0.0.1/ x", "9ftp://bob:****@127.0.0.1/ x"},
        {"scp 10.0.0.1:/srv/books to bob@example.org", "scp 10.0.0.1:/srv/books to bob@example.org"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWMaskedAddresses(U(c.line)).utf8_string(), c.masked) << c.line;
}

// The one reading (libcurl's parser) and what the check makes of it.
TEST(TWAddress, OneReadingOfAnAddress)
{
    using F = TWAddressFault;
    const struct
    {
        const char* address;
        bool schemeOptional;
        TWAddressFault fault;
        const char* host;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://bob:pw@127.0.0.1:9/b/", false, F::None, "127.0.0.1", "bob", "pw"},
        {"http://host/b1/", false, F::None, "host", "", ""},
        {"http://bob@host/b1/", false, F::None, "host", "bob", ""},
        {"http:/bob:pw@host/", false, F::None, "host", "bob", "pw"},
        {"http://bob:p%40ss%23%3F%2F%20@host/", false, F::None, "host", "bob",
         "p%40ss%23%3F%2F%20"},
        {"http://bob:a:b@host/", false, F::None, "host", "bob", "a:b"},
        // Unencoded in the user information: read with another host, or
        // not at all.
        {"http://bob:ab@TOPSECRETX#q@127.0.0.1:9/b/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bob:p@ss@host/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bob:p/w@host/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bob:p?w@host/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bob:my pw@host/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bo b:pw@host/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bob:p\tw@host/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://bob#x@host/", false, F::UnencodedUserInfo, "", "", ""},
        // An '@' after the authority may have ended a user information.
        {"http://host/shelf/a@b/", false, F::UnencodedUserInfo, "", "", ""},
        {"http://host:8080/b1?owner=x:y@z", false, F::UnencodedUserInfo, "", "", ""},
        // libcurl decodes the user and the password once, and sends no
        // zero byte.
        {"http://bob:ZZ%00SEC@127.0.0.1/b1/", false, F::ZeroByteInUserInfo, "", "", ""},
        {"http://b%00b:pw@127.0.0.1/b1/", false, F::ZeroByteInUserInfo, "", "", ""},
        {"http://bob:ZZ%2500SEC@127.0.0.1/b1/", false, F::None, "127.0.0.1", "bob", "ZZ%2500SEC"},
        {"http://host/a b", false, F::Unreadable, "", "", ""},
        {"http://host:99999/", false, F::Unreadable, "", "", ""},
        {"http://bob:pw@/", false, F::Unreadable, "", "", ""},
        {"no address", false, F::Unreadable, "", "", ""},
        {"bob:pw@127.0.0.1", false, F::Unreadable, "", "", ""},
        // FTP hosts, typed without a scheme.
        {"bob:pw@127.0.0.1", true, F::None, "127.0.0.1", "bob", "pw"},
        {"127.0.0.1:2121", true, F::None, "127.0.0.1", "", ""},
        {"ftp.example.com", true, F::None, "ftp.example.com", "", ""},
        {"ftp://bob:pw@host/pub", true, F::None, "host", "bob", "pw"},
        {"bob:s/3cret@ftp.example.com", true, F::UnencodedUserInfo, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const wxString address = U(c.address);
        const TWAddressReading reading(address, c.schemeOptional);
        EXPECT_EQ(reading.Fault(), c.fault);
        EXPECT_EQ(reading.Handle() != nullptr, c.fault == F::None);
        if (c.fault != F::None)
            continue;
        EXPECT_EQ(reading.Host().utf8_string(), c.host);
        EXPECT_EQ(reading.User().utf8_string(), c.user);
        EXPECT_EQ(reading.Password().utf8_string(), c.password);
        // The masking and the user information taken out of an address
        // agree with the reading: the host shown is the host fetched.
        wxString user, password, rest;
        EXPECT_EQ(TWSplitUserInfo(address, user, password, rest), *c.user || *c.password);
        EXPECT_EQ(user.utf8_string(), c.user);
        EXPECT_EQ(password.utf8_string(), c.password);
        const std::string masked = TWMaskedAddress(address).utf8_string();
        if (*c.password) {
            EXPECT_NE(masked.find(std::string(":****@") + c.host), std::string::npos) << masked;
            EXPECT_EQ(masked.find(c.password), std::string::npos) << masked;
        } else {
            EXPECT_EQ(masked, c.address);
        }
    }
}

TEST(TWAddress, UserInformationTakenOutOfAnAddress)
{
    const struct
    {
        const char* address;
        bool holds;
        const char* user;
        const char* password;
        const char* rest;
    } cases[] = {
        {"bob:pw@127.0.0.1", true, "bob", "pw", "127.0.0.1"},
        {"ftp://bob:pw@host:21", true, "bob", "pw", "ftp://host:21"},
        {"bob@host", true, "bob", "", "host"},
        {"bob:s/3cret@ftp.example.com", true, "bob", "s/3cret", "ftp.example.com"},
        {"bob:my pw@host", true, "bob", "my pw", "host"},
        {"bob:p@ss@host", true, "bob", "p@ss", "host"},
        {"ftp://bob:p@ss word@127.0.0.1", true, "bob", "p@ss word", "ftp://127.0.0.1"},
        {"bob:/s3cret@127.0.0.1", true, "bob", "/s3cret", "127.0.0.1"},
        {"127.0.0.1:2121", false, "", "", "127.0.0.1:2121"},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        wxString user, password, rest;
        EXPECT_EQ(TWSplitUserInfo(U(c.address), user, password, rest), c.holds);
        EXPECT_EQ(user.utf8_string(), c.user);
        EXPECT_EQ(password.utf8_string(), c.password);
        EXPECT_EQ(rest.utf8_string(), c.rest);
    }
}

TEST(TWAddress, PercentEncodingOfNames)
{
    const struct
    {
        const char* text;
        const char* kept;
        const char* encoded;
    } cases[] = {
        {"index files", "", "index%20files"},
        {"G\xc3\xa4mma", "", "G%C3%A4mma"},
        {"a/b", "", "a%2Fb"},
        {"pub/index files", "/", "pub/index%20files"},
        {"100% done", "", "100%25%20done"},
        {"Tom's & Jerry's?#", "", "Tom%27s%20%26%20Jerry%27s%3F%23"},
        {"safe-._~AZaz09", "", "safe-._~AZaz09"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWPercentEncode(U(c.text), c.kept), c.encoded) << c.text;
}

} // namespace
