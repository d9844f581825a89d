// The Android exporter's steps with stand-ins for the tools: the template
// edits, the books, index files and icons, every failure text, the progress
// reports and a stop after each step.  The template is the real one,
// decoded once by the real apktool; the stand-in "decode" copies that
// folder, so each export takes milliseconds.  The whole chain with the real
// tools is TWAndroidExportEndToEndTest.
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AndroidTools.h"
#include "ShellCommand.h"
#include "DocumentFixture.h"
#include "TWAndroidRules.h"
#include "LogCapture.h"
#include "TWAndroidAppExport.h"
#include "TWApp.h"
#include "TWAppExport.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWURLImage.h"
#include "TWEBookLoader.h"
#include "TWZip.h"
#include "TWSystemError.h"
#include "TestSupport.h"
#include "TreeFixture.h"

using namespace tw::test;

namespace {

std::string* decodedTemplate = nullptr; // the real template, decoded once

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}

std::string U(const wxString& s)
{
    return s.utf8_string();
}

// The tools, played by the test: decode copies the decoded template (then
// lets the test change it), build zips the folder, align copies, signing
// and verifying succeed.  Any tool can be told to fail.
class StandInTools : public AndroidToolRunner
{
public:
    wxString Locate(const wxString& name) override { return "/stand-in/" + name; }

    int Run(const wxString& tool, const ShellArguments& args, const ShellEnvironment&,
            wxString* output) override
    {
        const std::string name = U(wxFileName(tool).GetFullName());
        std::string verb = name;
        if (name == "apktool")
            verb += args.size() > 1 && args[0] == "-f" ? " " + U(args[1]) : " " + U(args[0]);
        {
            std::lock_guard<std::mutex> lock(mutex);
            runs.push_back(verb);
        }
        if (failing.count(verb))
            return 256;
        const auto real = realTools.find(verb);
        if (real != realTools.end())
            return ShellCommand::RunCommand(W(real->second), {});
        if (verb == "apktool d") {
            if (!wxCopyDir(W(*decodedTemplate), args[4]))
                return 256;
            if (afterDecode)
                afterDecode(U(args[4]));
        } else if (verb == "apktool b") {
            if (!CreateZipFromDir(args[2].wc_str(), args[4].wc_str()))
                return 256;
        } else if (verb == "zipalign") {
            if (!wxCopyFile(args[2], args[3], false))
                return 256;
            // Reports success, but what it wrote no longer verifies.
            if (failing.count("zipalign breaks it"))
                WriteFile(U(args[3]), "broken by zipalign");
        } else if (verb == "keytool" && args[0] == "-genkey") {
            WriteFile(U(args[8]), "stand-in keystore");
        }
        if (output)
            output->clear();
        return 0;
    }

    bool VerifySignedPackage(const wxString& package, wxString& why) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            runs.push_back("verify");
            verified.push_back(U(package));
        }
        why = "the stand-in says no";
        return !failing.count("verify") && ReadFile(U(package)) != "broken by zipalign";
    }

    std::vector<std::string> Runs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
    std::vector<std::string> Verified()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return verified;
    }

    std::set<std::string> failing; // "apktool d", "apktool b", "jarsigner", ...
    // A real tool that plays the one of that verb, run through the
    // program's runner, which a stop ends.
    std::map<std::string, std::string> realTools;
    std::function<void(const std::string& workDir)> afterDecode;

private:
    std::mutex mutex;
    std::vector<std::string> runs;
    std::vector<std::string> verified;
};

// The error records of the calling thread's exports.
class ErrorRecords : public wxLog
{
public:
    ErrorRecords() : previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorRecords() override { wxLog::SetActiveTarget(previous); }
    std::vector<std::string> lines;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error)
            lines.push_back(U(text));
    }

private:
    wxLog* previous;
};

class RunnerScope
{
public:
    explicit RunnerScope(AndroidToolRunner* runner) { Android_SetToolRunner(runner); }
    ~RunnerScope() { Android_SetToolRunner(nullptr); }
};

// Collects the exporter's own reports (no export thread in between).
class StepHandler : public TWAppExportHandler
{
public:
    void OnExportUpdate(TWAppExport*, long value, const wxString& message) override
    {
        values.push_back(value);
        labels.push_back(U(message));
    }
    void OnExportError(const wxString&) override { ++errors; }
    std::vector<long> values;
    std::vector<std::string> labels;
    int errors = 0;
};

class TWAndroidAppExportTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        decodedTemplate = new std::string(MakeTempDir("decoded") + "/app");
        decoded = Android_ExtractApp(W(ResourcesDir() + "/PageDeck.apk"), W(*decodedTemplate));
    }
    static void TearDownTestSuite()
    {
        delete decodedTemplate;
        decodedTemplate = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(decoded) << "apktool could not decode the template";
        ResetDocuments();
        Android_SetToolRunner(&tools);
        dir = MakeTempDir();
        books = dir + "/books";
        app = MakeListedApp("Deck", {});
        ASSERT_TRUE(WritePng(dir + "/icon.png", 200, 160));
        ASSERT_TRUE(WritePng(dir + "/launch.png", 320, 480));
        ASSERT_TRUE(app->SetAppIcon(W(dir + "/icon.png").wc_str()));
        ASSERT_TRUE(app->SetStartupImage(W(dir + "/launch.png").wc_str()));
        app->copyright = "(c) Deck Press";
        app->config.enableAndroidExport = true;
        app->config.androidInfo.bundleID = "com.example.deck";
        app->config.androidInfo.versionCode = 1;
        app->config.iosInfo.bundleVersion = 1;
        app->config.iosInfo.versionString = "0.1";
        app->config.outputPath = W(dir + "/out");
    }
    void TearDown() override { Android_SetToolRunner(nullptr); }

    TWBookInfo AddLocalBook(const std::string& title, int id)
    {
        TWBookInfo book;
        book.title = W(title);
        book.path = W(MakeEBookFolder(books, title, title));
        book.id = id;
        book.publishDate = "01-02-2026";
        app->books.push_back(book);
        return book;
    }

    // A file of the last Export's work folder, which lives as long as its
    // exporter.
    std::string Work(const std::string& relative) const
    {
        return U(last->workDir) + "/" + relative;
    }

    bool Export()
    {
        last = std::make_unique<TWAndroidAppExport>(app, nullptr);
        last->workFolder = lentFolder;
        return last->DoExport();
    }

    std::unique_ptr<TWAndroidAppExport> last;
    wxString lentFolder; // the run's work folder, as the export thread gives one

    static bool decoded;
    StandInTools tools;
    std::string dir;
    std::string books;
    TWApp* app = nullptr;
};
bool TWAndroidAppExportTest::decoded = false;

} // namespace

