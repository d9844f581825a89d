// The book step of the iOS exporter on real files: what the bundle holds
// after it (books, index, subscriptions, icons, launch images) and each of
// its failures.  No tool runs.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/xml/xml.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "DocumentFixture.h"
#include "TWApp.h"
#include "TWConfig.h"
#include "TWIOSAppExport.h"
#include "TWURLImage.h"
#include "TestSupport.h"
#include "TreeFixture.h"

namespace fs = std::filesystem;
using tw::test::FileExists;
using tw::test::ReadFile;

namespace {

// Builds a fresh ground for each test: reset documents, a temporary work folder, a listed app with
// a 300x200 icon and a 640x960 launch image, and an exporter whose bundle folder sits under
// work/Payload with LocalBook already made. The members are public so the failure table's lambdas
// can reach and spoil them.
class BookStep : public ::testing::Test
{
public: // the failure table's cases spoil the fixture through these
    void SetUp() override
    {
        // Comes first, so that each SetUp, including the repeated ones in
        // EachFailureStoresItsText, starts from reset documents before a new app is listed.
        tw::test::ResetDocuments();
        work = tw::test::MakeTempDir("books");
        app = tw::test::MakeListedApp("Book Step");
        const std::string icon = work + "/icon.png";
        const std::string launch = work + "/launch.png";
        // An ASSERT failing in SetUp ends SetUp and gtest skips the test body. The icon is
        // 300x200, so every square icon size the step writes has to be scaled from a non-square
        // image.
        ASSERT_TRUE(tw::test::WritePng(icon, 300, 200)); // not square
        ASSERT_TRUE(tw::test::WritePng(launch, 640, 960));
        // Later checks reach the icon through app->appFolder and app->appIcon, not through
        // work/icon.png. The setters take wide strings, hence wc_str.
        ASSERT_TRUE(app->SetAppIcon(wxString::FromUTF8(icon).wc_str()));
        ASSERT_TRUE(app->SetStartupImage(wxString::FromUTF8(launch).wc_str()));
        app->copyright = "(c) Tomewright tests";

        // A null handler means no progress is reported. bundleDir is set by hand, so CopyEBook
        // runs on its own without the template step that would otherwise make the bundle.
        exporter = std::make_unique<TWIOSAppExport>(app, nullptr);
        exporter->bundleDir = wxString::FromUTF8(work + "/Payload/Book Step.app");
        // CopyEBook writes the books, the index and the subscriptions under LocalBook. Tests that
        // loop remove this folder and make it again, so that each case starts empty.
        fs::create_directories(Bundle() + "/LocalBook");
        // The launch mode lives in the global config. It is set on every SetUp because
        // EveryIconAndLaunchImageHasItsTableSize changes it, and the change would otherwise carry
        // into later tests.
        TWConfig::Get()->launchMode = LAUNCH_AUTOSCALE;
    }

    // Gives the bundle folder as UTF-8, because std::filesystem paths and string concatenation are
    // used throughout.
    std::string Bundle() const { return exporter->bundleDir.utf8_string(); }

    // Makes a real book folder under work with MakeEBookFolder, tagged "src" plus the id so that
    // each book's folder differs. publishDate is fixed so the index check can compare it.
    TWBookInfo LocalBook(int id, const std::string& title)
    {
        TWBookInfo book;
        book.id = id;
        book.title = wxString::FromUTF8(title);
        book.path = wxString::FromUTF8(tw::test::MakeEBookFolder(work, title, "src" + std::to_string(id)));
        book.publishDate = "2024-05-01";
        return book;
    }

