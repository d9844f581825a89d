// The library-index rules as tables: the server URL check, the uploaded
// index's address, and the folder picker's paths.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TWLibraryIndexRules.h"

namespace {

TEST(TWLibraryIndexRules, ServerURLCheck)
{
    struct Case
    {
        const char* url;
        ServerURLCheck result;
        // Empty for rows that are not Accepted, and "kept" where an accepted URL must leave the
        // name as it was.
        const char* fileName; // after an accepted check
    };
    // Accepted names are percent-decoded as UTF-8, unless decoding gives a slash, NUL, control or
    // format character, invalid UTF-8 or a malformed escape such as "50%"; then the encoded text
    // is kept as it stands.
    const Case cases[] = {
        {"", ServerURLCheck::Accepted, "kept"},
        {"https://server/a.xml", ServerURLCheck::RequestServerURL, ""},
        {"HTTP://server/a.xml", ServerURLCheck::RequestServerURL, ""},
        {" http://server/a.xml", ServerURLCheck::RequestServerURL, ""},
        {"http://server/abcd", ServerURLCheck::Bad, ""},
        {"http://server/.xml", ServerURLCheck::Bad, ""},
        {"http://", ServerURLCheck::Bad, ""},
        {"http://server/a.xml.xml", ServerURLCheck::Bad, ""},
        {"http://server/b.xmlc.xml", ServerURLCheck::Bad, ""},
        {"http://server/a.XML", ServerURLCheck::Bad, ""},
        {"http://server/a.xml", ServerURLCheck::Accepted, "a.xml"},
        {"http://server/a.xml/", ServerURLCheck::Accepted, "a.xml"},
        {"http://server/a.xml//", ServerURLCheck::Accepted, "a.xml"},
        {"http://a.xml", ServerURLCheck::Accepted, "a.xml"},
        {"http://server/books/Demo Library.xml", ServerURLCheck::Accepted, "Demo Library.xml"},
        // The address of an uploaded index names its file percent-encoded.
        {"http://server/pub/index%20files/My%20Books.xml", ServerURLCheck::Accepted, "My Books.xml"},
        {"http://server/%C3%89tag%C3%A8re.xml", ServerURLCheck::Accepted, "\xC3\x89tag\xC3\xA8re.xml"},
        {"http://server/100%25.xml", ServerURLCheck::Accepted, "100%.xml"},
        // Not a name once read back: taken as it stands.
        {"http://server/a%2Fb.xml", ServerURLCheck::Accepted, "a%2Fb.xml"},
        {"http://server/a%00b.xml", ServerURLCheck::Accepted, "a%00b.xml"},
        {"http://server/a%7Fb.xml", ServerURLCheck::Accepted, "a%7Fb.xml"},
        {"http://server/a%C2%85b.xml", ServerURLCheck::Accepted, "a%C2%85b.xml"},
        {"http://server/abc%E2%80%AElmx.xml", ServerURLCheck::Accepted, "abc%E2%80%AElmx.xml"},
        {"http://server/a%E2%81%A6b.xml", ServerURLCheck::Accepted, "a%E2%81%A6b.xml"},
        {"http://server/zero%E2%80%8Bwidth.xml", ServerURLCheck::Accepted, "zero%E2%80%8Bwidth.xml"},
        {"http://server/%EF%BB%BFbom.xml", ServerURLCheck::Accepted, "%EF%BB%BFbom.xml"},
        {"http://server/%FF%FE.xml", ServerURLCheck::Accepted, "%FF%FE.xml"},
        {"http://server/50%.xml", ServerURLCheck::Accepted, "50%.xml"},
    };
    for (const Case& c : cases) {
        // Preset so each row shows whether the check wrote the name: the empty URL is accepted yet
        // leaves "kept", and every rejected URL leaves it untouched.
        wxString fileName = "kept";
        EXPECT_EQ(CheckServerURL(c.url, fileName), c.result) << c.url;
        if (c.result == ServerURLCheck::Accepted)
            EXPECT_EQ(fileName.utf8_string(), c.fileName) << c.url;
        else
            EXPECT_EQ(fileName, "kept") << c.url;
    }
    // A name left out is logged as the listing of a server logs one.
    tw::test::LogCapture log;
    wxString fileName;
    // The decoded name here holds U+0085, a control character, so the encoded name is kept and a
    // line is logged.
    CheckServerURL("http://server/a%C2%85b.xml", fileName);
    // The logged name shows the decoded bytes as lower-case \x escapes, not the percent form.
    EXPECT_TRUE(log.HasLine("Index address: left out a name that holds a control or format "
                            "character: a\\xc2\\x85b.xml"))
        << log.All();
}

// GetLastToken returns the last non-empty token, so "a/b/" gives "b" and "/" gives "", and it
// reads the tokenizer to its end.
TEST(TWLibraryIndexRules, LastToken)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/c", "c"}, {"a/b/", "b"}, {"", ""}, {"/", ""}, {"a//b", "b"}, {"abc", "abc"}};
    for (const auto& [text, last] : cases) {
        wxStringTokenizer tokenizer(text, "/");
        EXPECT_EQ(GetLastToken(tokenizer), last) << text;
        // The tokenizer must be drained by the call, whatever the row.
        EXPECT_FALSE(tokenizer.HasMoreTokens());
    }
}