// --- Steps, reports, the switch -----------------------------------------------

TEST_F(TWAndroidAppExportTest, ASuccessfulRunReportsEightStepsAndDeliversThePackage)
{
    StepHandler handler;
    TWAndroidAppExport exporter(app, &handler);
    EXPECT_EQ(exporter.maxStep, 8);
    ASSERT_TRUE(exporter.DoExport()) << U(app->GetExportError());

    EXPECT_EQ(handler.values, (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(handler.labels,
              (std::vector<std::string>{"AndroidExport_PrepareTemplate", "AndroidExport_PrepareTemplate",
                                        "AndroidExport_SaveTemplate", "AndroidExport_SaveTemplate",
                                        "AndroidExport_CreateAPK", "AndroidExport_Codesign",
                                        "AndroidExport_Codesign", "AndroidExport_CheckTemplate"}));
    EXPECT_EQ(handler.errors, 0);
    EXPECT_EQ(exporter.step, 8);
    // The package is checked once, as it is delivered: after zipalign.
    EXPECT_EQ(tools.Runs(), (std::vector<std::string>{"apktool d", "apktool b", "keytool",
                                                      "jarsigner", "zipalign", "verify"}));
    EXPECT_EQ(tools.Verified(), (std::vector<std::string>{U(exporter.apkPath)}));

    // The work files lie in a folder of the exporter's own below the
    // private temporary root.
    const std::string temp = U(wxFileName(exporter.workDir).GetPath());
    EXPECT_EQ(temp.rfind(U(TWConfig::GetOutputTempPath().GetFullPath()) + "/export-", 0), 0u) << temp;
    EXPECT_EQ(U(exporter.workDir), temp + "/app");
    EXPECT_EQ(U(exporter.apkPath), temp + "/android.apk");
    EXPECT_EQ(exporter.keystorePath, TWAppConfig::GetDefaultKeystoreFile());
    const std::string delivered = dir + "/out/Deck/Android/Deck.apk";
    ASSERT_TRUE(FileExists(delivered));
    EXPECT_EQ(ReadFile(delivered), ReadFile(temp + "/android.apk"));
    EXPECT_EQ(ReadFile(temp + "/Deck.apk"), ReadFile(delivered));
    EXPECT_TRUE(FileExists(temp + "/android_new.apk"));
}

TEST_F(TWAndroidAppExportTest, TheDeliveredPackageReplacesAnEarlierOneAndAnEmptyOutputDeliversNone)
{
    const std::string delivered = dir + "/out/Deck/Android/Deck.apk";
    ASSERT_TRUE(wxFileName::Mkdir(W(dir + "/out/Deck/Android"), 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFile(delivered, "an earlier package"));
    ASSERT_TRUE(Export());
    EXPECT_EQ(ReadFile(delivered), ReadFile(U(last->apkPath)));
    wxArrayString files;
    wxDir::GetAllFiles(W(dir + "/out"), &files);
    EXPECT_EQ(files.size(), 1u) << "nothing but the package is left in the output folder";

    wxRemoveFile(W(delivered));
    app->config.outputPath.clear();
    ASSERT_TRUE(Export());
    EXPECT_FALSE(FileExists(delivered));
}

TEST_F(TWAndroidAppExportTest, WithoutAHandlerNothingIsCountedAndTheExportStillSucceeds)
{
    TWAndroidAppExport exporter(app, nullptr);
    ASSERT_TRUE(exporter.DoExport());
    EXPECT_EQ(exporter.step, 0);
}

TEST_F(TWAndroidAppExportTest, AnAppWithAndroidOffDoesNothing)
{
    app->config.enableAndroidExport = false;
    StepHandler handler;
    TWAndroidAppExport exporter(app, &handler);
    EXPECT_EQ(exporter.maxStep, 0);
    LogCapture log;
    EXPECT_TRUE(exporter.DoExport());
    EXPECT_TRUE(log.HasLine("AndroidExport is diable"));
    EXPECT_TRUE(handler.values.empty());
    EXPECT_TRUE(tools.Runs().empty());
    EXPECT_TRUE(exporter.workDir.empty());
    EXPECT_EQ(app->config.androidInfo.versionCode, 1);
}

TEST_F(TWAndroidAppExportTest, AnExistingKeystoreIsUsedAsFoundAndAMissingOneIsCreatedFirst)
{
    const wxString keystore = TWAppConfig::GetDefaultKeystoreFile();
    ASSERT_TRUE(WriteFile(U(keystore), "the user's keystore"));
    ASSERT_TRUE(Export());
    EXPECT_EQ(ReadFile(U(keystore)), "the user's keystore");
    for (const std::string& run : tools.Runs())
        EXPECT_NE(run, "keytool");

    wxRemoveFile(keystore);
    LogCapture log;
    ASSERT_TRUE(Export());
    EXPECT_TRUE(log.Contains("AndroidExport create keystore: " + U(keystore)));
    EXPECT_EQ(ReadFile(U(keystore)), "stand-in keystore");
    // Making the keystore is a step of the export like any other, not a fault.
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
}

// --- Manifest, metadata and strings ------------------------------------------------

TEST_F(TWAndroidAppExportTest, TemplateEditsTable)
{
    struct Case
    {
        const char* what;
        int storedCode;
        int major;
        const char* version;
        const char* name;
        std::function<void(const std::string& work)> changeTemplate;
        // Expected lines (each must occur) per file.
        std::vector<std::string> manifest, metadata, strings;
        int codeAfter;
    };
    auto crlf = [](const std::string& work) {
        for (const char* f : {"AndroidManifest.xml", "apktool.yml", "res/values/strings.xml"}) {
            std::string text = ReadFile(work + "/" + f), out;
            for (char c : text)
                out += c == '\n' ? std::string("\r\n") : std::string(1, c);
            WriteFile(work + "/" + f, out);
        }
    };
    auto noVersionName = [](const std::string& work) {
        std::string yml = ReadFile(work + "/apktool.yml");
        const std::string line = "  versionName: 1.1.9\n";
        yml.erase(yml.find(line), line.size());
        WriteFile(work + "/apktool.yml", yml);
    };
    const std::vector<Case> cases = {
        {"versions", 1, 1, "0.1", "Deck", nullptr,
         {"package=\"com.example.deck\""}, {"  versionName: '1.0.1'\n", "  versionCode: '3'\n"},
         {"<string name=\"app_name\" formatted=\"false\">\"Deck\"</string>"}, 3},
        {"long versions", 7, 10, "123.45", "Deck", nullptr,
         {}, {"  versionName: '10.123.45'\n", "  versionCode: '9'\n"}, {}, 9},
        {"crlf", 1, 4, "11.12", "Deck", crlf,
         {}, {"  versionName: '4.11.12'\n"}, {}, 3},
        {"missing placeholder", 1, 1, "0.1", "Deck", noVersionName,
         {}, {"  versionCode: '3'\n"}, {}, 3},
        {"escaped name", 1, 1, "0.1", "Tom's \"Best\" <Books> & More", nullptr,
         {}, {}, {"<string name=\"app_name\" formatted=\"false\">\"Tom's \\\"Best\\\" &lt;Books&gt; &amp; More\"</string>"}, 3},
        {"leading at", 1, 1, "0.1", "@home", nullptr,
         {}, {}, {"<string name=\"app_name\" formatted=\"false\">\"@home\"</string>"}, 3},
        {"leading question mark", 1, 1, "0.1", "?why", nullptr,
         {}, {}, {"<string name=\"app_name\" formatted=\"false\">\"?why\"</string>"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->name = c.name;
        app->config.outputPath.clear();
        app->config.androidInfo.versionCode = c.storedCode;
        app->config.iosInfo.bundleVersion = c.major;
        app->config.iosInfo.versionString = c.version;
        tools.afterDecode = c.changeTemplate;
        ASSERT_TRUE(Export()) << U(app->GetExportError());

        const std::string manifest = ReadFile(Work("AndroidManifest.xml"));
        const std::string metadata = ReadFile(Work("apktool.yml"));
        const std::string strings = ReadFile(Work("res/values/strings.xml"));
        for (const std::string& text : {manifest, metadata, strings}) {
            EXPECT_EQ(text.find('\r'), std::string::npos);
            ASSERT_GE(text.size(), 2u);
            EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << "ends in an empty line";
        }
        // The first two lines of the markup files are joined.
        EXPECT_EQ(manifest.find("?><manifest"), manifest.find("?>"));
        EXPECT_NE(strings.find("?><resources>"), std::string::npos);
        EXPECT_EQ(manifest.find("pagedeckxxx"), std::string::npos);
        EXPECT_EQ(strings.find("PageDeck"), std::string::npos) << "every occurrence is replaced";
        EXPECT_NE(manifest.find("android:name=\"com.pagedeck.viewer.PageDeckActivity\""),
                  std::string::npos)
            << "class names stay as they are";
        for (const std::string& line : c.manifest)
            EXPECT_NE(manifest.find(line), std::string::npos) << line << "\n" << manifest;
        for (const std::string& line : c.metadata)
            EXPECT_NE(metadata.find(line), std::string::npos) << line << "\n" << metadata;
        for (const std::string& line : c.strings)
            EXPECT_NE(strings.find(line), std::string::npos) << line << "\n" << strings;

        EXPECT_EQ(app->config.androidInfo.versionCode, c.codeAfter);
        EXPECT_EQ(app->config.androidInfo.majorVersion, c.major);
        EXPECT_EQ(U(app->config.androidInfo.versionString), c.version);
        EXPECT_EQ(U(app->config.androidInfo.appName), c.name);
        // The raised code is in the stored app list.
        const long id = app->GetID();
        TWAppManager::Reset(); // deletes app
        TWApp* stored = TWAppManager::Get()->FindAppByID(id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->config.androidInfo.versionCode, c.codeAfter);
        app = stored;
        app->config.enableAndroidExport = true;
        app->config.androidInfo.bundleID = "com.example.deck";
    }
}

TEST_F(TWAndroidAppExportTest, EveryExportRaisesTheVersionCodeByTwo)
{
    app->config.outputPath.clear();
    ASSERT_TRUE(Export());
    EXPECT_NE(ReadFile(Work("apktool.yml")).find("versionCode: '3'"), std::string::npos);
    ASSERT_TRUE(Export());
    EXPECT_NE(ReadFile(Work("apktool.yml")).find("versionCode: '5'"), std::string::npos);
    EXPECT_EQ(app->config.androidInfo.versionCode, 5);
}

// --- Books, index files, icons, launch image ---------------------------------------

TEST_F(TWAndroidAppExportTest, BooksIndexSubscriptionsIconsAndLaunchImage)
{
    AddLocalBook("Seven", 7);
    const TWBookInfo three = AddLocalBook("Three", 3);
    for (const char* sub : {"ebook", "offline", "pdf", "history", "content/vector", "WebSearch"})
        ASSERT_TRUE(wxFileName::Mkdir(three.path + "/" + sub, 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFile(U(three.path) + "/content/vector/v.svg", "<svg/>"));

    TWBookInfo online;
    online.title = "Online";
    online.url = "http://127.0.0.1:9/books/online";
    online.isURL = true;
    online.iapItem = "com.example.deck.online";
    online.id = 12;
    app->books.push_back(online);
    const wxString cached = TWURLImage::GetInstance()->GetImagePath(online.url).GetFullPath();
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(cached).GetPath(), 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFile(U(cached), "cached first page"));

    app->serverURL = "http://127.0.0.1:9/index.xml";
    app->subscribeQuarter = true;
    app->subscribeIAPQuarter = "q.id";
    app->subscribeYear = true;
    app->subscribeIAPYear = "y.id";
    ASSERT_TRUE(Export()) << U(app->GetExportError());

    EXPECT_TRUE(FileExists(Work("assets/LocalBook/1/content/medium/page1.jpg")));
    EXPECT_TRUE(FileExists(Work("assets/LocalBook/2/data/bookinfo.xml")));
    EXPECT_TRUE(FileExists(Work("assets/LocalBook/2/content/medium/page2.jpg")));
    for (const char* sub : {"ebook", "offline", "pdf", "history", "content/vector", "WebSearch"})
        EXPECT_FALSE(wxFileName::DirExists(W(Work("assets/LocalBook/2/") + sub))) << sub;
    EXPECT_EQ(ReadFile(Work("assets/LocalBook/3/content/medium/page1.jpg")), "cached first page");
    wxArrayString onlineFiles;
    wxDir::GetAllFiles(W(Work("assets/LocalBook/3")), &onlineFiles);
    EXPECT_EQ(onlineFiles.size(), 1u);
    EXPECT_FALSE(FileExists(Work("assets/LocalBook/ReadMe.txt"))) << "the template's LocalBook is gone";

    wxXmlDocument index(W(Work("assets/LocalBook/BookIndex.xml")));
    ASSERT_TRUE(index.IsOk());
    std::vector<std::string> seen;
    for (wxXmlNode* n = index.GetRoot()->GetChildren(); n; n = n->GetNext()) {
        std::string row = U(n->GetName());
        for (wxXmlAttribute* a = n->GetAttributes(); a; a = a->GetNext())
            row += " " + U(a->GetName()) + "=" + U(a->GetValue());
        seen.push_back(row);
    }
    EXPECT_EQ(U(index.GetRoot()->GetName()), "books");
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "copyright value=(c) Deck Press",
                        "updateURL value=http://127.0.0.1:9/index.xml",
                        "book ID=7 name=Seven IAPItemID= url= publishDate=01-02-2026",
                        "book ID=3 name=Three IAPItemID= url= publishDate=01-02-2026",
                        "book ID=12 name=Online IAPItemID=com.example.deck.online "
                        "url=http://127.0.0.1:9/books/online publishDate=",
                    }));
    EXPECT_NE(ReadFile(Work("assets/LocalBook/BookIndex.xml")).find("\n  <copyright"), std::string::npos)
        << "two-space indentation";

    wxXmlDocument subscribe(W(Work("assets/LocalBook/Subscribe.xml")));
    ASSERT_TRUE(subscribe.IsOk());
    std::vector<std::string> items;
    for (wxXmlNode* n = subscribe.GetRoot()->GetChildren(); n; n = n->GetNext())
        items.push_back(U(n->GetAttribute("IAPItem")) + "/" + U(n->GetAttribute("Duration")));
    EXPECT_EQ(items, (std::vector<std::string>{"q.id/Quarter", "y.id/Year"}));

    wxImage icon(W(dir + "/icon.png"));
    ASSERT_TRUE(icon.IsOk());
    for (int i = 0; i < TWAndroidAppExport::GetIconCount(); ++i) {
        const IconInfo* row = TWAndroidAppExport::GetIconInfo(i);
        wxImage written(W(Work(row->fileName)));
        ASSERT_TRUE(written.IsOk()) << row->fileName;
        EXPECT_EQ(written.GetWidth(), row->width);
        EXPECT_EQ(written.GetHeight(), row->height);
        wxImage expected = icon.Scale(row->width, row->height, wxIMAGE_QUALITY_NORMAL);
        EXPECT_EQ(memcmp(written.GetData(), expected.GetData(), size_t(row->width) * row->height * 3), 0)
            << row->fileName;
    }
    EXPECT_EQ(ReadFile(Work("assets/app.png")), ReadFile(U(app->appFolder + "/" + app->appIcon)));
    EXPECT_EQ(ReadFile(Work("assets/LocalBook/DefaultStartup.png")),
              ReadFile(U(app->GetAppStartupImageFullPath())));
}

// The package holds no links: the build tool stores a folder's files again
// for every path that reaches it.  A book whose links would make it hold
// more than twice the book is refused before any tool runs, and refused
// again, as it was copied, just before the build, should it have changed
// since; a book with a linked folder or two builds, and the copy's kept
// paths read as the book's.
TEST_F(TWAndroidAppExportTest, ABookItsLinksWouldMultiplyIsRefusedBeforeAToolCouldExpandIt)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& book)> make;
        std::function<void(const std::string& book)> afterDecode;
        const char* refusedAt; // the folder named; null when the export succeeds
        std::vector<std::string> runs;
        const char* fileRefused = nullptr; // the file named instead, and by how many paths
    };
    // A page of the book reached count times: by its own name, then by
    // links (or other hard links of it) in content/many.
    const auto manyNames = [](int count, bool hard) {
        return [count, hard](const std::string& book) {
            const std::string page = book + "/content/big.bin";
            WriteFile(page, std::string(20000, 'b'));
            std::filesystem::create_directories(book + "/content/many");
            for (int n = 1; n < count; ++n) {
                const std::string at = book + "/content/many/" + std::to_string(n);
                if (hard)
                    ::link(page.c_str(), at.c_str());
                else
                    symlink("../big.bin", at.c_str());
            }
        };
    };
    const std::vector<std::string> all = {"apktool d", "apktool b", "keytool", "jarsigner", "zipalign",
                                          "verify"};
    const std::vector<Case> cases = {
        {"30 levels whose folders each link twice to the next",
         [](const std::string& book) { MakeLinkedLevels(book + "/levels", 30); }, {}, "levels/30", {}},
        {"12 levels linked in after the book was measured", {},
         [](const std::string& book) { MakeLinkedLevels(book + "/content/levels", 12); },
         "content/levels/12", {"apktool d"}},
        {"a linked folder, and a kept folder that links to a dropped one",
         [](const std::string& book) {
             std::filesystem::rename(book + "/content/medium", book + "/content/large");
             symlink("large", (book + "/content/medium").c_str());
             std::filesystem::create_directories(book + "/pdf");
             WriteFile(book + "/pdf/book.pdf", "%PDF");
             symlink("pdf", (book + "/print").c_str());
         },
         {}, nullptr, all},
        // One large page reached by 61 paths: the book holds it once, the
        // package 61 times.
        {"60 links to one page larger than the rest of the book", manyNames(61, false), {}, nullptr, {},
         "content/big.bin is reached by 61 paths"},
        {"100 hard links to one page", manyNames(100, true), {}, nullptr, {},
         "content/big.bin is reached by 100 paths"},
        {"60 links to one page made after the book was measured", {}, manyNames(61, false), nullptr,
         {"apktool d"}, "content/big.bin is reached by 61 paths"},
        {"a link and a hard link to the two pages",
         [](const std::string& book) {
             symlink("medium/page1.jpg", (book + "/content/cover.jpg").c_str());
             ::link((book + "/content/medium/page2.jpg").c_str(), (book + "/content/back.jpg").c_str());
         },
         {}, nullptr, all},
    };
    const TWApp original = *app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *app = original;
        wxRemoveFile(TWAppConfig::GetDefaultKeystoreFile());
        app->SetExportError("");
        const TWBookInfo book = AddLocalBook("Linked", 1);
        const std::string path = U(book.path);
        if (c.make)
            c.make(path);
        tools.afterDecode = [&](const std::string&) {
            if (c.afterDecode)
                c.afterDecode(path);
        };
        // A package delivered by an earlier row is not this row's.
        std::filesystem::remove(dir + "/out/Deck/Android/Deck.apk");
        const size_t before = tools.Runs().size();
        const bool ok = Export();
        tools.afterDecode = nullptr;
        const std::vector<std::string> every = tools.Runs();
        const std::vector<std::string> runs(every.begin() + static_cast<long>(before), every.end());
        EXPECT_EQ(runs, c.runs);
        if (c.refusedAt || c.fileRefused) {
            EXPECT_FALSE(ok);
            const std::string text = U(app->GetExportError());
            const std::string start = "The eBook " + path + " cannot go into an Android app: ";
            if (c.refusedAt)
                EXPECT_EQ(text.rfind(start + "links in it reach its folder " + c.refusedAt + " by ", 0), 0u)
                    << text;
            else
                EXPECT_EQ(text.rfind(start + "its file " + c.fileRefused + " (links to it, or other "
                                     "names of the same file)", 0),
                          0u)
                    << text;
            EXPECT_NE(text.find("Error Code: 2022"), std::string::npos) << text;
            EXPECT_FALSE(FileExists(dir + "/out/Deck/Android/Deck.apk"));
        } else {
            ASSERT_TRUE(ok) << U(app->GetExportError());
            const std::string copy = Work("assets/LocalBook/1");
            EXPECT_EQ(TreeText(FilesByPath(copy)),
                      TreeText(FilesByPath(path, {"ebook", "offline", "pdf", "history",
                                                  "content/vector", "WebSearch"})));
            if (std::filesystem::exists(path + "/print"))
                EXPECT_TRUE(FileExists(copy + "/print/book.pdf"));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy + "/pdf")));
        }
        std::filesystem::remove_all(path);
        app->books.clear();
    }
}

