// Text from outside as the log and the messages show it: escape sequences
// read by one rule (TWEscapeSequence), controls and bidirectional overrides
// taken out.  The runner's record cutter follows the same rule; its rows
// are in ShellCommandTest.
#include <gtest/gtest.h>

#include "TWShowableText.h"

#include <ios>
#include <string>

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
        // What a name may not hold goes from a line too, by the same rule
        // (TWIsHiddenCharacter); the separators break a line as \n does.
        {L"zero\x200bwidth soft\xadhyphen \xfeff" L"bom a\x61c" L"b", L"zerowidth softhyphen bom ab"},
        {L"line\x2028sep paragraph\x2029sep", L"line sep paragraph sep"},
        {L"tag\U000e0041ged", L"tagged"},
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

// Each edge of each range the rule names, and the character just past it.
TEST(TWShowableText, HiddenCharacterBoundaries)
{
    const struct
    {
        wxUint32 code;
        bool hidden;
    } cases[] = {
        {0x00, true},     {0x1f, true},     {0x20, false},    {0x7e, false},    {0x7f, true},
        {0x80, true},     {0x9f, true},     {0xa0, false},    {0xac, false},    {0xad, true},
        {0xae, false},    {0x61b, false},   {0x61c, true},    {0x61d, false},   {0x200a, false},
        {0x200b, true},   {0x200f, true},   {0x2010, false},  {0x2027, false},  {0x2028, true},
        {0x2029, true},   {0x202e, true},   {0x202f, false},  {0x205f, false},  {0x2060, true},
        {0x2066, true},   {0x2069, true},   {0x206f, true},   {0x2070, false},  {0xfefe, false},
        {0xfeff, true},   {0xff00, false},  {0xdffff, false}, {0xe0000, true},  {0xe0fff, true},
        {0xe1000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TWIsHiddenCharacter(c.code), c.hidden) << std::hex << c.code;
        // A line shows what a name may hold, and nothing else; a line
        // break (the separators too) as a blank.  (What begins an escape
        // sequence may take the characters after it: the rows above.)
        if (TWEscapeSequence::Begins(c.code))
            continue;
        const wxString one(wxUniChar(c.code));
        const wxString shown = TWShowableText("<" + one + ">");
        const bool blank = c.code == '\n' || c.code == '\r' || c.code == '\t' || c.code == 0x2028 ||
                           c.code == 0x2029;
        EXPECT_EQ(shown, blank ? wxString("< >") : c.hidden ? wxString("<>") : "<" + one + ">")
            << std::hex << c.code;
    }
}

// UTF-8 as the standard has it, each bound of each lead byte's range.
TEST(TWShowableText, WellFormedUTF8Table)
{
    const struct
    {
        const char* what;
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "plain", true},
        {"U+007F", "\x7f", true},
        {"a lone continuation byte", "\x80", false},
        {"overlong U+0000 in two", "\xc0\x80", false},
        {"overlong U+007F in two", "\xc1\xbf", false},
        {"U+0080", "\xc2\x80", true},
        {"U+07FF", "\xdf\xbf", true},
        {"overlong U+07FF in three", "\xe0\x9f\xbf", false},
        {"U+0800", "\xe0\xa0\x80", true},
        {"U+D7FF, below the surrogates", "\xed\x9f\xbf", true},
        {"U+D800, the first surrogate", "\xed\xa0\x80", false},
        {"U+DBFF, a high surrogate", "\xed\xaf\xbf", false},
        {"U+DC00, a low surrogate", "\xed\xb0\x80", false},
        {"U+DFFF, the last surrogate", "\xed\xbf\xbf", false},
        {"a surrogate pair as CESU-8", "\xed\xa0\xbd\xed\xb8\x80", false},
        {"U+E000, above the surrogates", "\xee\x80\x80", true},
        {"U+FFFF", "\xef\xbf\xbf", true},
        {"overlong U+FFFF in four", "\xf0\x8f\xbf\xbf", false},
        {"U+10000", "\xf0\x90\x80\x80", true},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"U+110000", "\xf4\x90\x80\x80", false},
        {"a lead byte past U+10FFFF", "\xf5\x80\x80\x80", false},
        {"0xFF", "\xff", false},
        {"cut by the end", "ok\xe2\x82", false},
        {"a continuation byte missing", "\xe2\x28\xa1", false},
        {"a surrogate between good text", "caf\xc3\xa9 \xed\xa0\x80 \xe2\x82\xac", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWIsWellFormedUTF8(c.bytes), c.wellFormed) << c.what;
}

} // namespace
