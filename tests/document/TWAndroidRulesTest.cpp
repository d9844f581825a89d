// The rules for Android package names and keystore passwords, as tables.
#include <gtest/gtest.h>

#include <wx/translation.h>

#include "TWAndroidRules.h"
#include "TestSupport.h"

namespace {

// The reasons as the user reads them: the catalogs' texts of their keys.
TEST(TWAndroidRules, PackageNameTable)
{
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const struct
    {
        const wchar_t* name;
        bool ok;
    } rows[] = {
        {L"com.example.books", true},
        {L"a.b", true},
        {L"Com.Example_2.Books", true},
        {L"com.book1", true},
        {L"com.x_", true},
        {L"", false},
        {L"comics", false},         // one part
        {L".comx", false},          // empty first part
        {L"com..abc", false},       // doubled dot
        {L"com.", false},           // empty last part
        {L"com.example.", false},
        {L".", false},
        {L"com.1book", false},      // a part beginning with a digit
        {L"1com.example", false},
        {L"com._books", false},     // a part beginning with an underscore
        {L"com.ex-ample", false},   // a hyphen
        {L"com.ex ample", false},   // a blank
        {L"com.b\u00fccher", false}, // a letter outside ASCII
        {L"com.\u6f2b\u753b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(wxString(row.name).utf8_string());
        wxString why;
        EXPECT_EQ(TWIsAndroidPackageName(row.name, &why), row.ok);
        // A refused name comes with the rule; an accepted one leaves why alone.
        if (row.ok) {
            EXPECT_TRUE(why.empty());
        } else {
            EXPECT_NE(why.Find("single dots"), wxNOT_FOUND) << why.utf8_string();
            EXPECT_EQ(why.utf8_string(), wxGetTranslation("VLD_AndroidBundleIDBad").utf8_string());
        }
    }
    EXPECT_FALSE(TWIsAndroidPackageName("x"));
}

TEST(TWAndroidRules, KeystorePasswordTable)
{
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const char* const kShort = "VLD_AndroidKeystorePasswordShort";
    const char* const kNotASCII = "VLD_AndroidKeystorePasswordNotASCII";
    const struct
    {
        const wchar_t* password;
        const char* reason; // nullptr: accepted
        const char* key;
    } rows[] = {
        {L"tw4720ks", nullptr, nullptr},
        {L"sixsix", nullptr, nullptr},
        {L"Pw'd $(true) \"x\" 8;", nullptr, nullptr},
        {L"with blanks", nullptr, nullptr},
        {L"", "at least 6 characters", kShort},
        {L"five5", "at least 6 characters", kShort},
        {L"p\u00e4sswort", "only ASCII", kNotASCII}, // 8 characters, one outside ASCII
        {L"\u00e4\u00f6\u00fc\u00df\u00e4\u00f6\u00fc\u00df", "only ASCII", kNotASCII},
        {L"\u5bc6\u7801\u5bc6\u7801\u5bc6\u7801", "only ASCII", kNotASCII},
        {L"\u00e4b", "only ASCII", kNotASCII}, // both wrong: the characters are said first
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(wxString(row.password).utf8_string());
        wxString why;
        EXPECT_EQ(TWIsKeystorePassword(row.password, &why), row.reason == nullptr);
        if (row.reason) {
            EXPECT_NE(why.Find(row.reason), wxNOT_FOUND) << why.utf8_string();
            EXPECT_EQ(why.utf8_string(), wxGetTranslation(row.key).utf8_string());
        } else {
            EXPECT_TRUE(why.empty());
        }
    }
    EXPECT_FALSE(TWIsKeystorePassword(wxString("abcdef", 6) + wxUniChar(0)));
}

} // namespace