// An app list of an older version, or one written by hand, may name no icon
// or launch image for an app: the app gets the default images, as a new app
// does.  Where a default cannot be had either, the export says so; an
// image's file is never the app's folder.
TEST_F(TWAndroidAppExportTest, AnAppListedWithoutItsImagesGetsTheDefaultOnes)
{
    const std::string resources = ResourcesDir();
    const std::string icon = resources + "/DefaultAppIcon.png";
    const std::string launch = resources + "/DefaultStartup.png";
    struct Row
    {
        const char* what;
        std::map<std::string, const char*> attributes; // of the App element; null: none
        const char* leftOut;  // of the resources folder
        const char* failure;  // the export's error, or null
    };
    const std::vector<Row> rows = {
        {"no AppIcon", {{"AppIcon", nullptr}}, nullptr, nullptr},
        {"an empty AppIcon", {{"AppIcon", ""}}, nullptr, nullptr},
        {"no StartupImage", {{"StartupImage", nullptr}}, nullptr, nullptr},
        {"neither", {{"AppIcon", nullptr}, {"StartupImage", nullptr}}, nullptr, nullptr},
        {"no AppIcon, and no default icon", {{"AppIcon", nullptr}}, "DefaultAppIcon.png",
         "Could not set eBook: Error Code: 2040"},
        {"no StartupImage, and no default launch image", {{"StartupImage", nullptr}},
         "DefaultStartup.png", "Could not create eBook. Error Code: 2033"},
    };
    ASSERT_TRUE(TWAppManager::Get()->Save());
    const wxString list = TWAppManager::Get()->GetAppListFile();
    const std::string written = ReadFile(U(list));
    const std::string ownIcon = ReadFile(U(app->appFolder + "/appIcon.png"));
    const std::string ownLaunch = ReadFile(U(app->appFolder + "/appStartup.png"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteFile(U(list), written));
        wxXmlDocument doc;
        ASSERT_TRUE(doc.Load(list));
        wxXmlNode* element = doc.GetRoot()->GetChildren()->GetChildren();
        ASSERT_EQ(element->GetName(), "App");
        for (const auto& [name, value] : row.attributes) {
            ASSERT_TRUE(element->DeleteAttribute(name));
            if (value)
                element->AddAttribute(name, value);
        }
        ASSERT_TRUE(doc.Save(list));
        // The app folder holds the images of the app's own as the list last
        // named them.
        ASSERT_TRUE(WriteFile(U(app->appFolder + "/appIcon.png"), ownIcon));
        ASSERT_TRUE(WriteFile(U(app->appFolder + "/appStartup.png"), ownLaunch));
        std::optional<std::string> without;
        if (row.leftOut) {
            without = MakeTempDir("resources");
            for (const auto& entry : std::filesystem::directory_iterator(resources))
                if (entry.path().filename() != row.leftOut)
                    std::filesystem::create_symlink(entry.path(), *without + "/" + entry.path().filename().string());
            wxSetEnv("TOMEWRIGHT_RESOURCES", W(*without));
        }
        TWAppManager::Reset();
        ASSERT_EQ(TWAppManager::Get()->GetAppCount(), 1);
        app = TWAppManager::Get()->GetAppAtIndex(0);
        LogCapture log;
        const bool exported = Export();
        wxSetEnv("TOMEWRIGHT_RESOURCES", W(resources));
        EXPECT_FALSE(log.Contains("it is a folder")) << log.All();
        if (row.failure) {
            EXPECT_FALSE(exported);
            EXPECT_EQ(U(app->GetExportError()), row.failure);
            EXPECT_TRUE(log.Contains(*without + "/" + row.leftOut)) << log.All();
            continue;
        }
        ASSERT_TRUE(exported) << U(app->GetExportError()) << log.All();
        const bool noIcon = row.attributes.count("AppIcon") != 0;
        const bool noLaunch = row.attributes.count("StartupImage") != 0;
        EXPECT_EQ(ReadFile(Work("assets/app.png")), noIcon ? ReadFile(icon) : ownIcon);
        EXPECT_EQ(ReadFile(Work("assets/LocalBook/DefaultStartup.png")),
                  noLaunch ? ReadFile(launch) : ownLaunch);
    }
}