    // An online book whose first-page image is in the cache (or not).
    TWBookInfo OnlineBook(int id, const std::string& url, bool cached)
    {
        // book.path is a URL unlike book.url. This lets the index check show that the url
        // attribute comes from url and not from path.
        TWBookInfo book;
        book.id = id;
        book.isURL = true;
        book.url = wxString::FromUTF8(url);
        book.title = "Online";
        book.iapItem = "com.tomewright.online";
        book.path = "http://example.invalid/declared-path";
        if (cached) {
            // The cache path is the one TWURLImage gives for this url. Its parent folders are made
            // first because the cache folder may not exist yet in a reset run.
            const wxString image = TWURLImage::GetInstance()->GetImagePath(book.url).GetFullPath();
            fs::create_directories(fs::path(image.utf8_string()).parent_path());
            tw::test::WriteJpeg(image.utf8_string(), 30, 40);
        }
        return book;
    }

    // A load failure is only an EXPECT, so the test goes on with an empty document whose root is
    // null. ChildNames gives an empty list for such a document.
    wxXmlDocument ReadXml(const std::string& file)
    {
        wxXmlDocument doc;
        EXPECT_TRUE(doc.Load(wxString::FromUTF8(Bundle() + "/LocalBook/" + file)));
        return doc;
    }

