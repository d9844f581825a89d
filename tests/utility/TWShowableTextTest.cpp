// Text from outside as the log and the messages show it: escape sequences
// read by one rule (TWEscapeSequence), controls and bidirectional overrides
// taken out.  The runner's record cutter follows the same rule; its rows
// are in ShellCommandTest.
#include <gtest/gtest.h>

#include "TWShowableText.h"

namespace {

TEST(TWShowableText, EscapesControlsAndOverridesGo)
{
    const struct
    {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {
        {L"plain text", L"plain text"},
        {L"two\nlines\tand\ra tab", L"two lines and a tab"},
        {L"\x1b[1;31mred\x1b[0m", L"red"},
        {L"cut\x1b[", L"cut"},
        {L"\x9b" L"2Jcleared", L"cleared"},
        // A window title, ended by BEL, by ESC \ or by ST, or begun by the
        // C1 introducer.
        {L"\x1b]0;title\x07" L"after", L"after"},
        {L"\x1b]0;title\x1b\\after", L"after"},
        {L"\x1b]0;title\x9c" L"after", L"after"},
        {L"\x9d" L"0;title\x07" L"after", L"after"},
        {L"\x1bPq#0;2\x1b\\after", L"after"},
        // Cut by the end of the text, it goes with the rest; a line break
        // ends it, and so does an ESC, which begins the next sequence.
        {L"before\x1b]0;tit", L"before"},
        {L"\x1b]0;title\nnext", L" next"},
        {L"\x1b]0;title\x1b[31mred", L"red"},
        // Another C1 control ends it too, and begins its own sequence.
        {L"\x1b]0;t\x9b" L"31mred", L"red"},
        {L"\x1b(Bcharset \x1b" L"7saved", L"charset saved"},
        {L"a\x1b\x01" L"b", L"ab"},
        {L"a\x85" L"b\x7f", L"ab"},
        {L"file \x202egpj.exe \x2066isolated\x2069", L"file gpj.exe isolated"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWShowableText(c.text), wxString(c.shown)) << wxString(c.text).utf8_string();
}

// The one rule for names from outside (a server's listing, the file of an
// address); the listing's and the address's own tables show it at work.
TEST(TWShowableText, NamesWithHiddenCharactersAreNoShowableNames)
{
    const struct
    {
        const wchar_t* name;
        bool showable;
    } cases[] = {
        {L"index.xml", true},
        {L"Caf\xe9 \x00e9tag\x00e8re.xml", true},
        {L"\x2764\xfe0f.xml", true}, // an emoji's presentation selector
        {L"a\x7f" L"b", false},
        {L"a\x85" L"b", false},
        {L"a\x1b" L"b", false},
        {L"abc\x202elmx.exe", false},
        {L"a\x61c" L"b", false},
        {L"a\x200e" L"b", false},
        {L"a\x2067" L"b", false},
        {L"zero\x200bwidth", false},
        {L"a\x200d" L"b", false},
        {L"a\x2060" L"b", false},
        {L"\xfeff" L"bom", false},
        {L"soft\xadhyphen", false},
        {L"line\x2028sep", false},
        {L"tag\U000e0041", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWIsShowableName(c.name), c.showable) << wxString(c.name).utf8_string();
}

} // namespace