TEST_F(TWAndroidAppExportTest, AnAppWithoutBooksOrSubscriptionsGetsABareIndex)
{
    ASSERT_TRUE(Export());
    wxXmlDocument index(W(Work("assets/LocalBook/BookIndex.xml")));
    ASSERT_TRUE(index.IsOk());
    wxXmlNode* first = index.GetRoot()->GetChildren();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "copyright");
    EXPECT_EQ(first->GetNext(), nullptr);
    EXPECT_FALSE(FileExists(Work("assets/LocalBook/Subscribe.xml")));
}

TEST(TWAndroidIconTable, RowsAndBounds)
{
    ASSERT_EQ(TWAndroidAppExport::GetIconCount(), 4);
    EXPECT_STREQ(TWAndroidAppExport::GetIconInfo(0)->fileName, "res/drawable-hdpi/ic_launcher.png");
    EXPECT_EQ(TWAndroidAppExport::GetIconInfo(1)->width, 36);
    EXPECT_STREQ(TWAndroidAppExport::GetIconInfo(3)->fileName, "res/drawable-mdpi/ic_launcher.png");
    EXPECT_EQ(TWAndroidAppExport::GetIconInfo(3)->height, 114);
    EXPECT_EQ(TWAndroidAppExport::GetIconInfo(4), nullptr);
    EXPECT_EQ(TWAndroidAppExport::GetIconInfo(-1), nullptr);
}