    std::string work;
    TWApp* app = nullptr;
    std::unique_ptr<TWIOSAppExport> exporter;
};

// Walks only the root's direct children in document order. Text and whitespace nodes are skipped,
// so the result lists element names alone. A document with no root gives an empty vector.
std::vector<std::string> ChildNames(const wxXmlDocument& doc)
{
    std::vector<std::string> names;
    for (wxXmlNode* n = doc.GetRoot() ? doc.GetRoot()->GetChildren() : nullptr; n; n = n->GetNext())
        if (n->GetType() == wxXML_ELEMENT_NODE)
            names.push_back(n->GetName().utf8_string());
    return names;
}

wxXmlNode* Child(const wxXmlDocument& doc, int index)
{
    int i = 0;
    for (wxXmlNode* n = doc.GetRoot()->GetChildren(); n; n = n->GetNext())
        if (n->GetType() == wxXML_ELEMENT_NODE && i++ == index)
            return n;
    return nullptr;
}

// Keeps the order in which the node stores its attributes. The tests compare against ordered
// vectors, so attribute order is part of what they check.
std::vector<std::string> AttributeNames(wxXmlNode* node)
{
    std::vector<std::string> names;
    for (wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
        names.push_back(a->GetName().utf8_string());
    return names;
}

// A file that is missing or not a PNG gives (-1, -1). A size comparison then fails with a message
// instead of the test stopping.
wxSize PngSize(const std::string& path)
{
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        return wxSize(-1, -1);
    return image.GetSize();
}

} // namespace

TEST_F(BookStep, OnlineThenLocalBooksWithIndexInListOrder)
{
    // Its first-page image is put in the cache. The expected folder 1 holds exactly that file,
    // copied byte for byte.
    TWBookInfo online = OnlineBook(7, "http://127.0.0.1:1/online-7", true);
    TWBookInfo local = LocalBook(3, "Local Three");
    // Folders the desktop keeps for itself must not reach the device.
    for (const char* sub : {"ebook", "history", "content/vector", "WebSearch"})
        fs::create_directories(local.path.utf8_string() + "/" + sub);
    // A file inside ebook makes that folder non-empty, so the later check shows that the whole
    // folder is left out, with its contents.
    tw::test::WriteFile(local.path.utf8_string() + "/ebook/book.pdf", "pdf");
    // Bundle folders are numbered by position in books, not by id: the online book (id 7) goes to
    // folder 1 and the local one (id 3) to folder 2.
    app->books = {online, local};
    app->serverURL = "http://127.0.0.1:1/index.xml";

    // On failure the stored export error is printed with the assertion.
    ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();

    // Folder 1: only the cached image; folder 2: the local tree, trimmed.
    std::vector<std::string> files1;
    // Only regular files are listed, relative to folder 1, so the expected list is exactly the one
    // cached image at content/medium/page1.jpg.
    for (const auto& e : fs::recursive_directory_iterator(Bundle() + "/LocalBook/1"))
        if (e.is_regular_file())
            files1.push_back(fs::relative(e.path(), Bundle() + "/LocalBook/1").string());
    EXPECT_EQ(files1, (std::vector<std::string>{"content/medium/page1.jpg"}));
    // The bundle file must hold the cache file's bytes, so the image is copied and not re-encoded.
    EXPECT_EQ(ReadFile(Bundle() + "/LocalBook/1/content/medium/page1.jpg"),
              ReadFile(TWURLImage::GetInstance()->GetImagePath(online.url).GetFullPath().utf8_string()));
    EXPECT_TRUE(FileExists(Bundle() + "/LocalBook/2/data/bookinfo.xml"));
    EXPECT_TRUE(FileExists(Bundle() + "/LocalBook/2/content/medium/page2.jpg"));
    for (const char* gone : {"ebook", "history", "content/vector", "WebSearch"})
        EXPECT_FALSE(fs::exists(Bundle() + "/LocalBook/2/" + gone)) << gone;
    // app.png holds the icon file's bytes unchanged, even though the icon is 300x200.
    EXPECT_EQ(ReadFile(Bundle() + "/app.png"), ReadFile((app->appFolder + "/" + app->appIcon).utf8_string()));

    wxXmlDocument index = ReadXml("BookIndex.xml");
    EXPECT_EQ(ChildNames(index), (std::vector<std::string>{"copyright", "book", "book", "updateURL"}));
    EXPECT_EQ(Child(index, 0)->GetAttribute("value"), "(c) Tomewright tests");
    wxXmlNode* first = Child(index, 1);
    // The online book's attributes come in exactly this order, IAPItemID included, because the
    // book has an iapItem.
    EXPECT_EQ(AttributeNames(first),
              (std::vector<std::string>{"ID", "name", "IAPItemID", "url", "publishDate"}));
    EXPECT_EQ(first->GetAttribute("ID"), "7");
    EXPECT_EQ(first->GetAttribute("url"), online.url);
    EXPECT_EQ(first->GetAttribute("IAPItemID"), "com.tomewright.online");
    wxXmlNode* second = Child(index, 2);
    EXPECT_EQ(second->GetAttribute("ID"), "3");
    EXPECT_EQ(second->GetAttribute("name"), "Local Three");
    // A local book's url attribute reads as empty. For the online book it holds the book's url.
    EXPECT_EQ(second->GetAttribute("url"), "");
    EXPECT_EQ(second->GetAttribute("publishDate"), "2024-05-01");
    EXPECT_EQ(Child(index, 3)->GetAttribute("value"), app->serverURL);
    // None of the subscription switches are on in this fixture, so no Subscribe.xml is written.
    EXPECT_FALSE(FileExists(Bundle() + "/LocalBook/Subscribe.xml"));
}

// The bundle keeps a book's links: a linked folder stays a link, every
// link leads to something, and every kept path reads as in the book, also
// one that reaches a folder the bundle leaves out.
TEST_F(BookStep, ALinkedBookKeepsItsLinksAndEveryKeptPathReadsAsInTheBook)
{
    // The book is reshaped so that it holds a linked folder, two links to a folder the bundle
    // leaves out, and a link that leads nowhere.
    TWBookInfo local = LocalBook(4, "Linked");
    const std::string book = local.path.utf8_string();
    // content/medium becomes a relative link to its renamed sibling large, so the copy must keep
    // the link with the target text "large".
    fs::rename(book + "/content/medium", book + "/content/large");
    fs::create_directory_symlink("large", book + "/content/medium");
    fs::create_directories(book + "/pdf");
    tw::test::WriteFile(book + "/pdf/book.pdf", "%PDF-1.4");
    // pdf is one of the folders the final tree comparison excludes, so both links into it must
    // survive without pdf itself being in the bundle.
    fs::create_directory_symlink("pdf", book + "/print");
    fs::create_directory_symlink("pdf", book + "/print-again");
    fs::create_symlink("nowhere", book + "/gone");
    app->books = {local};

    ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();
    const std::string copy = Bundle() + "/LocalBook/1";
    EXPECT_TRUE(fs::is_symlink(copy + "/content/medium"));
    EXPECT_EQ(fs::read_symlink(copy + "/content/medium"), "large");
    // pdf is left out, so the first of the links to it, print, becomes a real folder holding the
    // copy; print-again then becomes a link to print.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(copy + "/print"))) << "the first kept path holds the copy";
    EXPECT_EQ(fs::read_symlink(copy + "/print-again"), "print");
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy + "/pdf")));
    // The dangling link "gone" leads to nothing and is not in the copy at all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy + "/gone")));
    // Every link in the copy must resolve, because fs::exists follows the link.
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        if (entry.is_symlink())
            EXPECT_TRUE(fs::exists(entry.path())) << entry.path() << " leads to nothing";
    // The copy's tree must read like the book's, with the desktop-only folders and pdf left out of
    // the book side.
    EXPECT_EQ(tw::test::TreeText(tw::test::FilesByPath(copy)),
              tw::test::TreeText(tw::test::FilesByPath(
                  book, {"ebook", "offline", "pdf", "history", "content/vector", "WebSearch"})));
}

