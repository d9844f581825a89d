// One Android export with the real tools (apktool, keytool, jarsigner,
// apksigner, zipalign), checked with Android's own tools.
// tw-test: timeout=300
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/utils.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "AndroidTools.h"
#include "DocumentFixture.h"
#include "LogCapture.h"
#include "TWAndroidAppExport.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppExport.h"
#include "TWConfig.h"
#include "TWURLImage.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "TreeFixture.h"

using namespace tw::test;

namespace {

// Converts a UTF-8 std::string to a wxString, so the apostrophe, ampersand and non-Latin names
// below reach wx APIs as typed.
wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}

// Runs argv with a 120-second limit and returns everything the tool printed; the tests pass that
// text to their failure messages, and read the optional exit status, where 0 is success.
std::string Tool(const std::vector<std::string>& argv, int* status = nullptr)
{
    std::string output;
    int rc = RunProcess(argv, &output, 120);
    if (status)
        *status = rc;
    return output;
}

// One export for the whole program: the tools take seconds.
class TWAndroidExportEndToEnd : public ::testing::Test
{
protected:
    // Runs once for the whole suite: builds one app, exports it with the real tools, and unpacks
    // the package into a folder that every test reads.
    static void SetUpTestSuite()
    {
        // Starts from reset documents, so apps made by other suites in this program do not reach
        // this export.
        ResetDocuments();
        const std::string dir = MakeTempDir("e2e");
        const std::string books = dir + "/books";
        // Kept behind a static pointer so all tests share one export; TearDownTestSuite frees the
        // state and the log capture.
        s = new State;
        s->log = new LogCapture;

        // The name holds an apostrophe and an ampersand; the package path built further down uses
        // the same name, so the output folder and file carry those characters too.
        TWApp* app = MakeListedApp(wxString::FromUTF8("Tom's & Co"),
                                   {MakeEBookFolder(books, "First", "first"),
                                    MakeEBookFolder(books, "Second", "second")});
        s->app = app;
        // A 256-pixel square icon: IconsHaveTheirSizes expects 114 pixels for the hdpi, xhdpi and
        // mdpi icons and 36 for ldpi.
        WritePng(dir + "/icon.png", 256, 256);
        app->SetAppIcon(W(dir + "/icon.png").wc_str());
        TWBookInfo online;
        online.title = "Online";
        // Loopback port 9 is never served here, so the book's image has to come from the cache
        // file written below, not from a download.
        online.url = "http://127.0.0.1:9/online";
        online.isURL = true;
        // Post-increment hands out the current id and moves nextBookID on, so the pushed books
        // keep distinct ids.
        online.id = int(app->nextBookID++);
        app->books.push_back(online);
        // A book with a linked folder and a kept folder that links to one
        // the package leaves out, a link that leads to nothing, a folder
        // only the desktop reads, and a link and another hard link to files
        // (not the pages: the linked folder reaches them twice already, and a
        // third path would make the package more than twice the book).
        s->linked = MakeEBookFolder(books, "Linked", "linked");
        // Renaming medium to large and linking medium back to it makes the pages reachable under
        // two folder names; the package test expects page1.jpg under medium and page2.jpg under
        // large.
        std::filesystem::rename(s->linked + "/content/medium", s->linked + "/content/large");
        symlink("large", (s->linked + "/content/medium").c_str());
        std::filesystem::create_directories(s->linked + "/pdf");
        WriteFile(s->linked + "/pdf/book.pdf", "%PDF-1.4 linked");
        // print is a link to pdf: pdf itself is among the folders the package leaves out, yet
        // print/book.pdf must appear as a plain file.
        symlink("pdf", (s->linked + "/print").c_str());
        // A dangling link: nothing named gone may be in the package.
        symlink("nowhere", (s->linked + "/gone").c_str());
        std::filesystem::create_directories(s->linked + "/ebook");
        WriteFile(s->linked + "/ebook/desktop.txt", "the desktop's own");
        symlink("../data/bookinfo.xml", (s->linked + "/content/about.xml").c_str());
        WriteFile(s->linked + "/content/notes.txt", "notes");
        // A hard link, so notes.txt and notes-again.txt share one inode and both names must be
        // listed.
        link((s->linked + "/content/notes.txt").c_str(), (s->linked + "/content/notes-again.txt").c_str());
        TWBookInfo linked;
        linked.title = "Linked";
        linked.path = W(s->linked);
        linked.id = int(app->nextBookID++);
        app->books.push_back(linked);
        // The online book's image is written as a 60x80 JPEG at the path TWURLImage uses for its
        // URL; Mkdir with wxPATH_MKDIR_FULL creates any missing parent folders first.
        const wxString cached = TWURLImage::GetInstance()->GetImagePath(online.url).GetFullPath();
        wxFileName::Mkdir(wxFileName(cached).GetPath(), 0777, wxPATH_MKDIR_FULL);
        WriteJpeg(cached.utf8_string(), 60, 80);
        // A yearly subscription, checked through Subscribe.xml holding Duration="Year".
        app->subscribeYear = true;
        app->subscribeIAPYear = "com.example.tomsco.year";
        app->config.enableAndroidExport = true;
        app->config.androidInfo.bundleID = "com.example.tomsco";
        // From versionCode 1, bundleVersion 2 and versionString "3.4", the package is expected to
        // read versionCode 3 and versionName 2.3.4, and the export writes 3 back into
        // androidInfo.versionCode.
        app->config.androidInfo.versionCode = 1;
        app->config.iosInfo.bundleVersion = 2;
        app->config.iosInfo.versionString = "3.4";
        app->config.outputPath = W(dir + "/out");

        TWAndroidAppExport exporter(app, nullptr);
        s->ok = exporter.DoExport();
        // Saved so SetUp can show the export's own error when the export failed.
        s->error = app->GetExportError().utf8_string();
        // The export is expected to place the package at out/<app name>/Android/<app name>.apk.
        s->apk = dir + "/out/Tom's & Co/Android/Tom's & Co.apk";
        s->unpacked = dir + "/unpacked";
        // Unpacked only on success; otherwise every test stops at SetUp with the saved error.
        if (s->ok)
            ExtractZipFiles(W(s->apk), W(s->unpacked));
    }
    static void TearDownTestSuite()
    {
        delete s->log;
        delete s;
    }
    // Stops each test at once with the export error, instead of failing later on missing files.
    void SetUp() override { ASSERT_TRUE(s->ok) << s->error; }