// --- Failures ------------------------------------------------------------------------

TEST_F(TWAndroidAppExportTest, EveryFailureStoresItsText)
{
    struct Case
    {
        std::string text;
        std::function<void()> arrange;
    };
    auto removeFromTemplate = [this](const char* relative) {
        tools.afterDecode = [relative](const std::string& work) {
            wxString path = W(work + "/" + relative);
            if (wxFileName::DirExists(path))
                wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE);
            else
                wxRemoveFile(path);
        };
    };
    const std::string notCached =
        "Could not create eBook: \"Sea Atlas\" (http://reader:****@127.0.0.1:9/not-cached), whose "
        "first page's image is not in the program's cache. Error Code: 2020";
    auto onlineBook = [this](const char* url) {
        return [this, url] {
            TWBookInfo book;
            book.isURL = true;
            book.title = "Sea Atlas";
            book.url = url;
            app->books.push_back(book);
        };
    };
    const std::string noResources = MakeTempDir("no-resources");
    std::optional<tw::test::LockedFolder> locked;
    std::vector<Case> cases = {
        {"Could not prepare Android app resource. Error Code: 2000",
         [&] { wxSetEnv("TOMEWRIGHT_RESOURCES", W(noResources)); }},
        {"Could not prepare Android app resource. Error Code: 2001",
         [&] {
             // Something in the work folder's place that cannot be removed.
             lentFolder = W(MakeTempDir("lent"));
             wxFileName::Mkdir(lentFolder + "/android", 0777, wxPATH_MKDIR_FULL);
             WriteFile(U(lentFolder) + "/android/app", "not a folder");
             locked.emplace(U(lentFolder) + "/android");
             ASSERT_TRUE(locked->Locked()) << "cannot lock a folder here";
         }},
        {"Could not prepare Android app resource. Error Code: 2002",
         [&] { tools.failing.insert("apktool d"); }},
        {"Fail to create your Android app. Error Code: 2010",
         [&] { removeFromTemplate("AndroidManifest.xml"); }},
        {"Fail to create your Android app. Error Code: 2050",
         [&] { removeFromTemplate("apktool.yml"); }},
        {"Fail to create your Android app. Error Code: 2012",
         [&] { removeFromTemplate("res/values/strings.xml"); }},
        {"Could not set eBook: Error Code: 2040", [&] { app->appIcon = "missing.png"; }},
        // Such a book has no folder: it is named by its title and address,
        // the address without its password, whatever the password holds.
        {notCached, onlineBook("http://reader:atlasPW@127.0.0.1:9/not-cached")},
        {notCached, onlineBook("http://reader:atlas@PW word@127.0.0.1:9/not-cached")},
        {"The eBook does not exist: /nowhere/book.",
         [&] {
             TWBookInfo book;
             book.path = "/nowhere/book";
             app->books.push_back(book);
         }},
        {"The eBook " + dir + "/linked holds a link that leads outside its folder: "
                              "content/notes. Only what is inside the book's folder can go into "
                              "an app: remove the link, or put what it leads to into the book.",
         [&] {
             TWBookInfo book;
             book.path = W(MakeEBookFolder(dir, "Linked", "linked"));
             wxFileName::Mkdir(W(dir + "/private"), 0777, wxPATH_MKDIR_FULL);
             symlink((dir + "/private").c_str(), (dir + "/linked/content/notes").c_str());
             app->books.push_back(book);
         }},
        // Six levels whose folders each link twice to the next: level n is
        // reached by 2^n - 1 paths, 120 pages by path where the book holds 6.
        {"The eBook " + dir + "/graph cannot go into an Android app: links in it reach its folder "
                              "levels/6 by 63 paths, and an Android package holds no links, so it "
                              "would hold each folder's files once for each path that reaches it: "
                              "120 files (240 bytes) where the book holds 6 (12 bytes). Remove "
                              "links to folders from the book until each of its folders is reached "
                              "by one or two paths, or switch Android off for this app. Error Code: "
                              "2022",
         [&] {
             TWBookInfo book;
             book.path = W(dir + "/graph");
             MakeLinkedLevels(dir + "/graph/levels", 6);
             app->books.push_back(book);
         }},
        // One page and a link and two other hard links to it: 4 paths.
        {"The eBook " + dir + "/pages cannot go into an Android app: its file big.bin is reached "
                              "by 4 paths (links to it, or other names of the same file), and an "
                              "Android package holds no links, so it would hold the file once for "
                              "each path that reaches it: 4 files (4.0 KB) where the book holds 1 "
                              "(1.0 KB). Remove links to the file, and other names of it, from the "
                              "book until each of its files is reached by one or two paths, or "
                              "switch Android off for this app. Error Code: 2022",
         [&] {
             TWBookInfo book;
             book.path = W(dir + "/pages");
             wxFileName::Mkdir(book.path, 0777, wxPATH_MKDIR_FULL);
             WriteFile(dir + "/pages/big.bin", std::string(1000, 'b'));
             symlink("big.bin", (dir + "/pages/link").c_str());
             ::link((dir + "/pages/big.bin").c_str(), (dir + "/pages/name2").c_str());
             ::link((dir + "/pages/big.bin").c_str(), (dir + "/pages/name3").c_str());
             app->books.push_back(book);
         }},
        {"Could not create eBook. Error Code: 2030",
         [&] { WriteFile(U(app->appFolder + "/" + app->appIcon), "not an image"); }},
        {"Could not create eBook. Error Code: 2031",
         [&] { removeFromTemplate("res/drawable-ldpi"); }},
        {"Could not create eBook. Error Code: 2033",
         [&] { app->startupImage = "missing-launch.png"; }},
        {"Could not create magazine files. Error Code: 2040",
         [&] { tools.failing.insert("apktool b"); }},
        {"Fail to sign Android app. Error Code: 2050", [&] { tools.failing.insert("keytool"); }},
        {"Fail to sign Android app. Error Code: 2051", [&] { tools.failing.insert("jarsigner"); }},
        {"Fail to sign Android app. Error Code: 2051", [&] { tools.failing.insert("verify"); }},
        {"Could not create eBook. Error Code: 2060", [&] { tools.failing.insert("zipalign"); }},
        {"Could not create eBook. Error Code: 2060",
         [&] { tools.failing.insert("zipalign breaks it"); }},
        {"Fail to copy apk", [&] { app->name = "a/b"; }},
        {"Could not create eBook. Error Code: 2070",
         [&] {
             WriteFile(dir + "/blocked", "a file where the output folder should be");
             app->config.outputPath = W(dir + "/blocked");
         }},
    };
    // Package names Android refuses at install, as a hand-edited app.xml or
    // an app made before the page checked them may hold.
    wxString rule;
    TWIsAndroidPackageName("", &rule);
    const std::string refused = U(rule) + "\nFail to create your Android app. Error Code: 2011";
    for (const char* name : {".comx", "com..abc", "comics", "com.1book", "com.ex-ample", ""})
        cases.push_back({refused, [this, name] { app->config.androidInfo.bundleID = name; }});
    wxString resources;
    wxGetEnv("TOMEWRIGHT_RESOURCES", &resources);
    const TWApp original = *app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        lentFolder.clear();
        wxRemoveFile(TWAppConfig::GetDefaultKeystoreFile());
        ASSERT_TRUE(WritePng(dir + "/icon.png", 200, 160));
        *app = original;
        ASSERT_TRUE(app->SetAppIcon(W(dir + "/icon.png").wc_str()));
        tools.failing.clear();
        tools.afterDecode = nullptr;
        app->SetExportError("");
        c.arrange();

        bool ok;
        std::vector<std::string> errors;
        wxString reason;
        {
            ErrorRecords log;
            // The reason the failure dialog shows under the text: the last
            // record of the export's thread that carries the system's words.
            std::thread worker([&] {
                TWSystemReasonLog reasons;
                ok = Export();
                reason = reasons.Last();
            });
            worker.join();
            wxLog::FlushActive();
            errors = log.lines;
        }
        wxSetEnv("TOMEWRIGHT_RESOURCES", resources);
        EXPECT_FALSE(ok);
        EXPECT_EQ(U(app->GetExportError()), c.text);
        // Under the text, the failure dialog shows why the step failed.
        if (c.text.find("2070") != std::string::npos)
            EXPECT_NE(reason.Find("Deck.apk"), wxNOT_FOUND) << reason;
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().rfind("AndroidExport ", 0), 0u) << errors.back();
        EXPECT_FALSE(FileExists(dir + "/out/Deck/Android/Deck.apk")) << "no package delivered";
    }
}