// A file that a book reaches again, by links or by other hard links of
// it, is in the bundle once: every other path that reaches it is a link to
// that copy, so 60 links to one large page do not make the package 60
// times the page, and every path reads as in the book.
TEST_F(BookStep, AFileReachedAgainIsInTheBundleOnceAndEveryPathReadsIt)
{
    // names counts every name of the page, the page itself included, so a case makes names - 1
    // extra names.
    struct Case
    {
        const char* what;
        int names; // names of the page in the book
        bool hard; // other hard links instead of symbolic links
    };
    // 61 gives 60 symbolic links, 100 gives 99 hard links beside the page, and 2 gives a single
    // link.
    const Case cases[] = {
        {"60 links to one page", 61, false},
        {"100 hard links to one page", 100, true},
        {"a link to a page", 2, false},
    };
    // symlink_status keeps symbolic links out of the sum. Hard links are regular files, so each
    // one counts its full size.
    const auto bytesOf = [](const std::string& folder, const std::function<bool(const fs::path&)>& counted) {
        uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (fs::is_regular_file(fs::symlink_status(entry.path())) && counted(entry.path()))
                bytes += fs::file_size(entry.path());
        return bytes;
    };
    // The id and the title change per case, so each case builds its own book folder under work.
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying LocalBook makes folder 1 this case's book and nothing left over from the case
        // before.
        fs::remove_all(Bundle() + "/LocalBook");
        fs::create_directories(Bundle() + "/LocalBook");
        TWBookInfo local = LocalBook(++id, c.what);
        const std::string book = local.path.utf8_string();
        const std::string page = book + "/content/big.bin";
        // At 20000 bytes, a copy made per name would show up in the byte totals below.
        tw::test::WriteFile(page, std::string(20000, 'b'));
        fs::create_directories(book + "/content/many");
        for (int n = 1; n < c.names; ++n) {
            const std::string at = book + "/content/many/" + std::to_string(n);
            if (c.hard)
                fs::create_hard_link(page, at);
            else
                fs::create_symlink("../big.bin", at);
        }
        app->books = {local};

        ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();
        const std::string copy = Bundle() + "/LocalBook/1";
        // symlink_status checks the entry itself, so big.bin must be a real file in the copy, not
        // a link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy + "/content/big.bin")));
        // In both kinds of case every extra name becomes a link with the target "../big.bin", hard
        // links included.
        for (int n = 1; n < c.names; ++n) {
            const std::string at = copy + "/content/many/" + std::to_string(n);
            ASSERT_TRUE(fs::is_symlink(at)) << at;
            EXPECT_EQ(fs::read_symlink(at), "../big.bin") << at;
        }
        // The copy's files are the book's, each once.
        const auto all = [](const fs::path&) { return true; };
        // For symbolic links the book's regular files are counted as they are. For hard links the
        // files in content/many are skipped, so the page counts once. With 100 hard links the
        // book's total of 100 × 20000 bytes for the page drops to 20000, and that is what the copy
        // must hold.
        EXPECT_EQ(bytesOf(copy, all), bytesOf(book, [&](const fs::path& p) {
                      return !c.hard || p.parent_path() != fs::path(book + "/content/many");
                  }));
        // Every path in the copy must read the same as in the book, whether it is a link or a
        // file.
        EXPECT_EQ(tw::test::TreeText(tw::test::FilesByPath(copy)),
                  tw::test::TreeText(tw::test::FilesByPath(book)));
    }
}

