/*
 * Tests the process-wide cache that gives each address a numbered .jpg file under the image
 * folder. The mapping is stored in an XML index together with a LastIndex counter, and Load()
 * reads that index back. Restart() writes a given index, or a bare root element when none is
 * wanted, and reloads the singleton; in the second case it then deletes the file. The tests cover
 * numbering across reloads, lenient reading of odd index files, Path values that must be ignored,
 * keeping a damaged index aside, and handing out numbers from many threads. The singleton carries
 * state from test to test, so each test begins by loading a known index.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TWConfig.h"
#include "TWURLImage.h"
#include "TestSupport.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/xml/xml.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tw::test;

// The cache is one object for the process; Load() reads urlImage.xml again
// as the next start of the program would.
class URLImageTest : public ::testing::Test
{
protected:
    // Creates the document folder first, so the index can be written there; index is the full
    // index file path, images is the folder the numbered files go into (GetPath, so no file name).
    void SetUp() override
    {
        wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0777, wxPATH_MKDIR_FULL);
        index = Native(TWURLImage::PathForIndex().GetFullPath());
        images = Native(TWURLImage::PathForImage().GetPath());
    }

    // Paths are compared as UTF-8 std::string, so expected values can be built by plain
    // concatenation such as images + "/0.jpg".
    static std::string Native(const wxString& s) { return std::string(s.utf8_str()); }

    // Starts over from the given index file (none when empty).
    TWURLImage* Restart(const std::string& contents)
    {
        // A bare root element has no LastIndex and no entries, so loading it starts numbering at
        // 0; the file is removed only after Load() has read it, so the test begins with no index
        // on disk.
        WriteFile(index, contents.empty() ? "<Tomewright/>" : contents);
        TWURLImage* cache = TWURLImage::GetInstance();
        cache->Load();
        if (contents.empty())
            std::remove(index.c_str());
        return cache;
    }

    // The first request for an address hands out a number and saves the index; later requests
    // return the stored path.
    std::string ImageOf(const wxString& url)
    {
        return Native(TWURLImage::GetInstance()->GetImagePath(url).GetFullPath());
    }

    std::string index, images;
};

// After one address the saved counter is 1 while the entry's Path is "0": LastIndex holds the next
// number to hand out, not the last one used.
TEST_F(URLImageTest, NumbersSurviveARestart)
{
    Restart("");
    std::string a = ImageOf("http://example.org/books/a/");
    EXPECT_EQ(a, images + "/0.jpg");
    EXPECT_TRUE(wxDirExists(wxString::FromUTF8(images.c_str())));

    wxXmlDocument doc;
    ASSERT_TRUE(doc.Load(wxString::FromUTF8(index.c_str())));
    EXPECT_EQ(doc.GetRoot()->GetName(), "Tomewright");
    EXPECT_EQ(doc.GetRoot()->GetAttribute("LastIndex"), "1");
    wxXmlNode* list = doc.GetRoot()->GetChildren();
    ASSERT_TRUE(list && list->GetName() == "Images");
    ASSERT_TRUE(list->GetChildren());
    EXPECT_EQ(list->GetChildren()->GetName(), "URL");
    EXPECT_EQ(list->GetChildren()->GetAttribute("URL"), "http://example.org/books/a/");
    EXPECT_EQ(list->GetChildren()->GetAttribute("Path"), "0");

    // Asking again neither renumbers nor rewrites the index.
    std::string before = ReadFile(index);
    // The appended marker shows whether a lookup rewrote the index: any save would drop it, so the
    // unchanged text proves the known address caused no write.
    WriteFile(index, before + "<!-- untouched -->");
    EXPECT_EQ(ImageOf("http://example.org/books/a/"), a);
    EXPECT_EQ(ReadFile(index), before + "<!-- untouched -->");
    // The real contents go back before the next lookup saves, so the later checks read a file the
    // cache produced itself.
    WriteFile(index, before);

    EXPECT_EQ(ImageOf("http://example.org/books/b/"), images + "/1.jpg");
    ASSERT_TRUE(doc.Load(wxString::FromUTF8(index.c_str())));
    EXPECT_EQ(doc.GetRoot()->GetAttribute("LastIndex"), "2");

    // The next start reads the entries and the counter back.
    TWURLImage::GetInstance()->Load();
    // a and b keep their numbers after the reload, and c takes 2 because the stored counter was 2.
    EXPECT_EQ(ImageOf("http://example.org/books/a/"), images + "/0.jpg");
    EXPECT_EQ(ImageOf("http://example.org/books/b/"), images + "/1.jpg");
    EXPECT_EQ(ImageOf("http://example.org/books/c/"), images + "/2.jpg");
    // Addresses count exactly as given.
    EXPECT_EQ(ImageOf("http://example.org/books/a"), images + "/3.jpg");
}

TEST_F(URLImageTest, TolerantReadingOfTheIndex)
{
    struct Case {
        const char* name;
        const char* file;
        const char* url;
        const char* image; // the file name the address gets
    };
    // Each row loads one index and asks for "u"; the expected file name shows what the loader took
    // from it, e.g. ' 7x' gives 7 (blank skipped, digits up to the letter), '-3' and 'abc' give 0,
    // an empty Path is replaced by the counter's value, and of two entries for "u" the later one
    // is used.
    const std::vector<Case> cases = {
        {"named image", "<Tomewright LastIndex='4'><Images><URL URL='u' Path='cover'/></Images></Tomewright>",
         "u", "cover.jpg"},
        {"empty Path gets the next number",
         "<Tomewright LastIndex='4'><Images><URL URL='u' Path=''/></Images></Tomewright>", "u",
         "4.jpg"},
        {"LastIndex missing", "<Tomewright><Images/></Tomewright>", "u", "0.jpg"},
        {"LastIndex letters only", "<Tomewright LastIndex='abc'/>", "u", "0.jpg"},
        {"LastIndex blank, 7, letter", "<Tomewright LastIndex=' 7x'/>", "u", "7.jpg"},
        {"negative LastIndex", "<Tomewright LastIndex='-3'/>", "u", "0.jpg"},
        {"other root name", "<Other LastIndex='9'/>", "u", "9.jpg"},
        {"two Images elements",
         "<Tomewright LastIndex='9'><Images><URL URL='x' Path='1'/></Images>"
         "<Images><URL URL='u' Path='2'/></Images></Tomewright>",
         "u", "2.jpg"},
        {"element of another name",
         "<Tomewright LastIndex='9'><Images><Entry URL='u' Path='5'/></Images></Tomewright>", "u",
         "5.jpg"},
        {"later entry wins",
         "<Tomewright LastIndex='9'><Images><URL URL='u' Path='1'/><URL URL='u' Path='2'/></Images></Tomewright>",
         "u", "2.jpg"},
    };
    // Restart() reloads per row, so no entry or counter from an earlier row carries over.
    for (const Case& c : cases) {
        Restart(c.file);
        EXPECT_EQ(ImageOf(c.url), images + "/" + c.image) << c.name;
    }
}

TEST_F(URLImageTest, HostileAndRepairedIndexFiles)
{
    // An index that does not parse is no error; the numbers go on and the
    // next save replaces the bad file.
    Restart("");
    EXPECT_EQ(ImageOf("first"), images + "/0.jpg");
    WriteFile(index, "<<< not xml");
    // Loading text that does not parse reports no failure; the lookups below still succeed.
    TWURLImage::GetInstance()->Load();
    EXPECT_EQ(ImageOf("first"), images + "/0.jpg");
    EXPECT_EQ(ImageOf("second"), images + "/1.jpg");
    // The save made for "second" has replaced the bad text with a file that parses and holds
    // counter 2.
    wxXmlDocument repaired;
    ASSERT_TRUE(repaired.Load(wxString::FromUTF8(index.c_str())));
    EXPECT_EQ(repaired.GetRoot()->GetAttribute("LastIndex"), "2");

    // Nested deeper than any index: unreadable the same way.
    WriteFile(index, "<Tomewright LastIndex='9'><Images><URL URL='first' Path='7'/></Images>" +
                         NestedXml("Images", 200000) + "</Tomewright>");
    // The results match the mapping held before this load: first keeps 0, and third takes 2; the
    // file's Path 7 and LastIndex 9 are not used.
    TWURLImage::GetInstance()->Load();
    EXPECT_EQ(ImageOf("first"), images + "/0.jpg");
    EXPECT_EQ(ImageOf("third"), images + "/2.jpg");

    // Names that are not plain are never used: each address gets a number.
    const std::vector<std::string> hostile = {"../../x",      "/etc/passwd", "a/b",   "..",
                                              "a b",          "x.jpg",       "c\\d",  "名前",
                                              "$(touch x)",   "\n"};
    // Each name is placed in an entry's Path attribute; the expected 3.jpg is the counter's value,
    // so the name itself never becomes the file name.
    for (const std::string& name : hostile) {
        wxXmlDocument doc;
        auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "Tomewright");
        root->AddAttribute("LastIndex", "3");
        doc.SetRoot(root);
        auto* list = new wxXmlNode(root, wxXML_ELEMENT_NODE, "Images");
        auto* item = new wxXmlNode(list, wxXML_ELEMENT_NODE, "URL");
        item->AddAttribute("URL", "u");
        item->AddAttribute("Path", wxString::FromUTF8(name.c_str()));
        // The file is built with wxXmlDocument rather than written as text, so names with quotes,
        // newlines or non-ASCII reach the file as proper attribute values.
        ASSERT_TRUE(doc.Save(wxString::FromUTF8(index.c_str())));
        TWURLImage::GetInstance()->Load();
        EXPECT_EQ(ImageOf("u"), images + "/3.jpg") << name;
    }

    // A counter below a number in use is raised: no two books share a file.
    Restart("<Tomewright LastIndex='1'><Images><URL URL='a' Path='0'/><URL URL='b' Path='5'/>"
            "<URL URL='c' Path='cover'/></Images></Tomewright>");
    // The stored counter 1 is below Path 5, so new gets 6, one above the highest numeric Path, and
    // the saved counter becomes 7; the named entry "cover" does not raise it.
    EXPECT_EQ(ImageOf("a"), images + "/0.jpg");
    EXPECT_EQ(ImageOf("b"), images + "/5.jpg");
    EXPECT_EQ(ImageOf("new"), images + "/6.jpg");
    wxXmlDocument doc;
    ASSERT_TRUE(doc.Load(wxString::FromUTF8(index.c_str())));
    EXPECT_EQ(doc.GetRoot()->GetAttribute("LastIndex"), "7");
}

TEST_F(URLImageTest, AnUnreadableIndexIsKeptAndNewNumbersStayAboveTheCachedFiles)
{
    // The images of books known before the index was damaged: a new book
    // must never get the file of one of them.
    wxFileName::Mkdir(wxString::FromUTF8(images), 0777, wxPATH_MKDIR_FULL);
    // The highest numbered file is 7.jpg, so every new number must be at least 8 whatever the
    // index says; cover.jpg has no number and only must not be handed out.
    const std::vector<std::string> cached = {"0.jpg", "1.jpg", "7.jpg", "cover.jpg"};
    // The destructor deletes the planted images even when an ASSERT leaves the test early, so
    // later tests see an empty image folder.
    struct Cleanup {
        const std::string& folder;
        const std::vector<std::string>& names;
        ~Cleanup()
        {
            for (const std::string& name : names)
                std::remove((folder + "/" + name).c_str());
        }
    } cleanup{images, cached};
    for (const std::string& name : cached)
        ASSERT_TRUE(WriteFile(images + "/" + name, "picture of " + name));
    struct Case {
        const char* what;
        std::string index; // empty: no index file at all
        bool unreadable;   // so kept aside
    };
    // Each unreadable index names counter 8, and the missing and reset cases give no counter at
    // all, yet every case must give 8 or more; the lower bound comes from the files in the image
    // folder.
    const std::vector<Case> cases = {
        {"cut off", "<Tomewright LastIndex=\"8\"><Images><URL URL=\"http://a/\" Pa", true},
        {"not XML", std::string("\0\x01\x02", 3), true},
        {"nested too deep", NestedXml("Tomewright", 200000, "LastIndex=\"8\""), true},
        {"nested too deep in ISO-8859-2",
         DeclaredXml("ISO-8859-2", NestedXml("Tomewright", 1000000, "LastIndex=\"8\"")), true},
        {"an entity declared", EntityXml("Tomewright", 1024, 3, false), true},
        {"missing", "", false},
        {"counter reset by hand", "<Tomewright LastIndex=\"0\"/>", false},
    };
    // A new address each round, so no lookup can return a mapping made in an earlier round.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxArrayString kept;
        // Copies kept in earlier rounds are deleted first, so the check below can expect exactly
        // one copy.
        wxDir::GetAllFiles(wxFileName(wxString::FromUTF8(index)).GetPath(), &kept, "urlImage.xml.bad-*",
                           wxDIR_FILES);
        for (const wxString& old : kept)
            wxRemoveFile(old);
        std::remove(index.c_str());
        if (!c.index.empty())
            ASSERT_TRUE(WriteFile(index, c.index));
        // Log output from Load() is collected so that both the index path and the copy's path can
        // be looked for.
        LogCapture log;
        TWURLImage::GetInstance()->Load();
        const std::string fresh = ImageOf(wxString::Format("http://new.example/%d/", round++));
        // Drops the folder and the slash, so that "8.jpg" remains; atoi() reads its leading digits
        // and gives 8.
        const std::string number = fresh.substr(images.size() + 1);
        EXPECT_GE(std::atoi(number.c_str()), 8) << fresh;
        for (const std::string& name : cached)
            EXPECT_NE(fresh, images + "/" + name);
        if (c.unreadable) {
            // Kept as it was, and both names logged.
            kept.Clear();
            wxDir::GetAllFiles(wxFileName(wxString::FromUTF8(index)).GetPath(), &kept,
                               "urlImage.xml.bad-*", wxDIR_FILES);
            ASSERT_EQ(kept.size(), 1u);
            // The copy must match byte for byte, including the case that contains a NUL byte.
            EXPECT_EQ(ReadFile(kept[0].utf8_string()), c.index);
            EXPECT_TRUE(log.Contains(index)) << log.All();
            EXPECT_TRUE(log.Contains(kept[0].utf8_string())) << log.All();
        }
    }
    // No planted image was overwritten by any round.
    for (const std::string& name : cached)
        EXPECT_EQ(ReadFile(images + "/" + name), "picture of " + name);
}

TEST_F(URLImageTest, WorkerThreadsNeverShareANumber)
{
    Restart("");
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &results, this] {
            for (int k = 0; k < 25; ++k) {
                results[t].push_back(ImageOf(wxString::Format("http://h/%d", k)));
                results[t].push_back(ImageOf(wxString::Format("http://t%d/%d", t, k)));
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (int t = 0; t < 8; ++t) {
        for (int k = 0; k < 25; ++k) {
            // Every thread gets the same file for the same shared address.
            EXPECT_EQ(results[t][2 * k], results[0][2 * k]); // one shared address, one file
            distinct.insert(results[t][2 * k + 1]);
        }
    }
    // 8 threads × 25 own addresses = 200 distinct files.
    EXPECT_EQ(distinct.size(), 200u);
    wxXmlDocument doc;
    ASSERT_TRUE(doc.Load(wxString::FromUTF8(index.c_str())));
    // 25 shared addresses plus 200 own ones make 225 numbers, so the saved counter must be 225; a
    // lost update or a number given twice would change it.
    EXPECT_EQ(doc.GetRoot()->GetAttribute("LastIndex"), "225");
}
