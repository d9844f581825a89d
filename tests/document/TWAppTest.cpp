/*
 * Exercises TWApp end to end: the folder and defaults a new app gets, importing an icon or launch
 * image with its 128 by 128 preview, adding, finding, swapping and removing books with their ids,
 * reading and writing the App XML element, writing the server book list, deriving package paths
 * from the name, and the notices and events an app emits. Most tests are tables run through one
 * loop, with a fresh TWApp per row wherever state would carry over between rows. The AppTest
 * fixture resets the shared documents around each test. Small helpers turn files, XML nodes and
 * apps into plain values that EXPECT_EQ can compare.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "DocumentFixture.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TestSupport.h"
#include "TreeFixture.h"

using namespace tw::test;

namespace {

std::string Utf8(const wxString& s)
{
    return s.utf8_string();
}

// Joins with a literal slash, so paths compare as text with those the app builds in its own
// folder.
std::string AppFile(const TWApp& app, const char* name)
{
    return Utf8(app.appFolder) + "/" + name;
}

// Loads as PNG only, so a file in another format, or a missing one, yields (-1, -1), which never
// equals a real size and fails the comparison instead of crashing.
wxSize ImageSize(const std::string& path)
{
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        return wxSize(-1, -1);
    return image.GetSize();
}

// EXPECT rather than ASSERT, since ASSERT cannot return a value here; a failed parse is recorded
// and the document is still handed back.
std::unique_ptr<wxXmlDocument> Parse(const wxString& text)
{
    auto doc = std::make_unique<wxXmlDocument>();
    wxStringInputStream in(text);
    EXPECT_TRUE(doc->Load(in, "UTF-8")) << Utf8(text);
    return doc;
}

// An app read from an App element given as text.
std::unique_ptr<TWApp> LoadApp(const wxString& element, long id = 900)
{
    auto doc = Parse(element);
    auto app = std::make_unique<TWApp>(id);
    // Load reads the root element itself, so the text passed in must have App as its outermost
    // element.
    EXPECT_TRUE(app->Load(doc->GetRoot()));
    return app;
}

// Attributes are collected in stored order, which lets the saved-form test check the order Save
// writes them in, not just their presence.
std::vector<wxString> AttributeNames(const wxXmlNode* node)
{
    std::vector<wxString> names;
    for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
        names.push_back(a->GetName());
    return names;
}

// Ids follow the books vector's order, so the swap and remove tables check both membership and
// position.
std::vector<int> Ids(const TWApp& app)
{
    std::vector<int> ids;
    for (const TWBookInfo& b : app.books)
        ids.push_back(b.id);
    return ids;
}

// Builds a bare record outside any app; isURL, iapItem and publishDate keep their defaults unless
// the caller sets them.
TWBookInfo Book(int id, const char* title, const char* path = "", const char* url = "")
{
    TWBookInfo b;
    b.id = id;
    b.title = title;
    b.path = path;
    b.url = url;
    return b;
}

// Documents are shared state, so they are reset both before and after each test, which keeps apps
// and lists made here out of the next test.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetDocuments(); }
    void TearDown() override { ResetDocuments(); }
};

TEST_F(AppTest, NewAppState)
{
    // The default constructor assigns a new id, makes the folder and imports the default images,
    // unlike the id constructor used elsewhere, which leaves startupImage empty.
    TWApp app;
    EXPECT_GE(app.GetID(), 1);
    // The folder is the work path followed by the decimal id, for example an id of 3 gives
    // workPath/3.
    EXPECT_EQ(app.appFolder, wxString::Format("%s/%ld", TWConfig::GetWorkPath(), app.GetID()));
    EXPECT_TRUE(wxDirExists(app.appFolder));
    EXPECT_TRUE(app.name.empty());
    EXPECT_TRUE(app.copyright.empty());
    EXPECT_TRUE(app.serverURL.empty());
    EXPECT_EQ(app.appIcon, "appIcon.png");
    EXPECT_EQ(app.startupImage, "appStartup.png");
    EXPECT_TRUE(app.sourceStartupImage.empty());
    EXPECT_EQ(ImageSize(AppFile(app, "appIconPreview.png")), wxSize(128, 128));
    EXPECT_EQ(ImageSize(AppFile(app, "appStartupPreview.png")), wxSize(128, 128));
    EXPECT_EQ(app.subscribeIAPYear, "subscribe_year");
    EXPECT_EQ(app.subscribeIAPHalfYearly, "subscribe_halfyearly");
    EXPECT_EQ(app.subscribeIAPQuarter, "subscribe_quarter");
    EXPECT_FALSE(app.subscribeQuarter || app.subscribeHalfYearly || app.subscribeYear);
    EXPECT_FALSE(app.isPublished || app.isUploaded);
    EXPECT_FALSE(app.testCodesignPassed || app.appStoreCodesignPassed);
    EXPECT_TRUE(app.books.empty());
    EXPECT_EQ(app.nextBookID, 0);
    EXPECT_TRUE(app.GetExportError().empty());

    // LoadDefault hands back a pointer that this test owns, hence the unique_ptr; only a few
    // fields are compared as a sample of the defaults.
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    EXPECT_EQ(app.config.outputPath, defaults->outputPath);
    EXPECT_EQ(app.config.iosInfo.appCategory, defaults->iosInfo.appCategory);
    EXPECT_EQ(app.config.iosInfo.enableAppStoreOutput, defaults->iosInfo.enableAppStoreOutput);
    EXPECT_EQ(app.config.androidInfo.versionCode, defaults->androidInfo.versionCode);

    // The icon is a byte copy of the program's default icon.
    const std::string icon = ReadFile(TWConfig::GetResourcesPath().utf8_string() + "/DefaultAppIcon.png");
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(ReadFile(AppFile(app, "appIcon.png")), icon);

    // Each new app gets an id of its own.
    TWApp second;
    // Ids grow with each app made, so a later app's id is strictly greater.
    EXPECT_GT(second.GetID(), app.GetID());
}

TEST_F(AppTest, ImageImportTable)
{
    const std::string dir = MakeTempDir();
    ASSERT_TRUE(WritePng(dir + "/small.png", 64, 64));
    ASSERT_TRUE(WritePng(dir + "/wide.png", 1000, 500));
    ASSERT_TRUE(WriteJpeg(dir + "/photo.png", 80, 80)); // a JPEG under a PNG name
    ASSERT_TRUE(WriteFile(dir + "/empty.png", ""));
    ASSERT_TRUE(WriteFile(dir + "/text.png", "not an image at all"));
    // 8192 pixels on a side is accepted while 8193 is refused, whichever side is the long one, as
    // the three rows below expect.
    ASSERT_TRUE(WritePng(dir + "/edge.png", 8192, 1));
    ASSERT_TRUE(WritePng(dir + "/too-wide.png", 8193, 1));
    ASSERT_TRUE(WritePng(dir + "/too-tall.png", 1, 8193));
    // A few bytes whose header declares 20000 x 20000 pixels (1.2 GB to
    // decode into), its checksum intact.
    ASSERT_TRUE(WritePng(dir + "/declares-huge.png", 1, 1));
    std::string huge = ReadFile(dir + "/declares-huge.png");
    // In a PNG, the IHDR width and height are big-endian 32-bit values at offsets 16 and 20. The 1
    // by 1 source has zero in their upper bytes, so writing bytes 2 and 3 as 78 and 32 gives 78 *
    // 256 + 32 = 20000.
    for (size_t at : {16, 20}) {
        huge[at + 2] = static_cast<char>(20000 >> 8);
        huge[at + 3] = static_cast<char>(20000 & 0xff);
    }
    uint32_t crc = 0xffffffff; // the chunk's CRC-32, over its type and data
    // The CRC covers the 4-byte chunk type at offset 12 and the 13 data bytes after it, so the
    // loop runs from offset 12 through 28.
    for (size_t at = 12; at < 29; ++at) {
        crc ^= static_cast<unsigned char>(huge[at]);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    crc ^= 0xffffffff;
    // The CRC is stored big-endian in offsets 29 to 32, right after the data, so the decoder sees
    // a valid header that claims the huge size.
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    ASSERT_TRUE(WriteFile(dir + "/declares-huge.png", huge));

    // What is no regular file, each where a user may point the chooser:
    // refused with the file and the reason.
    ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0600), 0);
    // A link to a device node means the import must follow links before judging the file type, and
    // the expected reason names the device, not the link.
    ASSERT_EQ(::symlink("/dev/null", (dir + "/device.png").c_str()), 0);
    // The socket stays bound and open for the whole table and is closed only at the end, so the
    // path remains a live socket while it is tried.
    const int socket = BoundSocket(dir + "/socket.png");
    ASSERT_GE(socket, 0);
    ASSERT_EQ(::symlink((dir + "/gone.png").c_str(), (dir + "/dangling.png").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder.png").c_str(), 0700), 0);

    struct Row
    {
        const char* file; // nullptr: a null path
        bool imported;
        wxSize copy; // size of the copied image when imported
        const char* why = ""; // what the reason says after the file's path, when it names one
    };
    // Rows with an empty why skip the reason check; the null row checks only that the call refuses
    // and leaves everything as it was.
    const Row rows[] = {
        {"small.png", true, wxSize(64, 64)},
        {"wide.png", true, wxSize(1000, 500)},
        {"photo.png", false, {}},
        {"empty.png", false, {}},
        {"text.png", false, {}},
        {"edge.png", true, wxSize(8192, 1)},
        {"too-wide.png", false, {}},
        {"too-tall.png", false, {}},
        {"declares-huge.png", false, {}},
        {"missing.png", false, {}, ": No such file or directory"},
        {"fifo.png", false, {}, ": it is a FIFO"},
        {"device.png", false, {}, ": it is a device"},
        {"socket.png", false, {}, ": it is a socket"},
        {"dangling.png", false, {}, ": it is a symbolic link that leads nowhere"},
        {"folder.png", false, {}, ": it is a folder"},
        {nullptr, false, {}},
    };
    for (const bool icon : {true, false}) {
        // The bool converts to 1 or 0, so the icon pass uses id 501 and the startup pass uses id
        // 500, keeping their folders apart.
        TWApp app(500 + icon);
        const char* copyName = icon ? "appIcon.png" : "appStartup.png";
        const char* previewName = icon ? "appIconPreview.png" : "appStartupPreview.png";
        // Start from a known image so that a refused import can be seen to
        // leave it in place.
        const std::string first = dir + "/small.png";
        // The starting image must import, or every refused row below would compare against
        // nothing.
        ASSERT_TRUE(icon ? app.SetAppIcon(wxString::FromUTF8(first).wc_str())
                         : app.SetStartupImage(wxString::FromUTF8(first).wc_str()));
        for (const Row& row : rows) {
            // Snapshots taken before each call let a refused row prove that neither the copy, the
            // preview nor the recorded source was touched.
            const std::string before = ReadFile(AppFile(app, copyName));
            const std::string beforePreview = ReadFile(AppFile(app, previewName));
            const wxString beforeSource = app.sourceStartupImage;
            const wxString path = row.file ? wxString::FromUTF8(dir + "/" + row.file) : wxString();
            // A null row passes a real null pointer rather than an empty string, to cover the
            // missing-argument case.
            const wchar_t* arg = row.file ? path.wc_str() : nullptr;
            wxString why;
            const bool ok = icon ? app.SetAppIcon(arg, &why) : app.SetStartupImage(arg, &why);
            const std::string label = std::string(icon ? "icon " : "startup ") + (row.file ? row.file : "null");
            EXPECT_EQ(ok, row.imported) << label;
            // The reason must be the full path followed by the row's text, for example
            // dir/fifo.png: it is a FIFO.
            if (*row.why)
                EXPECT_EQ(Utf8(why), Utf8(path) + row.why) << label;
            if (row.imported) {
                // The copy must match the source byte for byte, so an imported image is stored as
                // given, not re-encoded.
                EXPECT_EQ(ReadFile(AppFile(app, copyName)), ReadFile(Utf8(path))) << label;
                EXPECT_EQ(ImageSize(AppFile(app, copyName)), row.copy) << label;
                EXPECT_EQ(ImageSize(AppFile(app, previewName)), wxSize(128, 128)) << label;
                // Only the launch image records where it came from; the icon path is not kept.
                if (!icon)
                    EXPECT_EQ(app.sourceStartupImage, path) << label;
            } else {
                EXPECT_EQ(ReadFile(AppFile(app, copyName)), before) << label;
                EXPECT_EQ(ReadFile(AppFile(app, previewName)), beforePreview) << label;
                EXPECT_EQ(app.sourceStartupImage, beforeSource) << label;
            }
            // The stored file name never changes, whether the import succeeded or not.
            EXPECT_EQ(icon ? app.appIcon : app.startupImage, copyName);
        }
    }
    ::close(socket);
}

TEST_F(AppTest, PreviewIsStretchedNotCropped)
{
    const std::string dir = MakeTempDir();
    ASSERT_TRUE(WritePng(dir + "/wide.png", 1000, 500));
    // The id constructor is used here, so only the image set below exists in the folder.
    TWApp app(77);
    ASSERT_TRUE(app.SetAppIcon(wxString::FromUTF8(dir + "/wide.png").wc_str()));
    wxImage preview = app.GetAppIconPreviewImage();
    ASSERT_TRUE(preview.IsOk());
    EXPECT_EQ(preview.GetSize(), wxSize(128, 128));
    // The gradient runs over the whole width: both ends of the source
    // survive in the preview.
    EXPECT_LT(preview.GetRed(0, 64), 10);
    EXPECT_GT(preview.GetRed(127, 64), 245);
}

TEST_F(AppTest, StartupImageSourceTable)
{
    // The rows show that the source is compared by path text, not by content. Only the exact
    // built-in path clears it; a byte-identical copy or the same file reached through "/./" keeps
    // it.
    const wxString builtIn = TWConfig::GetResourcesPath() + "/DefaultStartup.png";
    const std::string dir = MakeTempDir();
    const std::string copy = dir + "/DefaultStartup.png";
    ASSERT_TRUE(WriteFile(copy, ReadFile(Utf8(builtIn))));
    const struct
    {
        wxString path;
        bool sourceKept;
    } rows[] = {
        {builtIn, false},
        {wxString::FromUTF8(copy), true},                                  // same image, other place
        {TWConfig::GetResourcesPath() + "/./DefaultStartup.png", true},   // same file, written differently
    };
    for (const auto& row : rows) {
        TWApp app(600);
        // A non-empty marker makes a cleared source visible.
        app.sourceStartupImage = "was set";
        ASSERT_TRUE(app.SetStartupImage(row.path.wc_str())) << Utf8(row.path);
        EXPECT_EQ(app.sourceStartupImage, row.sourceKept ? row.path : wxString()) << Utf8(row.path);
    }
}

TEST_F(AppTest, StartupImageFullPathImportsTheDefaultOnce)
{
    TWApp app(42);
    // An app made from an id starts without a launch image, so the getter below has to import the
    // default on first use.
    EXPECT_TRUE(app.startupImage.empty());
    const wxString path = app.GetAppStartupImageFullPath();
    EXPECT_EQ(path, app.appFolder + "/appStartup.png");
    EXPECT_TRUE(wxFileExists(path));
    EXPECT_EQ(app.startupImage, "appStartup.png");
    // An imported default leaves no recorded source.
    EXPECT_TRUE(app.sourceStartupImage.empty());
}

TEST_F(AppTest, PreviewFallsBackToTheDefaultScaled)
{
    TWApp app(43);
    wxImage icon = app.GetAppIconPreviewImage();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(128, 128));
    // The fallback preview is scaled in memory only, so no preview file appears in the folder.
    EXPECT_FALSE(wxFileExists(app.appFolder + "/appIconPreview.png")); // nothing written
    EXPECT_EQ(app.GetStartupPreviewImage().GetSize(), wxSize(128, 128));
}

TEST_F(AppTest, LocalBooksAreCheckedAndNumbered)
{
    const std::string dir = MakeTempDir();
    const std::string first = MakeEBookFolder(dir, "First & \"Best\"", "one");
    const std::string second = MakeEBookFolder(dir, "Second", "two");

    TWApp app(44);
    EXPECT_TRUE(app.AddBook(wxString::FromUTF8(first).wc_str()));
    EXPECT_TRUE(app.AddBook(wxString::FromUTF8(second).wc_str()));
    // The parent folder holds e-books but is not one itself, so it is refused.
    EXPECT_FALSE(app.AddBook(wxString::FromUTF8(dir).wc_str()));
    // The cast picks the path overload over the record overload, so a null path is what gets
    // tested.
    EXPECT_FALSE(app.AddBook(static_cast<const wchar_t*>(nullptr)));
    ASSERT_EQ(app.books.size(), 2u);
    EXPECT_EQ(app.books[0].title, wxString::FromUTF8("First & \"Best\""));
    EXPECT_EQ(app.books[0].path, wxString::FromUTF8(first));
    EXPECT_FALSE(app.books[0].isURL);
    EXPECT_TRUE(app.books[0].url.empty() && app.books[0].iapItem.empty());
    // Ids come from nextBookID in adding order: 0 and 1, leaving the counter at 2.
    EXPECT_EQ(Ids(app), (std::vector<int>{0, 1}));
    EXPECT_EQ(app.nextBookID, 2);

    EXPECT_TRUE(app.FoundEBook(wxString::FromUTF8(first).wc_str()));
    EXPECT_TRUE(app.FoundEBook(wxString::FromUTF8(first + "/").wc_str())); // the same folder
    EXPECT_FALSE(app.FoundEBook(wxString::FromUTF8(dir).wc_str()));
    // With only local books, the empty path matches nothing.
    EXPECT_FALSE(app.FoundEBook(L""));

    // Removing does not give ids back.
    app.RemoveBook(wxString::FromUTF8(first).wc_str());
    EXPECT_TRUE(app.AddBook(wxString::FromUTF8(first).wc_str()));
    // The removed book had id 0; re-adding it takes id 2 from the counter, so ids are never
    // reused.
    EXPECT_EQ(Ids(app), (std::vector<int>{1, 2}));
    app.ClearAllBooks();
    EXPECT_TRUE(app.books.empty());
    // Clearing empties the list but keeps the counter, so a later book still gets a fresh id.
    EXPECT_EQ(app.nextBookID, 3);
}

// A book is found by the place its path names, however the stored path or
// the one looked for was written: through a link, with a trailing or a
// repeated separator, with "." or "..".  A place that is not there (a
// book moved away since) is found by its text, made absolute.
TEST_F(AppTest, ABookIsFoundByThePlaceItsPathNames)
{
    const std::string dir = MakeTempDir("places");
    char resolved[PATH_MAX];
    // The temp dir may itself sit behind a link, so the root is resolved first; the rows then
    // differ only by the links made below it.
    ASSERT_NE(realpath(dir.c_str(), resolved), nullptr);
    const std::string root = resolved;
    ASSERT_EQ(mkdir((root + "/real").c_str(), 0755), 0);
    MakeEBookFolder(root + "/real", "Book", "Book");
    MakeEBookFolder(root + "/real", "Other", "Other");
    // Both link targets are relative and resolve against root: lnk leads to real, and current
    // leads to real/Book.
    ASSERT_EQ(symlink("real", (root + "/lnk").c_str()), 0);
    ASSERT_EQ(symlink("real/Book", (root + "/current").c_str()), 0);
    const struct
    {
        std::string stored, looked;
        bool found;
    } rows[] = {
        {root + "/lnk/Book", root + "/real/Book", true},
        {root + "/real/Book", root + "/lnk/Book", true},
        {root + "/current", root + "/real/Book", true},
        {root + "/real/Book/", root + "/real/Book", true},
        {root + "/real//Book/.", root + "/lnk/Book/", true},
        {root + "/lnk/../real/Book", root + "/real/Book", true},
        {root + "/real/Other", root + "/real/Book", false},
        {root + "/lnk/Other", root + "/current", false},
        {root + "/real", root + "/real/Book", false},
        // Moved away: the text decides.
        {root + "/gone/Book/", root + "/gone/Book", true},
        {root + "/gone/x/../Book", root + "/gone//Book", true},
        {root + "/gone/Book", root + "/gone/Other", false},
        {root + "/gone/Book", root + "/real/Book", false},
        // Missing below a link: the link leads where it leads, the rest is
        // text.
        {root + "/lnk/Gone", root + "/real/Gone", true},
        {root + "/current/../Gone", root + "/real/Gone", true},
        {root + "/current/../Gone", root + "/Gone", false},
        // The same inode on two devices is two places (both are the root of
        // their file system).
        {"/proc", "/sys", false},
        {"/sys", "/proc/", false},
        {"/proc/", "/proc", true},
    };
    // A fresh app per row keeps one row's stored book from matching another row's lookup.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored + " / " + row.looked);
        TWApp app(49);
        TWBookInfo book = Book(1, "Book", row.stored.c_str());
        // The record overload stores the path as given without checking it is an e-book, so links,
        // odd spellings and missing places can all be stored.
        app.AddBook(&book);
        EXPECT_EQ(app.FoundEBook(wxString::FromUTF8(row.looked).wc_str()), row.found);
    }
}

// A book whose links would make the Android package hold more than twice
// the book (a folder or a file reached by many paths) is told as it is
// added, and only to an app whose Android build is on; it is added all the
// same.  A book with a few links is told nothing.
TEST_F(AppTest, TheAndroidNoticeIsGivenOnlyWhenTheAppBuildsForAndroid)
{
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const std::string dir = MakeTempDir("notice");
    const std::string graph = MakeEBookFolder(dir, "Graph", "graph");
    MakeLinkedLevels(graph + "/levels", 6);
    const std::string many = MakeEBookFolder(dir, "Many", "many");
    ASSERT_TRUE(WriteFile(many + "/content/big.bin", std::string(20000, 'b')));
    ASSERT_EQ(mkdir((many + "/content/many").c_str(), 0755), 0);
    // Sixty links to one file plus the file's own path give 61 paths, the count the notice states.
    for (int n = 1; n <= 60; ++n)
        ASSERT_EQ(symlink("../big.bin", (many + "/content/many/" + std::to_string(n)).c_str()), 0);
    const std::string hard = MakeEBookFolder(dir, "Hard", "hard");
    ASSERT_TRUE(WriteFile(hard + "/content/big.bin", std::string(20000, 'b')));
    // Ninety-nine hard links plus the original name make 100 names for one file, so hard links
    // count as well as symbolic ones.
    for (int n = 1; n < 100; ++n)
        ASSERT_EQ(link((hard + "/content/big.bin").c_str(), (hard + "/content/n" + std::to_string(n)).c_str()), 0);
    const std::string couple = MakeEBookFolder(dir, "Couple", "couple");
    // One symbolic link and one hard link stay under the limit, so this row expects no notice even
    // with the Android build on.
    ASSERT_EQ(symlink("medium/page1.jpg", (couple + "/content/cover.jpg").c_str()), 0);
    ASSERT_EQ(link((couple + "/content/medium/page2.jpg").c_str(), (couple + "/content/back.jpg").c_str()), 0);

    const std::string added = " is added, but the Android app cannot be built with it: ";
    const struct
    {
        std::string book;
        bool android;
        std::string told; // the notice's start; empty: no notice
    } rows[] = {
        {graph, true, "The eBook " + graph + added + "links in it reach its folder levels/6 by 63 paths"},
        {graph, false, ""},
        {many, true, "The eBook " + many + added + "its file content/big.bin is reached by 61 paths"},
        {many, false, ""},
        {hard, true, "The eBook " + hard + added + "its file content/big.bin is reached by 100 paths"},
        {hard, false, ""},
        {couple, true, ""},
    };
    int number = 60;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.book + (row.android ? ", Android on" : ", Android off"));
        // Each row takes its own id, starting at 60, so no two rows share an app folder.
        TWApp app(number++);
        app.config.enableAndroidExport = row.android;
        // Both outputs start non-empty, so a row expecting no notice proves AddBook cleared it
        // rather than left it alone; why is printed only if the add fails.
        wxString why = "stale", notice = "stale";
        EXPECT_TRUE(app.AddBook(wxString::FromUTF8(row.book).wc_str(), &why, &notice)) << why;
        EXPECT_EQ(app.books.size(), 1u);
        if (row.told.empty())
            EXPECT_EQ(notice, "");
        else
            EXPECT_EQ(notice.utf8_string().rfind(row.told, 0), 0u) << notice;
    }
}

TEST_F(AppTest, RemoveAndSwapTables)
{
    TWApp app(45);
    // The record overload keeps the given ids, so each fill restores exactly 10, 11 and 12 in that
    // order.
    auto fill = [&] {
        app.ClearAllBooks();
        // The loop takes a copy because AddBook wants a pointer to a modifiable record.
        for (TWBookInfo b : {Book(10, "a", "/a"), Book(11, "b", "/b"), Book(12, "c", "/c")})
            app.AddBook(&b);
    };
    const struct
    {
        int i, j;
        std::vector<int> ids;
    } swaps[] = {
        {0, 2, {12, 11, 10}}, {2, 0, {12, 11, 10}}, {0, 1, {11, 10, 12}}, {1, 1, {10, 11, 12}},
        {0, 5, {10, 11, 12}}, {-1, 0, {10, 11, 12}}, {3, 0, {10, 11, 12}},
    };
    for (const auto& row : swaps) {
        fill();
        app.SwapBook(row.i, row.j);
        EXPECT_EQ(Ids(app), row.ids) << row.i << "," << row.j;
    }
    // Whole records move with their ids.
    fill();
    app.SwapBook(0, 2);
    EXPECT_EQ(app.books[0].title, "c");
    EXPECT_EQ(app.books[0].path, "/c");

    fill();
    TWBookInfo unknown = Book(99, "x");
    app.RemoveBook(&unknown);
    EXPECT_EQ(Ids(app), (std::vector<int>{10, 11, 12}));
    TWBookInfo middle = Book(11, "other title");
    app.RemoveBook(&middle); // by id, whatever the other fields say
    EXPECT_EQ(Ids(app), (std::vector<int>{10, 12}));
    // The integer overload removes by position: 5 and -1 are out of range and ignored, and 0
    // removes the first record, id 10, leaving {12}.
    app.RemoveBook(5);
    app.RemoveBook(-1);
    EXPECT_EQ(Ids(app), (std::vector<int>{10, 12}));
    app.RemoveBook(0);
    EXPECT_EQ(Ids(app), (std::vector<int>{12}));

    // An online book without a folder makes the empty text a known folder.
    TWBookInfo online = Book(13, "web", "", "http://127.0.0.1/book");
    online.isURL = true;
    EXPECT_FALSE(app.FoundEBook(L""));
    app.AddBook(&online);
    EXPECT_TRUE(app.FoundEBook(L""));
    // A null path is treated like the empty one and matches the online book's empty folder.
    EXPECT_TRUE(app.FoundEBook(nullptr));
}

TEST_F(AppTest, BookIdsOnLoad)
{
    const struct
    {
        const char* books;
        std::vector<int> ids;
        // The expected next value is one past the largest id read, never below 0. The ids 5 and 2
        // give 6, and -3 leaves it at 0.
        long next;
    } rows[] = {
        {"<Book ID=\"5\" Path=\"/a\"/><Book ID=\"2\" Path=\"/b\"/>", {5, 2}, 6},
        {"<Book ID=\"5\" Path=\"/a\"/><Book ID=\"2\" Path=\"/b\"/><Book Path=\"/c\"/>", {5, 2, 6}, 7},
        {"<Book Path=\"/a\"/><Book Path=\"/b\"/><Book URL=\"http://h/c\"/>", {0, 1, 2}, 3},
        {"<Book ID=\"\" Path=\"/a\"/><Book ID=\"0\" Path=\"/b\"/>", {0, 0}, 1},
        {"<Book ID=\"abc\" Path=\"/a\"/>", {0}, 1},
        {"<Book ID=\"7x\" Path=\"/a\"/>", {7}, 8},
        {"<Book ID=\"-3\" Path=\"/a\"/>", {-3}, 0},
        // Neither path nor address: dropped, no id used up.
        {"<Book Title=\"ghost\"/><Book Path=\"/a\"/>", {0}, 1},
        {"", {}, 0},
    };
    for (const auto& row : rows) {
        // Each row is wrapped in App and Books, so the empty row loads an element with no books at
        // all.
        auto app = LoadApp(wxString::Format("<App><Books>%s</Books></App>", row.books));
        EXPECT_EQ(Ids(*app), row.ids) << row.books;
        EXPECT_EQ(app->nextBookID, row.next) << row.books;
    }
}

TEST_F(AppTest, TitlesOnLoad)
{
    const std::string dir = MakeTempDir();
    const std::string book = MakeEBookFolder(dir, "From bookinfo");
    const wxString element = wxString::Format(
        "<App><Books>"
        "<Book Path=\"%s\" Title=\"\"/>"               // local, empty title, a real e-book
        "<Book Path=\"%s/gone\" Title=\"\"/>"          // local, no longer an e-book
        "<Book Path=\"%s\" Title=\"Kept\"/>"           // a stored title wins
        "<Book Path=\"%s\" URL=\"http://h/b\" isURL=\"true\" Title=\"\"/>" // online: no check
        "<Other Path=\"/x\"/>"                         // any element name counts
        "</Books></App>",
        book, dir, book, book);
    auto app = LoadApp(element);
    ASSERT_EQ(app->books.size(), 5u);
    EXPECT_EQ(app->books[0].title, "From bookinfo");
    EXPECT_TRUE(app->books[1].title.empty());
    EXPECT_EQ(app->books[2].title, "Kept");
    EXPECT_TRUE(app->books[3].title.empty());
    EXPECT_TRUE(app->books[3].isURL);
    // The last entry was read although its element is not named Book, and it is local because
    // isURL is absent.
    EXPECT_FALSE(app->books[4].isURL);
}

TEST_F(AppTest, AbsentAttributeTable)
{
    struct Row
    {
        const char* element;
        std::function<void(const TWApp&)> check;
    };
    const Row rows[] = {
        {"<App/>",
         [](const TWApp& a) {
             // An absent Name becomes "New App", unlike an empty one, which stays empty as the
             // next row shows.
             EXPECT_EQ(a.name, "New App");
             EXPECT_TRUE(a.appIcon.empty() && a.startupImage.empty() && a.sourceStartupImage.empty());
             EXPECT_TRUE(a.copyright.empty() && a.serverURL.empty());
             EXPECT_FALSE(a.subscribeQuarter || a.subscribeHalfYearly || a.subscribeYear);
             // IsPublished is the only flag whose absence reads as true.
             EXPECT_TRUE(a.isPublished); // a list without the flag predates it
             EXPECT_FALSE(a.isUploaded);
             EXPECT_EQ(a.subscribeIAPYear, "subscribe_year");
             EXPECT_EQ(a.subscribeIAPHalfYearly, "subscribe_halfyearly");
             EXPECT_EQ(a.subscribeIAPQuarter, "subscribe_quarter");
         }},
        {"<App Name=\"\" SubscribeIAP_Year=\"\"/>",
         [](const TWApp& a) {
             // An attribute that is present but empty overrides the default, as long as it is
             // present at all.
             EXPECT_TRUE(a.name.empty());
             EXPECT_TRUE(a.subscribeIAPYear.empty());
             EXPECT_EQ(a.subscribeIAPQuarter, "subscribe_quarter");
         }},
        {"<App SubscribeQuarter=\"true\" SubscribeHalfYearly=\"true\" SubscribeYear=\"TRUE\" "
         "IsPublished=\"true\" IsUploaded=\"true\"/>",
         [](const TWApp& a) {
             // Only the exact text "True" reads as true; "true" and "TRUE" read as false, even for
             // IsPublished, whose absent default is true.
             EXPECT_FALSE(a.subscribeQuarter || a.subscribeHalfYearly || a.subscribeYear);
             EXPECT_FALSE(a.isPublished || a.isUploaded);
         }},
        {"<App SubscribeQuarter=\"True\" SubscribeHalfYearly=\"True\" SubscribeYear=\"True\" "
         "IsPublished=\"False\" IsUploaded=\"True\"/>",
         [](const TWApp& a) {
             EXPECT_TRUE(a.subscribeQuarter && a.subscribeHalfYearly && a.subscribeYear);
             EXPECT_FALSE(a.isPublished);
             EXPECT_TRUE(a.isUploaded);
         }},
        {"<App Copyright=\"(c) Someone\"/>",
         [](const TWApp& a) {
             EXPECT_TRUE(a.serverURL.empty());
             EXPECT_EQ(a.copyright, "(c) Someone");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        row.check(*LoadApp(row.element));
    }
}

TEST_F(AppTest, SavedFormAndRoundTrip)
{
    TWApp app(46);
    app.name = "My \"Book\" & Co";
    app.appIcon = "appIcon.png";
    app.startupImage = "appStartup.png";
    // The quotes, ampersand and angle brackets here check that escaping survives the round trip.
    app.copyright = "(c) 2026 <Someone>";
    app.sourceStartupImage = "/pictures/launch.png";
    app.serverURL = "http://127.0.0.1/library/index.xml";
    app.subscribeQuarter = true;
    app.subscribeYear = true;
    app.isUploaded = true;
    app.isPublished = false;
    app.subscribeIAPYear = "year.id";
    app.subscribeIAPHalfYearly = "";
    app.subscribeIAPQuarter = "quarter.id";
    TWBookInfo local = Book(3, "Local", "/books/local");
    local.iapItem = "item.local";
    local.publishDate = "12-24-2026";
    TWBookInfo online = Book(8, "Online", "", "http://127.0.0.1/b/online");
    online.isURL = true;
    app.AddBook(&local);
    app.AddBook(&online);
    app.config.androidInfo.bundleID = "com.example.mybook";
    app.config.iosInfo.bundleVersion = 2;
    app.config.iosInfo.versionString = "1.0";

    wxXmlNode element(wxXML_ELEMENT_NODE, "App");
    // ID is set before Save, and the expected list holds it once, at the front; Save appends its
    // own attributes after it in a fixed order.
    element.AddAttribute("ID", "46");
    EXPECT_TRUE(app.Save(&element));
    const std::vector<wxString> order = {
        "ID", "Name", "AppIcon", "StartupImage", "Copyright", "SourceStartupImage", "ServerURL",
        "SubscribeQuarter", "SubscribeHalfYearly", "SubscribeYear", "IsPublished", "IsUploaded",
        "SubscribeIAP_Year", "SubscribeIAP_HalfYearly", "SubscribeIAP_Quarter"};
    EXPECT_EQ(AttributeNames(&element), order);
    // App flags are written as "True" and "False", but a book's isURL, checked below, is written
    // in lower case.
    EXPECT_EQ(element.GetAttribute("SubscribeQuarter"), "True");
    EXPECT_EQ(element.GetAttribute("SubscribeHalfYearly"), "False");
    wxXmlNode* books = element.GetChildren();
    ASSERT_NE(books, nullptr);
    EXPECT_EQ(books->GetName(), "Books");
    ASSERT_NE(books->GetNext(), nullptr);
    // Books comes first and Config second, as the app's children.
    EXPECT_EQ(books->GetNext()->GetName(), "Config");
    wxXmlNode* first = books->GetChildren();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AttributeNames(first),
              (std::vector<wxString>{"ID", "IAPItem", "Title", "Path", "isURL", "URL", "publishDate"}));
    EXPECT_EQ(first->GetAttribute("isURL"), "false");
    EXPECT_EQ(first->GetNext()->GetAttribute("isURL"), "true");

    TWApp back(46);
    EXPECT_TRUE(back.Load(&element));
    EXPECT_EQ(back.name, app.name);
    EXPECT_EQ(back.appIcon, app.appIcon);
    EXPECT_EQ(back.startupImage, app.startupImage);
    EXPECT_EQ(back.copyright, app.copyright);
    EXPECT_EQ(back.sourceStartupImage, app.sourceStartupImage);
    EXPECT_EQ(back.serverURL, app.serverURL);
    EXPECT_EQ(back.subscribeQuarter, true);
    EXPECT_EQ(back.subscribeHalfYearly, false);
    EXPECT_EQ(back.subscribeYear, true);
    EXPECT_EQ(back.isPublished, false);
    EXPECT_EQ(back.isUploaded, true);
    EXPECT_EQ(back.subscribeIAPYear, "year.id");
    EXPECT_TRUE(back.subscribeIAPHalfYearly.empty());
    EXPECT_EQ(back.subscribeIAPQuarter, "quarter.id");
    ASSERT_EQ(back.books.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TWBookInfo& a = app.books[i];
        const TWBookInfo& b = back.books[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.title, b.title);
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.url, b.url);
        EXPECT_EQ(a.isURL, b.isURL);
        EXPECT_EQ(a.iapItem, b.iapItem);
        EXPECT_EQ(a.publishDate, b.publishDate);
    }
    // After reading ids 3 and 8, the next id is 9.
    EXPECT_EQ(back.nextBookID, 9);
    EXPECT_EQ(back.config.androidInfo.bundleID, "com.example.mybook");
    EXPECT_EQ(back.config.GetVersionText(), "2.1.0");

    // No books: an empty Books element, and no books back.
    TWApp empty(47);
    wxXmlNode bare(wxXML_ELEMENT_NODE, "App");
    empty.Save(&bare);
    ASSERT_NE(bare.GetChildren(), nullptr);
    EXPECT_EQ(bare.GetChildren()->GetName(), "Books");
    // An app with no books still writes an empty Books element.
    EXPECT_EQ(bare.GetChildren()->GetChildren(), nullptr);
    TWApp emptyBack(47);
    emptyBack.Load(&bare);
    EXPECT_TRUE(emptyBack.books.empty());
}

TEST_F(AppTest, ServerListGolden)
{
    TWApp app(48);
    app.copyright = "(c) 2026 Tom & \"Jerry\"";
    TWBookInfo local = Book(0, "Local only", "/books/local");
    TWBookInfo online = Book(4, "Online <One>", "", "http://127.0.0.1/b/one");
    online.isURL = true;
    online.iapItem = "item.one";
    online.publishDate = "01-02-2026";
    // An address counts even when the book is marked local.
    TWBookInfo mixed = Book(7, "Both", "/books/both", "http://127.0.0.1/b/both");
    for (TWBookInfo* b : {&local, &online, &mixed})
        app.AddBook(b);

    const std::string dir = MakeTempDir();
    ASSERT_TRUE(app.SaveServerList(wxString::FromUTF8(dir + "/index.xml"),
                                   "http://127.0.0.1/lib/index.xml"));
    // The golden file is compared byte for byte, so any change in layout, escaping or attribute
    // order fails the test.
    EXPECT_EQ(ReadFile(dir + "/index.xml"),
              ReadFile(std::string(TW_TEST_DATA) + "/document/serverlist-golden.xml"));

    TWApp none(49);
    none.copyright = "c";
    ASSERT_TRUE(none.SaveServerList(wxString::FromUTF8(dir + "/none.xml"), ""));
    EXPECT_EQ(ReadFile(dir + "/none.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<books>\n  <copyright value=\"c\"/>\n"
              "  <updateURL value=\"\"/>\n</books>\n");

    // A missing folder makes the save fail rather than create folders.
    EXPECT_FALSE(none.SaveServerList(wxString::FromUTF8(dir + "/no/such/folder/x.xml"), ""));
}

TEST_F(AppTest, PackagePathTable)
{
    const struct
    {
        const char* name;
        const char* output;
        const char* test;
        const char* store;
        const char* android;
    } good[] = {
        {"My Book", "/out", "/out/My Book/IOSTest/My Book.ipa", "/out/My Book/AppStore/My Book.ipa",
         "/out/My Book/Android/My Book.apk"},
        {"Tom's $HOME", "/o u t", "/o u t/Tom's $HOME/IOSTest/Tom's $HOME.ipa",
         "/o u t/Tom's $HOME/AppStore/Tom's $HOME.ipa", "/o u t/Tom's $HOME/Android/Tom's $HOME.apk"},
    };
    for (const auto& row : good) {
        TWApp app(50);
        app.name = wxString::FromUTF8(row.name);
        app.config.outputPath = wxString::FromUTF8(row.output);
        EXPECT_TRUE(app.HasUsableFileName());
        EXPECT_EQ(app.GetIOSTestFile().GetFullPath(), wxString::FromUTF8(row.test));
        EXPECT_EQ(app.GetAppStoreFile().GetFullPath(), wxString::FromUTF8(row.store));
        EXPECT_EQ(app.GetAndroidFile().GetFullPath(), wxString::FromUTF8(row.android));
        EXPECT_EQ(app.GetTempFile("/work", ".xml"), "/work/" + app.name + ".xml");
        EXPECT_EQ(app.GetTempFile("", ".xml"), ""); // no folder, no file
        // Asking for package paths must not create the output folder.
        EXPECT_FALSE(wxDirExists(wxString::FromUTF8(row.output))); // nothing is created
    }

    // A name that would leave its folder never becomes a path.
    for (const wxString& bad : {wxString("../../etc"), wxString("a/b"), wxString(".."), wxString("."),
                                wxString("a\\b"), wxString("new\nline"), wxString()}) {
        // The id constructor is used here, so only the name and output path set below shape the
        // paths.
        TWApp app(51);
        app.name = bad;
        app.config.outputPath = "/out";
        wxString why;
        EXPECT_FALSE(app.HasUsableFileName(&why)) << Utf8(bad);
        EXPECT_FALSE(why.empty());
        // Every getter refuses an unusable name: the file names come back invalid and the temp
        // path comes back empty.
        EXPECT_FALSE(app.GetIOSTestFile().IsOk()) << Utf8(bad);
        EXPECT_FALSE(app.GetAppStoreFile().IsOk()) << Utf8(bad);
        EXPECT_FALSE(app.GetAndroidFile().IsOk()) << Utf8(bad);
        EXPECT_TRUE(app.GetTempFile("/work", ".xml").empty()) << Utf8(bad);
    }
}

TEST_F(AppTest, PublishedAndUploadedSaveTheList)
{
    // The app is made by a fixture helper and already sits in the manager's saved list.
    TWApp* app = MakeListedApp("Saved");
    const std::string list = Utf8(TWAppManager::Get()->GetAppListFile());
    EXPECT_NE(ReadFile(list).find("IsPublished=\"False\""), std::string::npos);
    // Each setter rewrites the list file at once, which the file reads after each call confirm.
    app->SetPublished(true);
    EXPECT_NE(ReadFile(list).find("IsPublished=\"True\""), std::string::npos);
    app->SetUploaded(true);
    EXPECT_NE(ReadFile(list).find("IsUploaded=\"True\""), std::string::npos);
    app->SetUploaded(false);
    EXPECT_NE(ReadFile(list).find("IsUploaded=\"False\""), std::string::npos);

    app->SetExportError("Failed. Error Code: 2001");
    EXPECT_EQ(app->GetExportError(), "Failed. Error Code: 2001");
    EXPECT_EQ(ReadFile(list).find("2001"), std::string::npos); // memory only
}

// A tile view in miniature: it redraws only apps that are still listed.
class IconListener : public TWEventHandler
{
public:
    IconListener() { TWEvent::Get()->AddHandler(this); }
    ~IconListener() override { TWEvent::Get()->RemoveHandler(this); }
    // The event carries the app as an untyped pointer that may already have been removed. HasApp
    // is asked first, so the pointer is dereferenced only while the app is still listed.
    void OnTWEvent(int id, void* data) override
    {
        if (id != EVENT_APP_ICON_CHANGED)
            return;
        ++received;
        if (TWAppManager::Get()->HasApp(static_cast<TWApp*>(data)))
            redrawn.push_back(static_cast<TWApp*>(data)->GetName());
    }
    int received = 0;
    std::vector<wxString> redrawn;
};

TEST_F(AppTest, IconImportPostsTheIconEvent)
{
    const std::string dir = MakeTempDir();
    ASSERT_TRUE(WritePng(dir + "/icon.png", 32, 32));
    ASSERT_TRUE(WriteJpeg(dir + "/photo.png", 32, 32));
    const wxString icon = wxString::FromUTF8(dir + "/icon.png");
    const wxString photo = wxString::FromUTF8(dir + "/photo.png");
    // Events are queued and delivered only when pending events are processed, so stale ones are
    // drained before the listener starts counting.
    wxTheApp->ProcessPendingEvents(); // whatever earlier tests left queued
    IconListener listener;

    TWApp* kept = MakeListedApp("Kept");
    TWApp* doomed = MakeListedApp("Doomed");
    wxTheApp->ProcessPendingEvents();
    // Making a listed app imports the default icon, so each of the two apps posts one event.
    EXPECT_EQ(listener.received, 2); // each new app imports the default icon
    listener.received = 0;
    listener.redrawn.clear();

    EXPECT_TRUE(kept->SetAppIcon(icon.wc_str()));
    EXPECT_FALSE(kept->SetAppIcon(photo.wc_str())); // a refused import posts nothing
    EXPECT_FALSE(kept->SetStartupImage(photo.wc_str()));
    EXPECT_TRUE(kept->SetStartupImage(icon.wc_str())); // launch images post nothing
    EXPECT_TRUE(doomed->SetAppIcon(icon.wc_str()));
    // The app goes before the event arrives: the listener must not touch it.
    TWAppManager::Get()->RemoveApp(doomed);
    wxTheApp->ProcessPendingEvents();
    // The doomed app's event is still delivered and counted, but it is not redrawn, because the
    // app was removed before delivery.
    EXPECT_EQ(listener.received, 2);
    EXPECT_EQ(listener.redrawn, (std::vector<wxString>{"Kept"}));
}

} // namespace