TEST_F(TWAndroidAppExportTest, AMissingTemplateFailsBeforeTheVersionCodeIsRaised)
{
    wxString resources;
    wxGetEnv("TOMEWRIGHT_RESOURCES", &resources);
    wxSetEnv("TOMEWRIGHT_RESOURCES", W(MakeTempDir("empty")));
    const bool ok = Export();
    wxSetEnv("TOMEWRIGHT_RESOURCES", resources);
    EXPECT_FALSE(ok);
    EXPECT_EQ(app->config.androidInfo.versionCode, 1);
    EXPECT_TRUE(tools.Runs().empty());
}

// --- Stop requests ---------------------------------------------------------------------

namespace {

// The window's part in a run that is stopped during step k: at the k-th
// report it tells the test, then holds the export thread until the stop
// request is there, so the request arrives while step k runs.
class StoppingHandler : public TWAppExportHandler
{
public:
    explicit StoppingHandler(int k) : k(k) {}
    void OnExportUpdate(TWAppExport*, long, const wxString&) override
    {
        if (++reports != k)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            reached = true;
        }
        cv.notify_all();
        for (int i = 0; i < 2000 && !wxThread::This()->TestDestroy(); ++i)
            wxMilliSleep(5);
    }
    void OnExportError(const wxString&) override { ++errors; }
    void OnExportFinish() override { ++finishes; }

