// How the Android export reads, joins and escapes the template's text files.
#include <gtest/gtest.h>

#include <string>

#include "TWAndroidTemplateText.h"
#include "TestSupport.h"

using namespace tw::test;
using namespace TWAndroidTemplateText;

// Each input goes through both join forms. CRLF, lone CR and LF all count as line ends, and a
// final line end adds no empty line, so "one" and "one\n" give the same results. EveryLine ends
// every line with "\n" and adds one more, so empty input gives "\n". FirstTwoLinesJoined runs the
// first two lines together with nothing between them: "a\nb\nc\n" gives "ab" then "c", then an
// empty line.
TEST(TWAndroidTemplateText, JoinForms)
{
    struct Case
    {
        const char* in;
        const char* markup; // FirstTwoLinesJoined
        const char* yaml;   // EveryLine
    };
    // In the last row the second line is empty, so joining the first two lines in "a\n\nb" leaves
    // "a" unchanged, and "b" follows as the next line.
    const Case cases[] = {
        {"", "", "\n"},
        {"one", "one\n", "one\n\n"},
        {"one\n", "one\n", "one\n\n"},
        {"a\nb\nc\n", "ab\nc\n\n", "a\nb\nc\n\n"},
        {"a\r\nb\r\nc", "ab\nc\n\n", "a\nb\nc\n\n"},
        {"a\rb\rc", "ab\nc\n\n", "a\nb\nc\n\n"},
        {"a\n\nb", "a\nb\n\n", "a\n\nb\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Input and results go through UTF-8 so that the expected texts can stay narrow literals.
        EXPECT_EQ(JoinLines(wxString::FromUTF8(c.in), JoinForm::FirstTwoLinesJoined).utf8_string(),
                  c.markup);
        EXPECT_EQ(JoinLines(wxString::FromUTF8(c.in), JoinForm::EveryLine).utf8_string(), c.yaml);
    }
}

// Every case holds the same text in a different encoding or byte-order mark, and each must read
// back to identical UTF-8. Reading uses EveryLine, hence the added "\n". The bytes written back
// must match exactly, so WriteTextFile emits UTF-8 with no byte-order mark.
TEST(TWAndroidTemplateText, ReadDetectsTheEncodingAndWriteGivesUtf8)
{
    const std::string dir = MakeTempDir();
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"utf-8", "caf\xC3\xA9\n"},
        {"utf-8 with bom", "\xEF\xBB\xBF" "caf\xC3\xA9\n"},
        {"latin-1", "caf\xE9\n"},
        {"utf-16le with bom", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\n\0", 12)},
        {"utf-16be with bom", std::string("\xFE\xFF\0c\0a\0f\0\xE9\0\n", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/f.txt";
        ASSERT_TRUE(WriteFile(path, c.bytes));
        wxString text;
        ASSERT_TRUE(ReadTextFile(wxString::FromUTF8(path), JoinForm::EveryLine, text));
        EXPECT_EQ(text.utf8_string(), "caf\xC3\xA9\n\n");
        ASSERT_TRUE(WriteTextFile(wxString::FromUTF8(path), text));
        EXPECT_EQ(ReadFile(path), "caf\xC3\xA9\n\n");
    }
    wxString text = "untouched";
    // A file that does not exist makes ReadTextFile report failure.
    EXPECT_FALSE(ReadTextFile(wxString::FromUTF8(dir + "/missing"), JoinForm::EveryLine, text));
}

// Each input runs through all three escapers. QuoteAndroidString wraps the text in double quotes,
// turns &, < and > into entities and puts a backslash before " and \, but keeps apostrophes, @, ?,
// % and blanks. EscapeXmlAttribute turns &, ', <, > and " into entities and leaves backslashes
// alone. EscapeYamlQuoted only doubles apostrophes.
TEST(TWAndroidTemplateText, Escapes)
{
    struct Case
    {
        const char* in;
        const char* android;
        const char* attribute;
        const char* yaml;
    };
    const Case cases[] = {
        {"Plain Name", "\"Plain Name\"", "Plain Name", "Plain Name"},
        {"Tom's", "\"Tom's\"", "Tom&apos;s", "Tom''s"},
        {"A & B", "\"A &amp; B\"", "A &amp; B", "A & B"},
        {"<b>\"q\"</b>", "\"&lt;b&gt;\\\"q\\\"&lt;/b&gt;\"", "&lt;b&gt;&quot;q&quot;&lt;/b&gt;",
         "<b>\"q\"</b>"},
        {"@string/x", "\"@string/x\"", "@string/x", "@string/x"},
        {"?attr", "\"?attr\"", "?attr", "?attr"},
        {"mid@dle?", "\"mid@dle?\"", "mid@dle?", "mid@dle?"},
        {"back\\slash", "\"back\\\\slash\"", "back\\slash", "back\\slash"},
        {"  two  blanks  ", "\"  two  blanks  \"", "  two  blanks  ", "  two  blanks  "},
        {"100% %s %d", "\"100% %s %d\"", "100% %s %d", "100% %s %d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(QuoteAndroidString(c.in).utf8_string(), c.android);
        EXPECT_EQ(EscapeXmlAttribute(c.in).utf8_string(), c.attribute);
        EXPECT_EQ(EscapeYamlQuoted(c.in).utf8_string(), c.yaml);
    }
}