TEST_F(BookStep, NoBooksNoServerGivesTheCopyrightAlone)
{
    ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();
    EXPECT_EQ(ChildNames(ReadXml("BookIndex.xml")), (std::vector<std::string>{"copyright"}));
    EXPECT_FALSE(fs::exists(Bundle() + "/LocalBook/1"));
}

TEST_F(BookStep, SubscriptionItemsFollowTheSwitches)
{
    struct Case
    {
        bool quarter, half, year;
        std::vector<std::string> durations; // empty: no Subscribe.xml
    } cases[] = {
        {false, false, false, {}},
        {false, false, true, {"Year"}},
        {true, false, true, {"Quarter", "Year"}},
        {true, true, true, {"Quarter", "Half", "Year"}},
    };
    // The item IDs are set once; only the three switches change from case to case.
    app->subscribeIAPQuarter = "iap.q";
    app->subscribeIAPHalfYearly = "iap.h";
    app->subscribeIAPYear = "iap.y";
    for (const Case& c : cases) {
        // LocalBook is emptied so that an earlier case's Subscribe.xml cannot stand in for this
        // case's file, or break the case that expects none.
        fs::remove_all(Bundle() + "/LocalBook");
        fs::create_directories(Bundle() + "/LocalBook");
        app->subscribeQuarter = c.quarter;
        app->subscribeHalfYearly = c.half;
        app->subscribeYear = c.year;
        ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();
        const std::string file = Bundle() + "/LocalBook/Subscribe.xml";
        if (c.durations.empty()) {
            EXPECT_FALSE(FileExists(file));
            continue;
        }
        wxXmlDocument doc = ReadXml("Subscribe.xml");
        // Each child is an element with IAPItem then Duration. The durations come in Quarter,
        // Half, Year order, whichever switches are on.
        EXPECT_EQ(doc.GetRoot()->GetName(), "Subscribe");
        std::vector<std::string> durations;
        for (wxXmlNode* n = doc.GetRoot()->GetChildren(); n; n = n->GetNext()) {
            if (n->GetType() != wxXML_ELEMENT_NODE)
                continue;
            EXPECT_EQ(AttributeNames(n), (std::vector<std::string>{"IAPItem", "Duration"}));
            const std::string d = n->GetAttribute("Duration").utf8_string();
            durations.push_back(d);
            // Maps each duration back to its configured item ID, so a wrong pairing fails even
            // when the list of durations is right.
            const char* iap = d == "Quarter" ? "iap.q" : d == "Half" ? "iap.h" : "iap.y";
            EXPECT_EQ(n->GetAttribute("IAPItem"), iap);
        }
        EXPECT_EQ(durations, c.durations);
    }
}

