// The command-line table and the message catalogs of the start-up.
#include <gtest/gtest.h>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <string>
#include <vector>

#include "TWStartup.h"
#include "TestSupport.h"

namespace {

struct CommandLineCase
{
    const char* what;
    std::vector<std::string> args; // after the program name
    int parseResult;                // 0 parsed, -1 help, >0 error
    bool isCmdLineRun;
    std::string appName;
    std::vector<std::string> paths;
};

const CommandLineCase kCases[] = {
    {"no arguments", {}, 0, false, "", {}},
    {"paths without -n", {"/books/a", "b"}, 0, true, "", {"/books/a", "b"}},
    {"-n alone is a normal run", {"-n", "Sample"}, 0, false, "", {}},
    {"-n and one path", {"-n", "Sample", "/books/a"}, 0, true, "Sample", {"/books/a"}},
    {"--name", {"--name", "My App", "/books/a"}, 0, true, "My App", {"/books/a"}},
    {"--name=value", {"--name=My App", "/books/a"}, 0, true, "My App", {"/books/a"}},
    // Passed on whole: the run cuts it to an app name's length and says so.
    {"-n longer than an app name", {"-n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1", "/books/a"}, 0, true,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ1", {"/books/a"}},
    {"name after the paths", {"c", "a", "-n", "X", "b"}, 0, true, "X", {"c", "a", "b"}},
    {"order and text kept", {"z/../y", "./x", "z/../y"}, 0, true, "", {"z/../y", "./x", "z/../y"}},
    {"unknown option", {"-x"}, 1, false, "", {}},
    {"unknown long option", {"--verbose", "/books/a"}, 1, false, "", {}},
    {"-n without a value", {"-n"}, 1, false, "", {}},
    {"no help option", {"-h"}, 1, false, "", {}},
    {"slash is no switch", {"/n", "x"}, 0, true, "", {"/n", "x"}},
};

TEST(TWStartupTest, CommandLineTable)
{
    for (const CommandLineCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<wxString> argv{"tomewright"};
        for (const std::string& a : c.args)
            argv.push_back(wxString::FromUTF8(a));
        std::vector<std::wstring> storage;
        for (const wxString& a : argv)
            storage.push_back(a.ToStdWstring());
        std::vector<wchar_t*> wargv;
        for (std::wstring& a : storage)
            wargv.push_back(a.data());
        wargv.push_back(nullptr);
        wxCmdLineParser parser;
        parser.SetCmdLine(int(storage.size()), wargv.data());
        TWSetupCommandLine(parser);
        int result;
        {
            wxLogNull quiet; // the parser reports errors through the log
            result = parser.Parse(false);
        }
        if (c.parseResult == 0) {
            ASSERT_EQ(result, 0);
        } else {
            EXPECT_GT(result, 0);
            continue;
        }
        const TWCommandLine line = TWReadCommandLine(parser);
        EXPECT_EQ(line.isCmdLineRun, c.isCmdLineRun);
        EXPECT_EQ(line.appName.utf8_string(), c.appName);
        std::vector<std::string> paths;
        for (const wxString& p : line.bookPaths)
            paths.push_back(p.utf8_string());
        EXPECT_EQ(paths, c.paths);
    }
}

TEST(TWStartupTest, UsageNamesTheOptionAndThePaths)
{
    wxCmdLineParser parser;
    TWSetupCommandLine(parser);
    const std::string usage = parser.GetUsageString().utf8_string();
    EXPECT_NE(usage.find("-n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--name"), std::string::npos) << usage;
    EXPECT_NE(usage.find("ebook path"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("--help"), std::string::npos) << usage;
}

// Runs before any lookup prefix holds catalogs (prefixes only accumulate).
TEST(TWStartupTest, MissingCatalogsAreReported)
{
    const std::string empty = tw::test::MakeTempDir("nocatalogs");
    EXPECT_FALSE(TWLoadCatalogs(wxString::FromUTF8(empty)));
}

TEST(TWStartupTest, AnIncompleteResourcesFolderIsNamedWithWhatItLacks)
{
    struct Case {
        const char* what;
        std::vector<std::string> files; // made in the folder
        bool folder;                    // false: there is no folder at all
        std::vector<std::string> named;  // besides the folder
        std::vector<std::string> absent; // present, so never named
    };
    const std::vector<Case> cases = {
        {"no such folder", {}, false, {"does not exist"}, {"res.zip"}},
        {"an empty folder", {}, true,
         {"lacks res.zip, en/lang.mo and en/en.mo, or cannot read them. "}, {}},
        {"no layouts", {"en/lang.mo", "en/en.mo"}, true, {"lacks res.zip, or cannot read it. "},
         {"lang.mo", "en.mo"}},
        {"one catalog", {"res.zip", "en/lang.mo"}, true, {"lacks en/en.mo, or cannot read it. "},
         {"res.zip", "lang.mo"}},
        {"no catalogs", {"res.zip"}, true, {"lacks en/lang.mo and en/en.mo, or cannot read them. "},
         {"res.zip"}},
        {"a folder named like a catalog", {"res.zip", "en/lang.mo", "en/en.mo/x"}, true, {"en/en.mo"},
         {"res.zip", "lang.mo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = tw::test::MakeTempDir("resources") + "/resources";
        if (c.folder)
            ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder)));
        for (const std::string& file : c.files) {
            ASSERT_TRUE(wxFileName::Mkdir(wxFileName(wxString::FromUTF8(folder + "/" + file)).GetPath(),
                                          0700, wxPATH_MKDIR_FULL));
            ASSERT_TRUE(tw::test::WriteFile(folder + "/" + file, "x"));
        }
        const std::string problem = TWCheckResources(wxString::FromUTF8(folder)).utf8_string();
        EXPECT_NE(problem.find("resources folder " + folder), std::string::npos) << problem;
        for (const std::string& part : c.named)
            EXPECT_NE(problem.find(part), std::string::npos) << part << ": " << problem;
        for (const std::string& part : c.absent)
            EXPECT_EQ(problem.find(part), std::string::npos) << part << ": " << problem;
    }
    // A file where the folder should be.
    const std::string file = tw::test::MakeTempDir("resources") + "/resources";
    ASSERT_TRUE(tw::test::WriteFile(file, "x"));
    EXPECT_NE(TWCheckResources(wxString::FromUTF8(file)).find("is not a folder"), wxString::npos);
    // The build's own folder is complete.
    EXPECT_EQ(TWCheckResources(wxString::FromUTF8(tw::test::ResourcesDir())), "");
}

TEST(TWStartupTest, CatalogsOfTheResourcesFolderTranslate)
{
    ASSERT_TRUE(TWLoadCatalogs(wxString::FromUTF8(tw::test::ResourcesDir())));
    EXPECT_EQ(wxGetTranslation("Tomewright"), "Tomewright");
    // A key of the program's catalog comes back as its English text...
    EXPECT_EQ(wxGetTranslation("TB_New"), "New");
    // ... and a key no catalog has shows as itself.
    EXPECT_EQ(wxGetTranslation("NoSuchKey_ForTesting"), "NoSuchKey_ForTesting");
}

} // namespace
