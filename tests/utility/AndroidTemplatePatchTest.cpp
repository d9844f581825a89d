// The compiled-manifest and resource-table patchers, on the compiled files
// inside the template package that this build made.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <string>
#include <vector>

#include "AndroidTemplatePatch.h"
#include "LogCapture.h"
#include "TWAppConfig.h"
#include "TWZip.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Runs aapt dump with the given subcommand and arguments and returns its output; the status is
// ignored, so a failure shows up as missing text in the checks.
std::string Aapt(std::vector<std::string> args)
{
    args.insert(args.begin(), {"aapt", "dump"});
    std::string output;
    RunProcess(args, &output);
    return output;
}


class AndroidTemplatePatch : public ::testing::Test
{
protected:
    // The template is unpacked once for the suite; the tests only read those files and write into
    // their own out folder.
    static void SetUpTestSuite()
    {
        folder = new std::string(MakeTempDir("template"));
        unpacked = ExtractZipFiles(wxString::FromUTF8(ResourcesDir() + "/PageDeck.apk"),
                                   wxString::FromUTF8(*folder));
    }
    static void TearDownTestSuite() { delete folder; }
    void SetUp() override
    {
        // Fails each test if unpacking failed, instead of letting it read files that are not
        // there.
        ASSERT_TRUE(unpacked);
        out = MakeTempDir();
    }

    static wxString Manifest() { return wxString::FromUTF8(*folder + "/AndroidManifest.xml"); }
    static wxString Table() { return wxString::FromUTF8(*folder + "/resources.arsc"); }
    wxString Out(const char* name) const { return wxString::FromUTF8(out + "/" + name); }

    // The template package with entry replaced by file.
    std::string PackageWith(const char* entry, const wxString& file) const
    {
        // A fresh stage folder, with the package written beside it under the same name plus .apk.
        const std::string stage = MakeTempDir("stage");
        const wxString apk = wxString::FromUTF8(stage + ".apk");
        // A failing step is reported, but the path is still returned, so the aapt checks that
        // follow fail on it as well.
        if (!ExtractZipFiles(wxString::FromUTF8(ResourcesDir() + "/PageDeck.apk"),
                             wxString::FromUTF8(stage)) ||
            !wxCopyFile(file, wxString::FromUTF8(stage + "/" + entry)) ||
            !CreateZipFromDir(wxString::FromUTF8(stage).wc_str(), apk.wc_str()))
            ADD_FAILURE() << "cannot stage the package";
        return apk.utf8_string();
    }
    std::string BadgingWith(const char* entry, const wxString& file) const
    {
        return Aapt({"badging", PackageWith(entry, file)});
    }

    static std::string* folder;
    static bool unpacked;
    std::string out;
};
std::string* AndroidTemplatePatch::folder = nullptr;
bool AndroidTemplatePatch::unpacked = false;

} // namespace