    bool WaitReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return reached; });
    }

    const int k;
    std::atomic<int> reports{0}, errors{0}, finishes{0};

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
};

} // namespace

TEST_F(TWAndroidAppExportTest, AStopDuringStepKEndsTheExportAfterThatStep)
{
    // The tool runs each step makes, in order; steps 2 to 4 run none.
    const std::vector<std::vector<std::string>> runsAfterStep = {
        {"apktool d"}, {"apktool d"}, {"apktool d"}, {"apktool d"},
        {"apktool d", "apktool b"},
        {"apktool d", "apktool b", "keytool", "jarsigner"},
        {"apktool d", "apktool b", "keytool", "jarsigner", "zipalign", "verify"},
    };
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        StandInTools stepTools;
        RunnerScope scope(&stepTools);
        wxRemoveFile(TWAppConfig::GetDefaultKeystoreFile());
        app->SetExportError("");
        StoppingHandler handler(k);
        auto* manager = new TWAppExportManager(app, &handler);
        manager->AddExport(new TWAndroidAppExport(app, nullptr));
        manager->DoExport(false);
        ASSERT_TRUE(handler.WaitReached());
        delete manager; // asks the thread to stop and waits for it

        EXPECT_EQ(handler.reports, k);
        EXPECT_EQ(handler.errors, 1);
        EXPECT_EQ(handler.finishes, 0);
        EXPECT_TRUE(app->GetExportError().empty());
        EXPECT_EQ(stepTools.Runs(), runsAfterStep[k - 1]);
        EXPECT_FALSE(FileExists(dir + "/out/Deck/Android/Deck.apk"));
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_empty(U(TWConfig::GetOutputTempPath().GetFullPath()), error))
            << "the stopped run's work folder is left";
    }
}

