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
        const char* password;
    };
    const Case cases[] = {
        {"http://bob:s3cretPW@127.0.0.1:41080/ok/", "http://bob:****@127.0.0.1:41080/ok/", "s3cretPW"},
        {"http://bob:s3cretPW@127.0.0.1", "http://bob:****@127.0.0.1", "s3cretPW"},
        {"ftp://bob:pw@ftp.example.com/pub", "ftp://bob:****@ftp.example.com/pub", "pw"},
        {"http://bob:@host/", "http://bob:****@host/", ""},
        // A user alone is no secret.
        {"http://bob@host/b1/", "http://bob@host/b1/", ""},
        // An '@' after the authority is the path's, the query's or the
        // fragment's, not user information.
        {"http://host/shelf/a@b:c/", "http://host/shelf/a@b:c/", ""},
        {"http://host:8080/b1?owner=x:y@z", "http://host:8080/b1?owner=x:y@z", ""},
        {"http://host#x:y@z", "http://host#x:y@z", ""},
        {"http://bob:pw@host/a@b", "http://bob:****@host/a@b", "pw"},
        // Percent-encoded user information is masked as it stands.
        {"http://bob%40corp:p%40ss%3Aw@host/", "http://bob%40corp:****@host/", "p%40ss%3Aw"},
        // An '@' or a ':' left unencoded in the password: masked whole.
        {"http://bob:p@ss@host/", "http://bob:****@host/", "p@ss"},
        {"http://bob:a:b@host/", "http://bob:****@host/", "a:b"},
        // No scheme: the authority begins at the start.
        {"bob:s3cret@ftp.example.com", "bob:****@ftp.example.com", "s3cret"},
        {"//bob:s3cret@host/x", "//bob:****@host/x", "s3cret"},
        {"ftp.example.com", "ftp.example.com", ""},
        {"127.0.0.1:2121", "127.0.0.1:2121", ""},
        {" http://bob:s3cret@host/", " http://bob:****@host/", "s3cret"},
        {"bob:s3cret@host/b1://x", "bob:****@host/b1://x", "s3cret"},
        {"http://host:8080/x", "http://host:8080/x", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TWMaskedAddress(U(c.address)), U(c.shown)) << c.address;
        EXPECT_EQ(TWAddressPassword(U(c.address)), U(c.password)) << c.address;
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
