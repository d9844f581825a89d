#include <gtest/gtest.h>

#include "TWAppName.h"

namespace {

struct NameCase
{
    const wchar_t* name;
    bool safe;
};

const NameCase kNames[] = {
    {L"My Book", true},
    {L"Tom's \"Best\" $HOME `x` & <b>", true}, // shell and XML characters are plain text here
    {L"Bücher für Kinder", true},
    {L".hidden", true},
    {L"...", true},
    {L"a.b", true},
    {L"", false},
    {L".", false},
    {L"..", false},
    {L"a/b", false},
    {L"/", false},
    {L"../escape", false},
    {L"a\\b", false},
    {L"tab\there", false},
    {L"line\nbreak", false},
    {L"del\x7f", false},
    {L"c1\x85", false},
};

TEST(AppName, Table)
{
    for (const NameCase& row : kNames) {
        wxString why;
        const bool safe = TWIsSafeAppName(row.name, &why);
        EXPECT_EQ(safe, row.safe) << wxString(row.name).utf8_string();
        // A refused name always comes with a reason the user can act on.
        EXPECT_EQ(why.empty(), row.safe) << wxString(row.name).utf8_string();
    }
}

TEST(AppName, ReasonIsOptional)
{
    EXPECT_FALSE(TWIsSafeAppName("a/b"));
    EXPECT_TRUE(TWIsSafeAppName("ab"));
}

} // namespace