// The template's bundle id is padded with x to a fixed width, which the patch tests below keep.
TEST_F(AndroidTemplatePatch, TheTemplatesManifestReadsAsBuilt)
{
    AndroidManifestInfo info;
    ASSERT_TRUE(Android_LoadManifest(Manifest(), info));
    EXPECT_EQ(info.bundleID, "com.pagedeckxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_EQ(info.versionString, "1.1.9");
    EXPECT_EQ(info.majorVersion, 3);
}

TEST_F(AndroidTemplatePatch, ManifestPatchReadsBack)
{
    struct Case
    {
        const char* bundle;
        int major;
        const char* version;
        int code;
        const char* bundleBack; // in the copy and in the record
        int majorBack;
        const char* versionBack;
    };
    // In these cases the patched id takes 33 characters, the major version tops out at 255 and the
    // version string at five characters; worked: com.test is 8 characters plus 25 x, and 10.123.45
    // keeps its first five characters, 10.12.
    const Case cases[] = {
        {"com.test", 1, "1.1.9", 7, "com.testxxxxxxxxxxxxxxxxxxxxxxxxx", 1, "1.1.9"},
        {"com.example.a.very.long.package.name", 300, "2.0", 12, "com.example.a.very.long.package.n",
         255, "2.0"},
        {"org.pagedeck.books", 200, "10.123.45", 65537, "org.pagedeck.booksxxxxxxxxxxxxxxx", 200,
         "10.12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        AndroidManifestInfo info;
        info.bundleID = c.bundle;
        info.majorVersion = c.major;
        info.versionString = c.version;
        info.versionCode = c.code;
        const wxString copy = Out("AndroidManifest.xml");
        // The template stays as it is; only the copy carries the patch.
        ASSERT_TRUE(Android_UpdateManifest(Manifest(), copy, info));
        // Only the first 33 characters of the record are compared, so a short id may stay unpadded
        // in the record while a long one is cut there.
        EXPECT_EQ(info.bundleID.Left(33), wxString(c.bundle).Left(33));
        // The major version is written back into the record already clamped, 300 becoming 255.
        EXPECT_EQ(info.majorVersion, c.majorBack);

        AndroidManifestInfo back;
        ASSERT_TRUE(Android_LoadManifest(copy, back));
        EXPECT_EQ(back.bundleID, c.bundleBack);
        EXPECT_EQ(back.majorVersion, c.majorBack);
        EXPECT_EQ(back.versionString, c.versionBack);
        // The patch overwrites fixed slots in place, so the copy keeps the template's exact size.
        EXPECT_EQ(ReadFile(copy.utf8_string()).size(), ReadFile(Manifest().utf8_string()).size());
    }
}

TEST_F(AndroidTemplatePatch, APatchedManifestIsReadByAndroidsTools)
{
    AndroidManifestInfo info;
    info.bundleID = "com.test";
    info.majorVersion = 4;
    info.versionString = "4.2";
    info.versionCode = 31;
    ASSERT_TRUE(Android_UpdateManifest(Manifest(), Out("AndroidManifest.xml"), info));
    const std::string apk = PackageWith("AndroidManifest.xml", Out("AndroidManifest.xml"));
    // The padded id, version code and version name as Android's own tool reads them from a package
    // holding the patched manifest.
    const std::string badging = Aapt({"badging", apk});
    EXPECT_NE(badging.find("package: name='com.testxxxxxxxxxxxxxxxxxxxxxxxxx' versionCode='31' "
                           "versionName='4.2'"),
              std::string::npos)
        << badging;
    const std::string tree = Aapt({"xmltree", apk, "AndroidManifest.xml"});
    // The major version is stored as an integer attribute, and aapt's tree must show it with the
    // value 4.
    EXPECT_NE(tree.find("=(type 0x10)0x4\n"), std::string::npos) << "the major version: " << tree;
}

TEST_F(AndroidTemplatePatch, ManifestRefusals)
{
    const std::string bytes = ReadFile(Manifest().utf8_string());
    AndroidManifestInfo info;

    {
        LogCapture log;
        const wxString dest = Out("dest.xml");
        ASSERT_TRUE(WriteFile(dest.utf8_string(), "keep me"));
        // An empty bundle id is refused before anything is written, so the destination keeps its
        // old content.
        info.bundleID = "";
        EXPECT_FALSE(Android_UpdateManifest(Manifest(), dest, info));
        EXPECT_TRUE(log.HasLine("bundle id is empty"));
        EXPECT_EQ(ReadFile(dest.utf8_string()), "keep me");
    }
    {
        // One byte short of the last slot: refused for reading and patching.
        const wxString shortFile = Out("short.xml");
        ASSERT_TRUE(WriteFile(shortFile.utf8_string(), bytes.substr(0, 1719)));
        LogCapture log;
        info.bundleID = "com.test";
        EXPECT_FALSE(Android_LoadManifest(shortFile, info));
        // Loading and patching report the short length with different messages.
        EXPECT_TRUE(log.HasLine("manifest file length error"));
        EXPECT_FALSE(Android_UpdateManifest(shortFile, Out("d2.xml"), info));
        EXPECT_TRUE(log.HasLine("source file length error"));
        // A refused patch makes no destination file.
        EXPECT_FALSE(wxFileName::FileExists(Out("d2.xml")));
    }
    {
        // The right length but not the template's layout.
        const wxString other = Out("other.xml");
        // The template's size but every byte 0x01, so only the layout check can refuse it.
        ASSERT_TRUE(WriteFile(other.utf8_string(), std::string(bytes.size(), '\x01')));
        LogCapture log;
        AndroidManifestInfo untouched;
        EXPECT_FALSE(Android_LoadManifest(other, untouched));
        // A refused load leaves the record empty.
        EXPECT_TRUE(untouched.bundleID.empty());
        EXPECT_FALSE(Android_UpdateManifest(other, Out("d3.xml"), info));
        EXPECT_TRUE(log.HasLine("manifest file layout error"));
    }
    LogCapture log;
    // A missing file is reported as a read error, not as a length error.
    EXPECT_FALSE(Android_LoadManifest(Out("missing.xml"), info));
    EXPECT_TRUE(log.HasLine("read manifest file error"));
}

TEST_F(AndroidTemplatePatch, ResourceTableNameReadsBack)
{
    AndroidManifestInfo info;
    // The template's stored name comes back as PageDeck.
    ASSERT_TRUE(Android_LoadARSC(Table(), info));
    EXPECT_EQ(info.appName, "PageDeck");

    const size_t templateSize = ReadFile(Table().utf8_string()).size();
    // Names of several lengths, one with a three-byte UTF-8 character and one with characters XML
    // would escape; the list includes the template's own name.
    const wxString names[] = {
        "myapp_longname_test", "myapp longname test", wxString::FromUTF8("ab\xE4\xB9\xA6" "cde"),
        "PageDeck", "A", "Four", "Five5", "Tom's & <Co>",
    };
    for (const wxString& name : names) {
        SCOPED_TRACE(name.utf8_string());
        AndroidManifestInfo patch;
        patch.appName = name;
        const wxString copy = Out("resources.arsc");
        ASSERT_TRUE(Android_UpdateARSC(Table(), copy, patch));
        AndroidManifestInfo back;
        ASSERT_TRUE(Android_LoadARSC(copy, back));
        EXPECT_EQ(back.appName, name);

        const size_t bytes = name.utf8_str().length();
        // The name takes its UTF-8 length rounded up to four bytes, in place of the template's 8;
        // worked: myapp_longname_test is 19 bytes, padded to 20, so the copy grows by 12, and A is
        // 1 byte, padded to 4, so it shrinks by 4.
        const size_t padded = (bytes + 3) / 4 * 4;
        EXPECT_EQ(ReadFile(copy.utf8_string()).size(), templateSize - 8 + padded);

        // Android's resource reader finds the name as the app's label.
        const std::string badging = BadgingWith("resources.arsc", copy);
        EXPECT_NE(badging.find("application-label:'" + name.utf8_string() + "'"),
                  std::string::npos)
            << badging;
    }
}

TEST_F(AndroidTemplatePatch, ResourceTableRefusalsAndCuts)
{
    const std::string bytes = ReadFile(Table().utf8_string());
    {
        LogCapture log;
        AndroidManifestInfo info;
        // A record without a name is refused and no destination file is made.
        EXPECT_FALSE(Android_UpdateARSC(Table(), Out("a.arsc"), info));
        EXPECT_TRUE(log.HasLine("arsc app name is empty"));
        EXPECT_FALSE(wxFileName::FileExists(Out("a.arsc")));
    }
    {
        AndroidManifestInfo info;
        // 60 characters are cut to 50, and the cut name is written back into the record too.
        info.appName = wxString('n', 60);
        ASSERT_TRUE(Android_UpdateARSC(Table(), Out("b.arsc"), info));
        EXPECT_EQ(info.appName, wxString('n', 50));
        AndroidManifestInfo back;
        ASSERT_TRUE(Android_LoadARSC(Out("b.arsc"), back));
        EXPECT_EQ(back.appName, wxString('n', 50));
    }
    {
        // 20 three-byte characters: cut to the 16 that fit in 50 bytes.
        AndroidManifestInfo info;
        wxString wide;
        for (int i = 0; i < 20; ++i)
            wide += wxString::FromUTF8("\xE4\xB9\xA6");
        info.appName = wide;
        ASSERT_TRUE(Android_UpdateARSC(Table(), Out("c.arsc"), info));
        // The cut falls on a character boundary: 16 characters use 48 bytes, and a 17th would make
        // 51.
        EXPECT_EQ(info.appName.length(), 16u);
        AndroidManifestInfo back;
        ASSERT_TRUE(Android_LoadARSC(Out("c.arsc"), back));
        EXPECT_EQ(back.appName, info.appName);
    }
    {
        LogCapture log;
        const wxString shortFile = Out("short.arsc");
        // A table cut to 235 bytes is too short both to load and to update.
        ASSERT_TRUE(WriteFile(shortFile.utf8_string(), bytes.substr(0, 235)));
        AndroidManifestInfo info;
        info.appName = "x";
        EXPECT_FALSE(Android_LoadARSC(shortFile, info));
        EXPECT_FALSE(Android_UpdateARSC(shortFile, Out("d.arsc"), info));
        EXPECT_TRUE(log.HasLine("arsc file length error"));
    }
    {
        // A stored byte length of 51 is more than a name can have.
        std::string longer = bytes;
        // Byte 61 of the template holds the name's stored byte length, which the reader checks
        // against the 50-byte limit.
        longer[61] = char(51);
        const wxString file = Out("long.arsc");
        ASSERT_TRUE(WriteFile(file.utf8_string(), longer));
        LogCapture log;
        AndroidManifestInfo info;
        EXPECT_FALSE(Android_LoadARSC(file, info));
        EXPECT_TRUE(log.HasLine("arsc app name length error"));
        // Nor is a patched copy a template to patch again.
        info.appName = "x";
        EXPECT_FALSE(Android_UpdateARSC(file, Out("e.arsc"), info));
        EXPECT_TRUE(log.HasLine("arsc file layout error"));
    }
}