TEST_F(BookStep, EveryIconAndLaunchImageHasItsTableSize)
{
    // Both launch modes must give every table size. The same bundle is rewritten on the second
    // pass.
    for (int mode : {static_cast<int>(LAUNCH_AUTOSCALE), static_cast<int>(LAUNCH_CUTESCALE)}) {
        SCOPED_TRACE(mode);
        TWConfig::Get()->launchMode = mode;
        ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();
        // Each of the 21 icon rows names a bundle file that must be a PNG of that row's size, even
        // though the source is 300x200.
        ASSERT_EQ(TWIOSAppExport::GetIconCount(), 21);
        for (int i = 0; i < TWIOSAppExport::GetIconCount(); ++i) {
            const IconInfo* row = TWIOSAppExport::GetIconInfo(i);
            EXPECT_EQ(PngSize(Bundle() + "/" + row->fileName), wxSize(row->width, row->height))
                << row->fileName;
        }
        // The 14 launch rows name 13 distinct files, because index 11 and index 12 name the same
        // file and the later row's size is the one left.
        ASSERT_EQ(TWIOSAppExport::GetStartupImageCount(), 14);
        std::set<std::string> names;
        for (int i = 0; i < TWIOSAppExport::GetStartupImageCount(); ++i) {
            const IconInfo* row = TWIOSAppExport::GetStartupImageInfo(i);
            names.insert(row->fileName);
            if (i == 11)
                continue; // replaced by the next row, which names the same file
            EXPECT_EQ(PngSize(Bundle() + "/" + row->fileName), wxSize(row->width, row->height))
                << row->fileName;
        }
        EXPECT_EQ(names.size(), 13u);
        // One launch file is also checked by name and size directly.
        EXPECT_EQ(PngSize(Bundle() + "/LaunchImage-1100-Portrait-2436h@3x.png"), wxSize(1125, 2436));
    }
    // The lookups give nullptr outside their tables, at both ends.
    EXPECT_EQ(TWIOSAppExport::GetIconInfo(21), nullptr);
    EXPECT_EQ(TWIOSAppExport::GetIconInfo(-1), nullptr);
    EXPECT_EQ(TWIOSAppExport::GetStartupImageInfo(14), nullptr);
}