TEST_F(TWAndroidAppExportTest, AStopWhileAToolRunsIsOneLineThatSaysSo)
{
    // The signing tool hangs; the export is stopped while it runs: the
    // runner ends it, and the run's end is told as a stop, not as the
    // signing's failure.
    const std::string folder = MakeTempDir("tools");
    ASSERT_TRUE(WriteWaitingTool(folder + "/jarsigner", folder + "/pid"));
    tools.realTools["jarsigner"] = folder + "/jarsigner";
    // The keystore is there, so the log holds no line of its making.
    ASSERT_TRUE(WriteFile(U(TWAppConfig::GetDefaultKeystoreFile()), "stand-in keystore"));
    LogCapture log;
    StepHandler window;
    {
        TWAppExportManager manager(app, &window);
        manager.AddExport(new TWAndroidAppExport(app, nullptr));
        manager.DoExport(false);
        const pid_t tool = WaitForNotedPid(folder + "/pid");
        ASSERT_GT(tool, 1);
        manager.StopExport();
        EXPECT_TRUE(WaitUntilProcessEnds(tool));
    }
    EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << log.All();
    EXPECT_TRUE(log.Contains("Tool ended by the program")) << log.All();
    EXPECT_TRUE(log.HasLine("AppExport stopped on request, in the step \"" +
                            U(wxGetTranslation("AndroidExport_Codesign")) + "\""))
        << log.All();
    EXPECT_FALSE(log.Contains("jarsigner return")) << log.All();
    EXPECT_TRUE(app->GetExportError().empty()) << app->GetExportError();
    EXPECT_EQ(window.errors, 1);
}