    struct State
    {
        TWApp* app = nullptr;
        LogCapture* log = nullptr;
        bool ok = false;
        std::string error, apk, unpacked, linked;
    };
    static State* s;
};
TWAndroidExportEndToEnd::State* TWAndroidExportEndToEnd::s = nullptr;

} // namespace

TEST_F(TWAndroidExportEndToEnd, ThePackageIsAlignedAndSigned)
{
    int status = -1;
    // zipalign -c checks 4-byte alignment without writing anything, then apksigner verifies the
    // signatures; each returns 0 only if its check passes.
    std::string out = Tool({"zipalign", "-c", "-v", "4", s->apk}, &status);
    EXPECT_EQ(status, 0) << out;
    out = Tool({"apksigner", "verify", "--verbose", s->apk}, &status);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(TWAndroidExportEndToEnd, TheSignerIsTheKeystoresKey)
{
    AndroidKeyInfo key;
    // Reads the key from the default keystore the export signs with.
    ASSERT_TRUE(Android_LoadKeyInfo(TWAppConfig::GetDefaultKeystoreFile(),
                                    TWAppConfig::GetDefaultKeystoreAlias(),
                                    TWAppConfig::GetDefaultKeystorePass(), key));
    // keytool-style digests such as "AB:CD:..." become "abcd..." to match how apksigner
    // --print-certs prints the SHA-1.
    std::string digest = key.SHA1.utf8_string();
    digest.erase(std::remove(digest.begin(), digest.end(), ':'), digest.end());
    std::transform(digest.begin(), digest.end(), digest.begin(), ::tolower);

    int status = -1;
    const std::string certs = Tool({"apksigner", "verify", "--print-certs", s->apk}, &status);
    ASSERT_EQ(status, 0) << certs;
    EXPECT_NE(certs.find("Signer #1 certificate SHA-1 digest: " + digest), std::string::npos)
        << certs;
}

TEST_F(TWAndroidExportEndToEnd, AndroidReadsTheAppsIdentity)
{
    const std::string badging = Tool({"aapt", "dump", "badging", s->apk});
    EXPECT_NE(badging.find("package: name='com.example.tomsco' versionCode='3' versionName='2.3.4'"),
              std::string::npos)
        << badging;
    EXPECT_NE(badging.find("application-label:'Tom's & Co'"), std::string::npos) << badging;
    EXPECT_NE(badging.find("launchable-activity: name='com.pagedeck.viewer.PageDeckActivity'"),
              std::string::npos)
        << badging;
    // The minimum SDK the package declares.
    EXPECT_NE(badging.find("sdkVersion:'19'"), std::string::npos) << badging;
    // Shows the export stored the new version code in the app's config, not only in the package.
    EXPECT_EQ(s->app->config.androidInfo.versionCode, 3);
}

TEST_F(TWAndroidExportEndToEnd, IconsHaveTheirSizes)
{
    // The built package's density folders carry the "-v4" qualifier.
    struct Icon
    {
        const char* path;
        int size;
    };
    // Every density shares the name ic_launcher.png; each icon must load as an image and be square
    // at its size.
    for (const Icon& icon : {Icon{"res/drawable-hdpi-v4/ic_launcher.png", 114},
                             Icon{"res/drawable-ldpi-v4/ic_launcher.png", 36},
                             Icon{"res/drawable-xhdpi-v4/ic_launcher.png", 114},
                             Icon{"res/drawable-mdpi-v4/ic_launcher.png", 114}}) {
        wxImage image(W(s->unpacked + "/" + icon.path));
        ASSERT_TRUE(image.IsOk()) << icon.path;
        EXPECT_EQ(image.GetWidth(), icon.size) << icon.path;
        EXPECT_EQ(image.GetHeight(), icon.size) << icon.path;
    }
}

TEST_F(TWAndroidExportEndToEnd, BooksAreInTheirOrderWithTheIndexFiles)
{
    // Local books sit in numbered folders under assets/LocalBook, the linked book in folder 4.
    const std::string local = s->unpacked + "/assets/LocalBook";
    EXPECT_NE(ReadFile(local + "/1/data/bookinfo.xml").find("First"), std::string::npos);
    EXPECT_NE(ReadFile(local + "/2/data/bookinfo.xml").find("Second"), std::string::npos);
    EXPECT_TRUE(FileExists(local + "/3/content/medium/page1.jpg"));
    const std::string index = ReadFile(local + "/BookIndex.xml");
    // Positions in BookIndex.xml give the order: the two listed books come first, the online book
    // after them.
    const size_t first = index.find("name=\"First\""), second = index.find("name=\"Second\""),
                 online = index.find("url=\"http://127.0.0.1:9/online\"");
    ASSERT_NE(first, std::string::npos) << index;
    EXPECT_LT(first, second);
    EXPECT_LT(second, online);
    EXPECT_NE(ReadFile(local + "/Subscribe.xml").find("Duration=\"Year\""), std::string::npos);
    EXPECT_TRUE(FileExists(local + "/DefaultStartup.png"));
    EXPECT_TRUE(FileExists(s->unpacked + "/assets/app.png"));
}

// A package holds no links: each kept path of a linked book is there as
// files, as Android's own tool lists them, with the book's bytes; what the
// package leaves out is not there under any name.
TEST_F(TWAndroidExportEndToEnd, ALinkedBookReadsInThePackageAsInTheBook)
{
    int status = -1;
    // aapt list prints one entry name per line; only entries under the linked book's folder are
    // kept, with that prefix removed.
    const std::string listing = Tool({"aapt", "list", s->apk}, &status);
    ASSERT_EQ(status, 0) << listing;
    const std::string prefix = "assets/LocalBook/4/";
    std::set<std::string> listed;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            listed.insert(line.substr(prefix.size()));
    // FilesByPath is given the folder names the package is expected to drop; its map pairs each
    // relative path of the book with its bytes.
    const auto expected =
        FilesByPath(s->linked, {"ebook", "offline", "pdf", "history", "content/vector", "WebSearch"});
    std::set<std::string> paths;
    for (const auto& [path, bytes] : expected) {
        paths.insert(path);
        // Each unpacked file must hold exactly the bytes the same path reads in the book.
        EXPECT_EQ(ReadFile(s->unpacked + "/" + prefix + path), bytes) << path;
    }
    // Equal sets mean nothing extra is packed (the dangling link, the desktop folder, pdf under
    // its own name) and nothing is missing.
    EXPECT_EQ(listed, paths) << listing;
    // Names that exist only through a folder link, a file link or a hard link, each present as its
    // own entry.
    for (const char* path : {"content/medium/page1.jpg", "content/large/page2.jpg", "print/book.pdf",
                             "content/about.xml", "content/notes.txt", "content/notes-again.txt"})
        EXPECT_TRUE(listed.count(path)) << path;
}

TEST_F(TWAndroidExportEndToEnd, NoLogLineHoldsThePassword)
{
    const std::string password = TWAppConfig::GetDefaultKeystorePass().utf8_string();
    // A non-empty password and a non-empty log keep the Contains check from passing on nothing.
    ASSERT_FALSE(password.empty());
    ASSERT_FALSE(s->log->Lines().empty());
    EXPECT_FALSE(s->log->Contains(password));
    // The signing command was logged, yet without the password.
    EXPECT_TRUE(s->log->Contains("jarsigner")) << "the signing command line was logged";
}

// The label on the phone is the app's name exactly as typed: not read as a
// format, blanks kept, nothing escaped that shows.  One real export a name.
TEST_F(TWAndroidExportEndToEnd, AZipalignThatBreaksThePackageFailsTheExportAndTheGoodPackageStays)
{
    // A zipalign that reports success and leaves the head of the package
    // alone, found before the system's.
    const std::string tools = MakeTempDir("tools");
    const std::string zipalign = tools + "/zipalign";
    // The script copies only the first 1000 bytes of its input ($3) to its output ($4) and exits
    // 0, so only a check of the aligned file can notice the damage.
    ASSERT_TRUE(WriteFile(zipalign, "#!/bin/sh\n# zipalign -v 4 <in> <out>\nhead -c 1000 \"$3\" > \"$4\"\nexit 0\n"));
    ASSERT_EQ(::chmod(zipalign.c_str(), 0755), 0);
    const std::string good = ReadFile(s->apk);
    // The good package must exceed 1000 bytes, or the truncated copy would equal it.
    ASSERT_GT(good.size(), 1000u);
    wxString before;
    // The old value is saved and restored after the export, so later tests find the real tools
    // again.
    const bool hadTools = wxGetEnv("TOMEWRIGHT_TOOLS", &before);
    wxSetEnv("TOMEWRIGHT_TOOLS", W(tools));

    // A capture scoped to this export alone, so its lines show which zipalign ran.
    LogCapture log;
    TWAndroidAppExport exporter(s->app, nullptr);
    const bool ok = exporter.DoExport();
    if (hadTools)
        wxSetEnv("TOMEWRIGHT_TOOLS", before);
    else
        wxUnsetEnv("TOMEWRIGHT_TOOLS");

    EXPECT_TRUE(log.Contains("MacShellCommand run : " + zipalign)) << "the stand-in was not used";
    EXPECT_FALSE(ok) << "a broken package was published";
    // Aligning broke it, not signing.
    EXPECT_EQ(s->app->GetExportError().utf8_string(), "Could not create eBook. Error Code: 2060");
    // Byte for byte, the earlier package in the output folder survives the failed export.
    EXPECT_TRUE(ReadFile(s->apk) == good) << "the good package in the output folder was lost";
    wxArrayString files;
    wxDir::GetAllFiles(W(wxFileName(W(s->apk)).GetPath().utf8_string()), &files);
    // Exactly one file: no temporary or broken package remains beside the good one.
    EXPECT_EQ(files.size(), 1u) << "nothing but the good package is in its folder";
    // Clears the error so the shared app does not carry it into later tests.
    s->app->SetExportError("");
}

// Each name gets a full export of its own and is read back through aapt.
TEST(TWAndroidExportLabel, TheLabelIsTheNameAsTyped)
{
    const struct
    {
        const char* name;
        const char* label; // as aapt prints it: '"' and '\' behind a backslash
    } rows[] = {
        {"100% %s %d", "100% %s %d"},
        {"  lead  trail  ", "  lead  trail  "},
        {"Tom's & \"Co\" <x>", "Tom's & \\\"Co\\\" <x>"},
        {"\xE6\xBC\xAB\xE7\x94\xBB\xE3\x81\xAE\xE6\x9C\xAC\xE6\xA3\x9A",      // CJK
         "\xE6\xBC\xAB\xE7\x94\xBB\xE3\x81\xAE\xE6\x9C\xAC\xE6\xA3\x9A"},
        {"Shelf \xF0\x9F\x93\x9A\xF0\x9F\x8E\x89", "Shelf \xF0\x9F\x93\x9A\xF0\x9F\x8E\x89"}, // emoji
    };
    ResetDocuments();
    const std::string dir = MakeTempDir("labels");
    WritePng(dir + "/icon.png", 64, 64);
    for (const auto& row : rows) {
        // Failures name the row that produced them.
        SCOPED_TRACE(row.name);
        TWApp* app = MakeListedApp(W(row.name), {MakeEBookFolder(dir + "/books", "Book", "book")});
        ASSERT_TRUE(app->SetAppIcon(W(dir + "/icon.png").wc_str()));
        app->config.enableAndroidExport = true;
        app->config.androidInfo.bundleID = "com.example.labels";
        app->config.outputPath = W(dir + "/out");
        TWAndroidAppExport exporter(app, nullptr);
        ASSERT_TRUE(exporter.DoExport()) << app->GetExportError().utf8_string();
        const std::string badging =
            Tool({"aapt", "dump", "badging", app->GetAndroidFile().GetFullPath().utf8_string()});
        // The closing quote and newline make the match whole, so trailing blanks must survive and
        // nothing may follow the name.
        EXPECT_NE(badging.find(std::string("application-label:'") + row.label + "'\n"),
                  std::string::npos)
            << badging;
    }
}

// --- Two instances at once ------------------------------------------------------
// Two instances of the program on two data folders share the user's
// temporary root.  Each instance is a process of its own (this program run
// again), exporting its own app on the export thread as the program does.

TEST(TWAndroidExportInstanceChild, ExportsItsOwnApp)
{
    // Set only when the two-instance test starts this program again; a normal run skips.
    const char* data = std::getenv("TW_INSTANCE_DATA");
    if (!data)
        GTEST_SKIP() << "runs only as a child of TWAndroidExportTwoInstances";
    const std::string folder = data;
    const std::string name = std::getenv("TW_INSTANCE_NAME");
    const std::string control = std::getenv("TW_INSTANCE_CONTROL");
    // The instance's own data folder; the temporary folder both share.
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    ::setenv("TMPDIR", std::getenv("TW_INSTANCE_TMP"), 1);

    TWApp* app = MakeListedApp(W(name), {MakeEBookFolder(folder + "/books", name + " Book", "book")});
    ASSERT_TRUE(WritePng(folder + "/icon.png", 64, 64));
    ASSERT_TRUE(app->SetAppIcon(W(folder + "/icon.png").wc_str()));
    app->config.enableAndroidExport = true;
    app->config.enableIOSExport = false;
    app->config.androidInfo.bundleID = W(std::getenv("TW_INSTANCE_PACKAGE"));
    app->config.outputPath = W(folder + "/out");

    // Both start together.
    ASSERT_TRUE(WriteFile(control + "/ready-" + name, ""));
    for (int i = 0; i < 12000 && !FileExists(control + "/go"); ++i)
        ::usleep(10 * 1000);
    ASSERT_TRUE(FileExists(control + "/go"));

    // Exports through the manager, as the program does, rather than calling the Android exporter
    // directly.
    TWAppExportManager manager(app, nullptr);
    manager.AddDefaultExport();
    manager.DoExport(true);
    EXPECT_EQ(app->GetExportError().utf8_string(), "");
    EXPECT_TRUE(app->GetAndroidFile().FileExists());
}

TEST(TWAndroidExportTwoInstances, BothSucceedAndEachPackageHoldsItsOwnApp)
{
    char self[4096];
    // readlink does not add a terminator; reading at most size - 1 bytes leaves room for the '\0'
    // written next.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string shared = MakeTempDir("shared-tmp");
    const std::string control = MakeTempDir("control");
    struct Instance
    {
        std::string name, package, folder;
        std::future<int> status;
        std::string output;
    };
    Instance instances[] = {{"Alpha Shelf", "com.example.alpha", MakeTempDir("alpha"), {}, {}},
                            {"Beta Shelf", "com.example.beta", MakeTempDir("beta"), {}, {}}};
    for (Instance& i : instances)
        i.status = std::async(std::launch::async, [&i, &self, &shared, &control] {
            return RunProcess({self, "--gtest_filter=TWAndroidExportInstanceChild.*"}, &i.output, 240,
                              {"TW_INSTANCE_DATA=" + i.folder, "TW_INSTANCE_NAME=" + i.name,
                               "TW_INSTANCE_PACKAGE=" + i.package, "TW_INSTANCE_TMP=" + shared,
                               "TW_INSTANCE_CONTROL=" + control});
        });
    bool ready = false;
    // Waits up to 120 s for both ready files, whose names come from each instance's name.
    for (int n = 0; n < 12000 && !ready; ++n) {
        ready = FileExists(control + "/ready-Alpha Shelf") && FileExists(control + "/ready-Beta Shelf");
        if (!ready)
            ::usleep(10 * 1000);
    }
    EXPECT_TRUE(ready) << "the instances did not start";
    // go is written even if a child never reported ready, so a child that did start is not left
    // waiting out its limit.
    ASSERT_TRUE(WriteFile(control + "/go", ""));

    for (Instance& i : instances) {
        SCOPED_TRACE(i.name);
        // Blocks until that child exits; a status of 0 means its test passed.
        const int status = i.status.get();
        EXPECT_EQ(status, 0) << i.output;
        const std::string apk = i.folder + "/out/" + i.name + "/Android/" + i.name + ".apk";
        ASSERT_TRUE(FileExists(apk)) << i.output;
        const std::string badging = Tool({"aapt", "dump", "badging", apk});
        EXPECT_NE(badging.find("package: name='" + i.package + "'"), std::string::npos) << badging;
        EXPECT_NE(badging.find("application-label:'" + i.name + "'\n"), std::string::npos) << badging;
        const std::string unpacked = MakeTempDir("unpacked");
        ASSERT_TRUE(ExtractZipFiles(W(apk), W(unpacked)));
        wxArrayString books;
        // Exactly one bookinfo.xml, holding this instance's own book, so neither export picked up
        // the other's book.
        wxDir::GetAllFiles(W(unpacked + "/assets/LocalBook"), &books, "bookinfo.xml");
        ASSERT_EQ(books.size(), 1u) << "one book in each app";
        EXPECT_NE(ReadFile(books[0].utf8_string()).find(i.name + " Book"), std::string::npos);
    }
    // Nothing of either run is left in the shared temporary folder.
    const std::string output = shared + "/Tomewright-" + std::to_string(::getuid()) + "/TomewrightOutput";
    // The error_code overloads report failures through error instead of throwing.
    std::error_code error;
    EXPECT_TRUE(!std::filesystem::exists(output, error) || std::filesystem::is_empty(output, error))
        << output;
}