TEST_F(BookStep, AutoscaleLandscapeIsTheImageTurnedAndPortraitUnchanged)
{
    // Runs in the fixture's autoscale mode, set in SetUp.
    ASSERT_TRUE(exporter->CopyEBook()) << app->GetExportError();
    wxImage source(app->GetAppStartupImageFullPath(), wxBITMAP_TYPE_PNG);
    wxImage portrait(wxString::FromUTF8(Bundle() + "/Default@2x.png"), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(portrait.IsOk());
    // The portrait image must hold the source's RGB bytes exactly: 640 × 960 pixels at 3 bytes
    // each. Alpha is not compared.
    EXPECT_EQ(memcmp(portrait.GetData(), source.GetData(), 640 * 960 * 3), 0);
    wxImage landscape(wxString::FromUTF8(Bundle() + "/Default-Landscape@2x~ipad.png"), wxBITMAP_TYPE_PNG);
    // Rotate90(true) turns the image clockwise. The landscape image must equal the source turned
    // and then scaled to 2048x1496 with normal quality, byte for byte.
    wxImage expected = source.Rotate90(true).Scale(2048, 1496, wxIMAGE_QUALITY_NORMAL);
    ASSERT_EQ(landscape.GetSize(), expected.GetSize());
    EXPECT_EQ(memcmp(landscape.GetData(), expected.GetData(), 2048 * 1496 * 3), 0);
}

// Each case spoils one thing and must make CopyEBook fail with exactly that case's stored text.
TEST_F(BookStep, EachFailureStoresItsText)
{
    struct Case
    {
        const char* what;
        std::function<void(BookStep&)> spoil;
        std::string text; // "%s" stands for the spoiled path
    };
    // Several cases block a file the step writes by making a folder at its path; the text shows
    // which write failed (1021 index, 1022 subscriptions, 1024 icon, 1026 launch image). The
    // subscriptions case also turns a switch on, because without one no Subscribe.xml is written.
    const std::vector<Case> cases = {
        {"icon file gone",
         [](BookStep& t) { fs::remove((t.app->appFolder + "/" + t.app->appIcon).utf8_string()); },
         "Could not set eBook: Error Code: 1040"},
        {"online image never downloaded",
         [](BookStep& t) { t.app->books = {t.OnlineBook(1, "http://127.0.0.1:1/never", false)}; },
         "Could not create eBook: \"Online\" (http://127.0.0.1:1/never), whose first page's image is "
         "not in the program's cache. Error Code: 1020"},
        {"local book deleted",
         [](BookStep& t) {
             TWBookInfo b = t.LocalBook(1, "Deleted");
             fs::remove_all(b.path.utf8_string());
             t.app->books = {b};
         },
         "The eBook does not exist: %s."},
        {"local book with a link to a private folder",
         [](BookStep& t) {
             TWBookInfo b = t.LocalBook(1, "Linked");
             fs::create_directories(t.work + "/private");
             tw::test::WriteFile(t.work + "/private/diary.txt", "private");
             fs::create_directory_symlink(t.work + "/private", b.path.utf8_string() + "/content/notes");
             t.app->books = {b};
         },
         "The eBook %s holds a link that leads outside its folder: content/notes. Only what is "
         "inside the book's folder can go into an app: remove the link, or put what it leads to "
         "into the book."},
        {"book index cannot be written",
         [](BookStep& t) {
             fs::create_directories(t.Bundle() + "/LocalBook/BookIndex.xml/blocked");
         },
         "Could not create eBook: %s. Error Code: 1021"},
        {"subscriptions cannot be written",
         [](BookStep& t) {
             t.app->subscribeYear = true;
             fs::create_directories(t.Bundle() + "/LocalBook/Subscribe.xml/blocked");
         },
         "Could not create eBook. Error Code: 1022"},
        {"icon is no image",
         [](BookStep& t) {
             tw::test::WriteFile((t.app->appFolder + "/" + t.app->appIcon).utf8_string(), "not a png");
         },
         "Could not create eBook. Error Code: 1023"},
        {"bundle icon cannot be written",
         [](BookStep& t) { fs::create_directories(t.Bundle() + "/Icon.png/blocked"); },
         "Could not create eBook. Error Code: 1024"},
        {"launch image is no image",
         [](BookStep& t) {
             tw::test::WriteFile(t.app->GetAppStartupImageFullPath().utf8_string(), "not a png");
         },
         "Could not create eBook. Error Code: 1025"},
        {"launch image cannot be written",
         [](BookStep& t) { fs::create_directories(t.Bundle() + "/Default@2x.png/blocked"); },
         "Could not create eBook. Error Code: 1026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown and SetUp give each case a new work folder, app and exporter. Replacing the
        // exporter destroys the previous one.
        TearDown();
        SetUp();
        c.spoil(*this);
        // The error is cleared so that the text compared belongs to this case's run alone.
        app->SetExportError("");
        EXPECT_FALSE(exporter->CopyEBook());
        std::string expected = c.text;
        const size_t at = expected.find("%s");
        if (at != std::string::npos) {
            // "%s" becomes the index file's path for the 1021 case and the first book's path
            // otherwise; for example, the deleted book's text names its removed folder.
            const std::string path = c.text.find("1021") != std::string::npos
                                         ? Bundle() + "/LocalBook/BookIndex.xml"
                                         : app->books[0].path.utf8_string();
            expected.replace(at, 2, path);
        }
        EXPECT_EQ(app->GetExportError().utf8_string(), expected);
        // A deleted book fails the step before any index is written.
        if (std::string(c.what) == "local book deleted")
            EXPECT_FALSE(FileExists(Bundle() + "/LocalBook/BookIndex.xml"));
        // The link to the private folder must not bring the private file into the bundle.
        if (std::string(c.what) == "local book with a link to a private folder")
            EXPECT_FALSE(FileExists(Bundle() + "/LocalBook/1/content/notes/diary.txt"));
        // After a missing cached image, the cache's index file exists and names the failed url.
        if (std::string(c.what) == "online image never downloaded") {
            wxString index;
            EXPECT_TRUE(tw::test::FileExists(TWURLImage::PathForIndex().GetFullPath().utf8_string()));
            EXPECT_NE(ReadFile(TWURLImage::PathForIndex().GetFullPath().utf8_string()).find("never"),
                      std::string::npos);
        }
    }
}
