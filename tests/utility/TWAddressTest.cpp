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
        // No scheme: the authority begins at the start.
        {"bob:s3cret@ftp.example.com", "bob:****@ftp.example.com"},
        {"bob:s/3cret@ftp.example.com", "bob:****@ftp.example.com"},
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
         "run : xdg-open 'http:/bob:****@host/' and ftp://eve:****@h2/\tdone"},
        {"two\nhttp://a:b@c/ lines", "two\nhttp://a:****@c/ lines"},
        {"FTP connect to: bob:s3cret@ftp.example.com, pub", "FTP connect to: bob:****@ftp.example.com, pub"},
        {"mail to support@example.org at 12:30", "mail to support@example.org at 12:30"},
        {"Export of app Alpha started", "Export of app Alpha started"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWMaskedAddresses(U(c.line)).utf8_string(), c.masked);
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