// A leading public_html, httpdocs or httpsdocs folder is dropped, case-sensitively, since
// "Public_html" stays; a slash ending the web address is not doubled, but one ending the folder
// is.
TEST(TWLibraryIndexRules, IndexURL)
{
    struct Case
    {
        const char* web;
        const char* folder;
        const char* url;
    };
    const Case cases[] = {
        {"http://server", "public_html/books", "http://server/books/Demo.xml"},
        {"http://server/", "", "http://server/Demo.xml"},
        {"http://server", "", "http://server/Demo.xml"},
        {"http://server", "httpdocs", "http://server/Demo.xml"},
        {"http://server", "httpsdocs/a", "http://server/a/Demo.xml"},
        {"http://server/", "books", "http://server/books/Demo.xml"},
        {"http://server", "books/", "http://server/books//Demo.xml"},
        {"http://server", "Public_html", "http://server/Public_html/Demo.xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeIndexURL(c.web, c.folder, "Demo"), c.url) << c.web << " " << c.folder;

    // Each name of the folder and the app's name are percent-encoded (as
    // UTF-8); the web address is the user's and stays as typed, an encoded
    // part of it too.
    struct Named
    {
        const char* web;
        const char* folder;
        const char* name;
        const char* url;
    };
    // Folder names and the app's name are encoded byte by byte in upper-case hex ("100%" gives
    // "100%25", the apostrophe "%27") while slashes between folders stay; the "~" and "%20" typed
    // in the web address pass through.
    const Named named[] = {
        {"http://server", "pub/index files", "Gamma", "http://server/pub/index%20files/Gamma.xml"},
        {"http://server", "", "My Books", "http://server/My%20Books.xml"},
        {"http://server/", "B\xc3\xbc" "cher", "G\xc3\xa4mma \xe6\x9c\xac",
         "http://server/B%C3%BCcher/G%C3%A4mma%20%E6%9C%AC.xml"},
        {"http://server/~bob/my%20site/", "public_html/100% new", "Demo",
         "http://server/~bob/my%20site/100%25%20new/Demo.xml"},
        {"http://server", "a#b/c?d", "Tom's", "http://server/a%23b/c%3Fd/Tom%27s.xml"},
    };
    for (const Named& n : named)
        EXPECT_EQ(MakeIndexURL(wxString::FromUTF8(n.web), wxString::FromUTF8(n.folder),
                               wxString::FromUTF8(n.name))
                      .utf8_string(),
                  n.url)
            << n.folder << " " << n.name;
}

// SelectedFolderPath joins the name to the current folder only when both the current folder and
// the field are non-empty; otherwise, as at the log-in folder, the name alone is the path.
TEST(TWLibraryIndexRules, PickerPaths)
{
    struct Select
    {
        const char* currentDir;
        const char* field;
        const char* name;
        const char* path;
    };
    const Select selections[] = {
        {"", "", "books", "books"},
        {"", "books", "covers", "covers"}, // log-in folder: the name alone
        {"books", "books", "covers", "books/covers"},
        {"books", "books/covers", "inner", "books/inner"},
        {"books", "", "covers", "covers"},
        {"/site", "/site", "books", "/site/books"},
    };
    for (const Select& s : selections)
        EXPECT_EQ(SelectedFolderPath(s.currentDir, s.field, s.name), s.path) << s.name;

    // The parent drops the last name; a single name, with or without a leading slash, has the
    // empty parent.
    const std::pair<const char*, const char*> parents[] = {
        {"books/covers", "books"}, {"books", ""}, {"/site/books", "/site"}, {"/site", ""}};
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(ParentFolderPath(path), parent) << path;

    // Each name hidden here holds a dot; "images" is the name that is listed.
    for (const char* hidden : {"index.xml", ".", "..", "notes.old"})
        EXPECT_FALSE(IsListedAsFolder(hidden)) << hidden;
    EXPECT_TRUE(IsListedAsFolder("images"));
}

} // namespace
