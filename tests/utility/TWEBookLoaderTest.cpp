#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TWEBookLoader.h"
#include "TWInputFile.h"
#include "TWPath.h"
#include "TWXmlFile.h"
#include "TestSupport.h"
#include "TreeFixture.h"

#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tw::test;

namespace {

wxString U(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

void MakeFolders(const std::string& path)
{
    std::string partial;
    for (size_t at = 0; at != std::string::npos;) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        mkdir(partial.c_str(), 0755);
    }
}

// A book folder: the first page's image (a file, a folder or nothing) and
// the description's bytes (nothing when null).
std::string MakeBook(const std::string& parent, const char* description, const char* page = "file")
{
    static int counter = 0;
    std::string folder = parent + "/book" + std::to_string(++counter);
    MakeFolders(folder + "/content/medium");
    MakeFolders(folder + "/data");
    if (std::string(page) == "file")
        WriteFile(folder + "/content/medium/page1.jpg", "\xff\xd8 not really a picture");
    else if (std::string(page) == "folder")
        mkdir((folder + "/content/medium/page1.jpg").c_str(), 0755);
    if (description)
        WriteFile(folder + "/data/bookinfo.xml", description);
    return folder;
}

} // namespace

TEST(EBookLoader, FolderTable)
{
    struct Case {
        const char* name;
        const char* description;
        const char* page;
        bool loads;
        std::string title;
        std::string logLine; // "%p" stands for the description's path
        std::string problem = ""; // what the user is told, when it says more than the generic text
        mode_t kind = S_IFREG; // what stands at the description's name
    };
    const std::string deep = NestedXml("bookinfo", 200000, "title='Deep'");
    const std::string allowed = NestedXml("bookinfo", kXmlMaxDepth, "title='Deep enough'");
    const std::string deepEncoded = "<?xml version='1.0' encoding='windows-1252'?>" +
                                    NestedXml("bookinfo", 1000000, "title='Deep'");
    // A title of 10 MB is cut, and read in about the time it takes to read
    // 10 MB: it once took minutes.
    const size_t longest = TWEBookLoader::kMaxTitleLength;
    const std::string longTitle = "<bookinfo title='" + std::string(longest, 'L') + "'/>";
    const std::string hugeTitle = "<bookinfo title='" + std::string(10 << 20, 'H') + "'/>";
    const std::string huge = "<bookinfo title='Huge'>" +
                             std::string(kMaxDescriptionSize, ' ') + "</bookinfo>";
    // The description of 4 MiB that once took 3.3 GB to load.
    const std::string entities = EntityXml("bookinfo", 4u << 20, 90, true);
    const std::vector<Case> cases = {
        {"title", "<?xml version='1.0' encoding='UTF-8'?><bookinfo title='Sea'/>", "file", true,
         "Sea", ""},
        {"non-ASCII title", "<bookinfo title='Meer und Küste 海'><page n='1'/></bookinfo>", "file",
         true, "Meer und Küste 海", ""},
        {"no title", "<bookinfo author='x'/>", "file", true, "", ""},
        {"missing page", "<bookinfo title='Sea'/>", "none", false, "", "medium folder is not exist"},
        {"page is a folder", "<bookinfo title='Sea'/>", "folder", false, "",
         "medium folder is not exist"},
        {"wrong root", "<book title='Sea'/>", "file", false, "", "Root node is not bookinfo"},
        {"root differs in case", "<BookInfo title='Sea'/>", "file", false, "",
         "Root node is not bookinfo"},
        {"malformed", "<bookinfo title='Sea'>", "file", false, "", "Load bookinfo failed %p"},
        {"not XML at all", "\x01\x02 binary", "file", false, "", "Load bookinfo failed %p"},
        {"missing description", nullptr, "file", false, "", "Load bookinfo failed %p"},
        {"nested 200,000 deep", deep.c_str(), "file", false, "", "Load bookinfo failed %p"},
        {"nested 1,000,000 deep in windows-1252", deepEncoded.c_str(), "file", false, "",
         "Load bookinfo failed %p"},
        {"an entity of 4 MiB used 90 times in the title", entities.c_str(), "file", false, "",
         "Load bookinfo failed %p"},
        {"nested as deep as allowed", allowed.c_str(), "file", true, "Deep enough", ""},
        {"title in windows-1252",
         "<?xml version='1.0' encoding='windows-1252'?><bookinfo title='Caf\xe9 \x80'/>", "file",
         true, "Café €", ""},
        // Refused with the reason, not in silence.
        {"larger than 16 MiB", huge.c_str(), "file", false, "",
         "%p cannot be read: it is larger than 16 MiB"},
        {"title as long as allowed", longTitle.c_str(), "file", true, std::string(longest, 'L'), ""},
        {"title of 10 MB", hugeTitle.c_str(), "file", true, std::string(longest, 'H'),
         "Book title of 10485760 characters cut to " + std::to_string(longest)},
        // Told by what it is, not as a folder that is no book.
        {"description a FIFO", nullptr, "file", false, "", "%p cannot be read: it is a FIFO",
         "The description of the eBook cannot be read: %p: it is a FIFO", S_IFIFO},
        {"description a folder", nullptr, "file", false, "", "%p cannot be read: it is a folder",
         "The description of the eBook cannot be read: %p: it is a folder", S_IFDIR},
    };
    std::string parent = MakeTempDir("books");
    for (const Case& c : cases) {
        std::string folder = MakeBook(parent, c.description, c.page);
        const std::string description = folder + "/data/bookinfo.xml";
        if (c.kind == S_IFIFO)
            ASSERT_EQ(mkfifo(description.c_str(), 0644), 0) << c.name;
        else if (c.kind == S_IFDIR)
            ASSERT_EQ(mkdir(description.c_str(), 0755), 0) << c.name;
        const auto expand = [&](std::string text) {
            const size_t at = text.find("%p");
            return at == std::string::npos ? text : text.replace(at, 2, description);
        };
        // Read whole when it is added, its title only when a list shows
        // it: both read the description alike.
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(whole ? "Load" : "LoadTitle");
            TWEBookLoader loader;
            loader.title = "before";
            LogCapture log;
            EXPECT_EQ(whole ? loader.Load(U(folder)) : loader.LoadTitle(U(folder)), c.loads) << c.name;
            EXPECT_EQ(loader.title, c.loads ? U(c.title) : wxString("before")) << c.name;
            EXPECT_TRUE(log.HasLine("Load EBook " + folder)) << c.name;
            if (!c.logLine.empty())
                EXPECT_TRUE(log.HasLine(expand(c.logLine))) << c.name << "\n" << log.All();
            if (!c.problem.empty())
                EXPECT_EQ(loader.problem, U(expand(c.problem))) << c.name;
        }
    }
}

TEST(EBookLoader, LaterLoadsReplaceOrKeepTheTitle)
{
    std::string parent = MakeTempDir("books");
    TWEBookLoader loader;
    ASSERT_TRUE(loader.Load(U(MakeBook(parent, "<bookinfo title='One'/>"))));
    ASSERT_TRUE(loader.Load(U(MakeBook(parent, "<bookinfo title='Two'/>"))));
    EXPECT_EQ(loader.title, "Two");
    EXPECT_FALSE(loader.Load(U(MakeBook(parent, "<nope/>"))));
    EXPECT_EQ(loader.title, "Two");
}

TEST(EBookLoader, StreamTable)
{
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"<bookinfo title='Online Sea'/>", "Online Sea"},
        {"<?xml version='1.0' encoding='UTF-8'?>\n<bookinfo/>", ""},
        {"<bookinfo title='x'>", nullptr},
        {"", nullptr},
        {"<other title='x'/>", nullptr},
        {NestedXml("bookinfo", 200000, "title='Deep'"), nullptr},
        {"<?xml version='1.0' encoding='ISO-8859-2'?>" + NestedXml("bookinfo", 1000000), nullptr},
        {"<?xml version='1.0' encoding='ISO-8859-2'?><bookinfo title='\xb3\xf3""d\xbc'/>", "łódź"},
        {EntityXml("bookinfo", 4u << 20, 90, false), nullptr},
        {"<!DOCTYPE bookinfo><bookinfo title='Plain doctype'/>", "Plain doctype"},
        {"<bookinfo title='Huge'>" + std::string(kMaxDescriptionSize, ' ') +
             "</bookinfo>",
         nullptr},
    };
    for (const auto& [bytes, title] : cases) {
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        TWEBookLoader loader;
        LogCapture log;
        const std::string shown = bytes.substr(0, 80);
        EXPECT_EQ(loader.Load(stream), title != nullptr) << shown;
        if (title)
            EXPECT_EQ(loader.title, U(title)) << shown;
        else
            EXPECT_TRUE(log.HasLine("Load bookinfo failed") ||
                        log.HasLine("Root node is not bookinfo"))
                << shown;
        EXPECT_FALSE(log.Contains("Load EBook")) << shown;
    }
}

TEST(CopyDir, CopiesTheWholeTreeIntoAMissingTarget)
{
    std::string work = MakeTempDir("copy");
    std::string source = work + "/source";
    mkdir(source.c_str(), 0755);
    MakeSampleTree(source);
    // A copy follows links to files, as the book step expects; a folder is
    // copied once, and a link that reaches it again stays a link to the copy.
    auto expected = DescribeTree(source);
    expected["Versions/Current"] = "l A";
    expected["run-link"] = expected["bin/run"];

    wxString sourceText = U(source);
    wxString targetText = U(work + "/a/b/target");
    ASSERT_TRUE(wxCopyDir(sourceText, targetText));
    EXPECT_EQ(sourceText, U(source)); // the caller's texts are its own
    EXPECT_EQ(TreeText(DescribeTree(work + "/a/b/target")), TreeText(expected));

    // With trailing separators the result is the same.
    ASSERT_TRUE(wxCopyDir(U(source + "/"), U(work + "/t2/")));
    EXPECT_EQ(TreeText(DescribeTree(work + "/t2")), TreeText(expected));
}

TEST(CopyDir, NeverOverwritesAndMergesTrees)
{
    std::string work = MakeTempDir("copy");
    std::string source = work + "/source", target = work + "/target";
    MakeFolders(source + "/sub");
    MakeFolders(target + "/sub");
    WriteFile(source + "/a.txt", "source a");
    WriteFile(source + "/b.txt", "source b");
    WriteFile(source + "/sub/c.txt", "source c");
    WriteFile(target + "/a.txt", "target a");
    WriteFile(target + "/sub/own.txt", "own");
    // Links that reach sub again (after sub itself) where the target has
    // an entry of its own by their names: its folder takes the tree as
    // any folder of its own does, its file stays, and neither is linked
    // over.
    symlink("sub", (source + "/sub-again").c_str());
    symlink("sub", (source + "/sub-file").c_str());
    MakeFolders(target + "/sub-again");
    WriteFile(target + "/sub-again/own.txt", "own again");
    WriteFile(target + "/sub-file", "own file");
    LogCapture log;
    ASSERT_TRUE(wxCopyDir(U(source), U(target))) << log.All();
    EXPECT_EQ(ReadFile(target + "/a.txt"), "target a");
    EXPECT_EQ(ReadFile(target + "/b.txt"), "source b");
    EXPECT_EQ(ReadFile(target + "/sub/c.txt"), "source c");
    EXPECT_EQ(ReadFile(target + "/sub/own.txt"), "own");
    auto tree = DescribeTree(target);
    EXPECT_EQ(tree["sub-again"], "d 0755") << TreeText(tree);
    EXPECT_EQ(tree["sub-again/own.txt"], "f 0644 own again");
    EXPECT_EQ(tree["sub-again/c.txt"], "f 0644 source c");
    EXPECT_EQ(tree["sub-file"], "f 0644 own file");
}

TEST(CopyDir, SourceAndTargetChecks)
{
    std::string work = MakeTempDir("copy");
    LogCapture log;
    EXPECT_FALSE(wxCopyDir(U(work + "/missing"), U(work + "/target")));
    EXPECT_FALSE(FileExists(work + "/target"));
    EXPECT_TRUE(log.HasLine(work + "/missing/ does not exist!\r\nCan not copy directory"))
        << log.All();

    std::string empty = work + "/empty";
    mkdir(empty.c_str(), 0755);
    EXPECT_TRUE(wxCopyDir(U(empty), U(work + "/made/for/empty")));
    EXPECT_TRUE(wxDirExists(U(work + "/made/for/empty")));

    // An empty text is never the root folder.
    EXPECT_FALSE(wxCopyDir("", U(work + "/from-root")));
    EXPECT_FALSE(FileExists(work + "/from-root"));
    EXPECT_FALSE(wxCopyDir(U(empty), ""));

    // A target that cannot be made (a file stands where a folder should be).
    WriteFile(work + "/file", "x");
    EXPECT_FALSE(wxCopyDir(U(empty), U(work + "/file/sub")));
    EXPECT_TRUE(log.HasLine(work + "/file/sub/ could not be created: Not a directory")) << log.All();
}

TEST(CopyDir, AFailureAnywhereIsTheCopysFailure)
{
    std::string work = MakeTempDir("copy");
    // A file that cannot be read, even by root, deep inside the tree.
    std::string source = work + "/source";
    MakeFolders(source + "/deep/er");
    WriteFile(source + "/deep/er/ok.txt", "ok");
    symlink("/proc/self/mem", (source + "/deep/er/unreadable.jpg").c_str());
    WriteFile(source + "/top.txt", "top");
    LogCapture log;
    EXPECT_FALSE(wxCopyDir(U(source), U(work + "/target")));
    EXPECT_TRUE(log.Contains("Could not copy " + source + "/deep/er/unreadable.jpg")) << log.All();

    // A sub-folder that cannot be made in the target.
    std::string other = work + "/other";
    MakeFolders(other + "/sub");
    WriteFile(other + "/sub/f.txt", "f");
    std::string target = work + "/blocked";
    mkdir(target.c_str(), 0755);
    WriteFile(target + "/sub", "a file where the folder belongs");
    EXPECT_FALSE(wxCopyDir(U(other), U(target)));
}

TEST(CopyDir, LinksDanglingAndInCycles)
{
    std::string work = MakeTempDir("copy");
    std::string source = work + "/source";
    MakeFolders(source + "/a/b");
    WriteFile(source + "/a/b/f.txt", "f");
    symlink("../..", (source + "/a/b/loop").c_str());        // back to source
    symlink("../b", (source + "/a/b/self").c_str());          // to its own folder
    symlink("nowhere.txt", (source + "/dangling").c_str());   // no target
    std::string target = source + "/copy";                   // the copy inside its source
    ASSERT_TRUE(wxCopyDir(U(source), U(target)));
    auto tree = DescribeTree(target);
    EXPECT_EQ(tree["a/b/f.txt"], "f 0644 f");
    EXPECT_EQ(tree["dangling"], "l nowhere.txt");
    EXPECT_EQ(tree.count("a/b/loop"), 0u) << TreeText(tree);
    EXPECT_EQ(tree.count("a/b/self"), 0u) << TreeText(tree);
    EXPECT_EQ(tree.count("copy"), 0u) << TreeText(tree);
}

// A book's links are judged by one rule: a book that is added (the loader)
// is one that can be copied into an app, and one that is refused is
// refused for the link the copy names.
TEST(CopyDir, LinksOutOfTheBookAreRefusedAndNamesAreKeptAsBytes)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& book, const std::string& outside)> make;
        const char* refused; // the link named, relative to the book; null when the copy succeeds
        const char* title = "Inside"; // the title the loader reads when it accepts the book
    };
    const std::vector<Case> cases = {
        {"the description a link out of the book",
         [](const std::string& book, const std::string& outside) {
             unlink((book + "/data/bookinfo.xml").c_str());
             symlink((outside + "/data/bookinfo.xml").c_str(), (book + "/data/bookinfo.xml").c_str());
         },
         "data/bookinfo.xml"},
        {"the description's folder a link out of the book",
         [](const std::string& book, const std::string&) {
             unlink((book + "/data/bookinfo.xml").c_str());
             rmdir((book + "/data").c_str());
             symlink("../outside/data", (book + "/data").c_str());
         },
         "data"},
        {"the description a link to another file of the book",
         [](const std::string& book, const std::string&) {
             WriteFile(book + "/content/about.xml", "<bookinfo title='Linked inside'/>");
             unlink((book + "/data/bookinfo.xml").c_str());
             symlink("../content/about.xml", (book + "/data/bookinfo.xml").c_str());
         },
         nullptr, "Linked inside"},
        {"a folder link to a private folder",
         [](const std::string& book, const std::string& outside) {
             symlink(outside.c_str(), (book + "/content/notes").c_str());
         },
         "content/notes"},
        {"a relative file link climbing out",
         [](const std::string& book, const std::string&) {
             symlink("../../outside/secret.txt", (book + "/content/secret.txt").c_str());
         },
         "content/secret.txt"},
        {"a link that leads out through another link",
         [](const std::string& book, const std::string&) {
             symlink("content", (book + "/in").c_str());
             symlink("in/../../outside", (book + "/out").c_str());
         },
         "out"},
        {"a link to something missing outside",
         [](const std::string& book, const std::string&) {
             symlink("../outside/later.txt", (book + "/later.txt").c_str());
         },
         "later.txt"},
        {"the copy's own target, outside the book",
         [](const std::string& book, const std::string&) {
             symlink("../target", (book + "/into-target").c_str());
         },
         "into-target"},
        {"links that stay inside, also by an absolute path",
         [](const std::string& book, const std::string&) {
             symlink("content", (book + "/pages").c_str());
             symlink((book + "/content/medium/page1.jpg").c_str(), (book + "/cover.jpg").c_str());
         },
         nullptr},
        {"names that are not UTF-8",
         [](const std::string& book, const std::string&) {
             MakeFolders(book + "/content/d\xfcr");
             WriteFile(book + "/content/d\xfcr/caf\xe9.txt", "latin-1 names");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string work = MakeTempDir("copy");
        std::string outside = work + "/outside";
        MakeFolders(outside);
        WriteFile(outside + "/secret.txt", "private");
        MakeFolders(outside + "/data");
        WriteFile(outside + "/data/bookinfo.xml", "<bookinfo title='Outside'/>");
        std::string book = work + "/book";
        MakeFolders(book + "/content/medium");
        WriteFile(book + "/content/medium/page1.jpg", "page");
        MakeFolders(book + "/data");
        WriteFile(book + "/data/bookinfo.xml", "<bookinfo title='Inside'/>");
        c.make(book, outside);
        std::string target = work + "/target";
        {
            LogCapture log;
            TWEBookLoader loader;
            loader.title = "before";
            EXPECT_EQ(loader.Load(U(book)), c.refused == nullptr) << log.All();
            if (c.refused) {
                const wxString text = "The eBook " + U(book) +
                                      " holds a link that leads outside its folder: " + U(c.refused) +
                                      ". Only what is inside the book's folder can go into an app: "
                                      "remove the link, or put what it leads to into the book.";
                EXPECT_EQ(loader.problem, text);
                EXPECT_TRUE(log.HasLine(text.utf8_string())) << log.All();
                EXPECT_EQ(loader.title, "before");
            } else {
                EXPECT_EQ(loader.title, U(c.title));
                EXPECT_EQ(loader.problem, "");
            }
        }
        LogCapture log;
        wxString link = "stale";
        bool ok = wxCopyDir(U(book), U(target), &link);
        auto tree = DescribeTree(target);
        for (const auto& entry : tree)
            EXPECT_EQ(entry.second.find("private"), std::string::npos) << entry.first;
        if (c.refused) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(link, U(c.refused));
            EXPECT_TRUE(log.Contains("Could not copy " + book + "/" + c.refused)) << log.All();
            EXPECT_TRUE(log.Contains("leads outside " + book)) << log.All();
            EXPECT_FALSE(FileExists(outside + "/later.txt"));
        } else {
            EXPECT_TRUE(ok) << log.All();
            EXPECT_EQ(link, "");
            // Every entry under its exact name; a link as what it leads to.
            for (const auto& entry : DescribeTree(book)) {
                std::string copied = target + "/" + entry.first;
                if (entry.second.rfind("l ", 0) != 0)
                    EXPECT_EQ(tree[entry.first], entry.second) << entry.first;
                else if (wxDirExists(U(copied)))
                    EXPECT_EQ(TreeText(DescribeTree(copied)),
                              TreeText(DescribeTree(book + "/" + entry.first)));
                else
                    EXPECT_EQ(ReadFile(copied), ReadFile(book + "/" + entry.first)) << entry.first;
            }
        }
    }
}

// An app's copy of a book (TWCopyBook) leaves out what only the desktop
// reads, by path: where a kept path reaches those files, it holds them, so
// every kept path of the book reads in the copy as in the book.  A link
// that leads to nothing is left out too (no package can hold it).  The
// check of a book that is added judges it as this copy does.
TEST(CopyBook, WhatOnlyTheDesktopReadsIsNeverCopiedAndEveryKeptPathReadsTheSame)
{
    const std::set<std::string> desktopOnly = {"ebook",   "offline",        "pdf",
                                               "history", "content/vector", "WebSearch"};
    struct Case {
        const char* what;
        std::function<void(const std::string& book, const std::string& outside)> make;
        // What stands at some paths of the copy: "d" a folder, "f" a file,
        // "l <target>" a link, "-" nothing.
        std::map<std::string, std::string> kinds;
        // The link that fails the plain copy of the book, which keeps every
        // path; null when it succeeds.
        const char* plainRefuses = nullptr;
    };
    const auto link = [](const char* target, const std::string& at) {
        ASSERT_EQ(symlink(target, at.c_str()), 0) << at;
    };
    const std::vector<Case> cases = {
        {"a kept folder that links to a dropped one",
         [&](const std::string& book, const std::string&) {
             MakeFolders(book + "/pdf");
             WriteFile(book + "/pdf/book.pdf", "%PDF");
             link("pdf", book + "/print");
         },
         {{"print", "d"}, {"pdf", "-"}}},
        {"two kept links to a dropped folder: the first is its copy",
         [&](const std::string& book, const std::string&) {
             MakeFolders(book + "/pdf/parts");
             WriteFile(book + "/pdf/parts/1.pdf", "%PDF 1");
             link("pdf", book + "/print");
             link("pdf", book + "/print2");
         },
         {{"print", "d"}, {"print2", "l print"}, {"pdf", "-"}}},
        {"a link deep in the book into a dropped folder",
         [&](const std::string& book, const std::string&) {
             MakeFolders(book + "/ebook/notes");
             WriteFile(book + "/ebook/notes/n.txt", "note");
             link("../../ebook/notes", book + "/content/medium/notes");
         },
         {{"content/medium/notes", "d"}, {"ebook", "-"}}},
        {"a kept folder that links to content keeps its vector folder",
         [&](const std::string& book, const std::string&) {
             MakeFolders(book + "/content/vector");
             WriteFile(book + "/content/vector/v.svg", "<svg/>");
             link("content", book + "/pages");
         },
         {{"content/vector", "-"}, {"pages", "d"}, {"pages/vector", "d"}, {"pages/medium", "l ../content/medium"}}},
        {"content a link: the dropped path is content/vector, not its target's",
         [&](const std::string& book, const std::string&) {
             ASSERT_EQ(rename((book + "/content").c_str(), (book + "/real").c_str()), 0);
             MakeFolders(book + "/real/vector");
             WriteFile(book + "/real/vector/v.svg", "<svg/>");
             link("real", book + "/content");
         },
         {{"content", "d"}, {"content/vector", "-"}, {"real", "d"}, {"real/vector", "d"}}},
        {"dropped names that are a file and a link",
         [&](const std::string& book, const std::string&) {
             WriteFile(book + "/history", "a file");
             link("content", book + "/WebSearch");
         },
         {{"history", "-"}, {"WebSearch", "-"}, {"content", "d"}}},
        {"a link out of the book inside a dropped folder is never copied",
         [&](const std::string& book, const std::string& outside) {
             MakeFolders(book + "/offline");
             link(outside.c_str(), book + "/offline/out");
         },
         {{"offline", "-"}}, "offline/out"},
        {"a link that leads to nothing is left out",
         [&](const std::string& book, const std::string&) { link("nowhere", book + "/content/gone"); },
         {{"content/gone", "-"}}},
        {"a kept link to a file in a dropped folder holds the file",
         [&](const std::string& book, const std::string&) {
             MakeFolders(book + "/pdf");
             WriteFile(book + "/pdf/book.pdf", "%PDF");
             link("pdf/book.pdf", book + "/print.pdf");
         },
         {{"print.pdf", "f"}, {"pdf", "-"}}},
        {"links to a file copied already: links to its copy",
         [&](const std::string& book, const std::string&) {
             WriteFile(book + "/content/big.bin", std::string(1000, 'b'));
             link("big.bin", book + "/content/l1");
             link("../content/big.bin", book + "/content/l2");
             MakeFolders(book + "/more");
             link("../content/big.bin", book + "/more/l3");
         },
         {{"content/big.bin", "f"}, {"content/l1", "l big.bin"}, {"content/l2", "l big.bin"},
          {"more/l3", "l ../content/big.bin"}}},
        {"another hard link of a file: the first name met holds the file",
         [&](const std::string& book, const std::string&) {
             ASSERT_EQ(::link((book + "/content/medium/page1.jpg").c_str(), (book + "/content/cover.jpg").c_str()), 0);
         },
         {{"content/cover.jpg", "f"}, {"content/medium/page1.jpg", "l ../cover.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = MakeTempDir("copy-book");
        const std::string outside = work + "/outside";
        MakeFolders(outside);
        WriteFile(outside + "/secret.txt", "private");
        const std::string book = MakeBook(work, "<bookinfo title='Kept'/>");
        c.make(book, outside);
        if (HasFatalFailure())
            return;

        TWEBookLoader loader;
        EXPECT_TRUE(loader.Load(U(book))) << loader.problem;
        LogCapture log;
        const std::string target = work + "/target";
        wxString outsideLink = "stale";
        TWBookReach reach;
        ASSERT_TRUE(TWCopyBook(U(book), U(target), &outsideLink, &reach)) << log.All();
        EXPECT_EQ(outsideLink, "");
        const auto tree = DescribeTree(target);
        for (const auto& [path, kind] : c.kinds) {
            const auto found = tree.find(path);
            const std::string is = found == tree.end() ? "-" : found->second.substr(0, kind.size());
            EXPECT_EQ(is, kind) << path << "\n" << TreeText(tree);
        }
        for (const auto& [path, what] : tree)
            EXPECT_TRUE(what.rfind("l ", 0) != 0 || wxFileName::Exists(U(target + "/" + path)))
                << path << " leads to nothing";
        EXPECT_EQ(TreeText(FilesByPath(target)), TreeText(FilesByPath(book, desktopOnly)));
        // What was copied is what the check measured.
        EXPECT_EQ(reach.files, loader.reach.files);
        EXPECT_EQ(reach.pathFiles, loader.reach.pathFiles);
        EXPECT_EQ(reach.pathBytes, loader.reach.pathBytes);

        // Only an app's copy drops anything: the plain copy keeps every
        // path of the book, what only the desktop reads included.
        const std::string plain = work + "/plain";
        wxString refused = "stale";
        EXPECT_EQ(wxCopyDir(U(book), U(plain), &refused), c.plainRefuses == nullptr) << log.All();
        EXPECT_EQ(refused, c.plainRefuses ? U(c.plainRefuses) : wxString());
        if (!c.plainRefuses)
            EXPECT_EQ(TreeText(FilesByPath(plain)), TreeText(FilesByPath(book)));
    }
}

// What an app's copy of a book holds, and what a package that holds no
// links (an Android one: its build tool stores a folder's files once for
// each path that reaches it) would hold: counted once per folder, in time
// linear in the book's folders, however many paths reach them; the same
// whether the copy is made or only walked.
TEST(CopyBook, APackageWithoutLinksIsCountedOncePerPathThatReachesAFolder)
{
    const auto files = [](const std::string& folder, const std::vector<std::string>& contents) {
        MakeFolders(folder);
        for (size_t i = 0; i < contents.size(); ++i)
            WriteFile(folder + "/f" + std::to_string(i), contents[i]);
    };
    const auto link = [](const std::string& target, const std::string& at) {
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    };
    const auto levels = [&](int count) {
        return [&, count](const std::string& book) {
            for (int n = 1; n <= count; ++n) {
                const std::string folder = book + "/levels/l" + std::to_string(n);
                files(folder, {"p"});
                if (n < count) {
                    link("../l" + std::to_string(n + 1), folder + "/a");
                    link("../l" + std::to_string(n + 1), folder + "/b");
                }
            }
        };
    };
    constexpr uint64_t kMost = UINT64_MAX;
    struct Case {
        const char* what;
        std::function<void(const std::string& book)> make;
        uint64_t files, bytes, pathFiles, pathBytes;
        const char* mostReached; // null: not looked at
        uint64_t ways;
        bool outgrows;
        bool mostIsFile = false;
    };
    // count names for one file: the first, then links (or hard links) to it.
    const auto names = [](const std::string& file, const std::string& folder, int count, bool hard,
                          const std::string& target) {
        MakeFolders(folder);
        for (int n = 1; n < count; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "/l%03d", n);
            const std::string at = folder + name;
            ASSERT_EQ(hard ? ::link(file.c_str(), at.c_str()) : symlink(target.c_str(), at.c_str()), 0)
                << at;
        }
    };
    const std::vector<Case> cases = {
        {"a book without links",
         [&](const std::string& book) {
             files(book + "/a", {"1", "22"});
             files(book + "/b", {"333"});
         },
         3, 6, 3, 6, "", 1, false},
        {"one folder linked once",
         [&](const std::string& book) {
             files(book + "/content/large", {"aaaa", "bbbb"});
             files(book + "/data", {"x"});
             link("large", book + "/content/medium");
         },
         3, 9, 5, 17, "content/large", 2, false},
        {"one folder under three names",
         [&](const std::string& book) {
             files(book + "/content/large", {"aaaa", "bbbb", "cccc"});
             files(book + "/data", {"x"});
             link("large", book + "/content/medium");
             link("large", book + "/content/small");
         },
         4, 13, 10, 37, "content/large", 3, true},
        {"three times the bytes, not the files",
         [&](const std::string& book) {
             files(book + "/big", {std::string(1000, 'b')});
             files(book + "/pages", std::vector<std::string>(10, "p"));
             link("big", book + "/a");
             link("big", book + "/c");
         },
         11, 1010, 13, 3010, "big", 3, true},
        {"three times the files, not the bytes",
         [&](const std::string& book) {
             files(book + "/empties", std::vector<std::string>(10, ""));
             files(book + "/big", {std::string(1000, 'b')});
             link("empties", book + "/x");
             link("empties", book + "/y");
         },
         11, 1000, 31, 1000, "empties", 3, true},
        {"a link back into a folder on the way is not followed",
         [&](const std::string& book) {
             files(book + "/a/b", {"f"});
             link("../..", book + "/a/b/loop");
         },
         1, 1, 1, 1, "", 1, false},
        {"what only the desktop reads is held only where a kept path reaches it",
         [&](const std::string& book) {
             files(book + "/pdf", {"1", "2", "3", "4", "5"});
             files(book + "/ebook", {"never"});
             files(book + "/data", {"x"});
             link("pdf", book + "/print");
         },
         6, 6, 6, 6, "", 1, false},
        {"a link that leads to nothing holds nothing",
         [&](const std::string& book) {
             files(book + "/data", {"x"});
             link("nowhere", book + "/gone");
         },
         1, 1, 1, 1, "", 1, false},
        // Level n is reached from the levels folder and twice from level
        // n - 1: by 2^n - 1 paths.
        {"30 levels whose folders each link twice to the next", levels(30), 30, 30,
         (uint64_t(1) << 31) - 32, (uint64_t(1) << 31) - 32, "levels/l30", (uint64_t(1) << 30) - 1,
         true},
        {"70 levels: the sums stop at the largest value", levels(70), 70, 70, kMost, kMost, nullptr,
         kMost, true},
        // The book holds a file once, however many names reach it: 60
        // links to one large page make the package 60 times that page.
        {"60 links to a file ten times the rest of the book",
         [&](const std::string& book) {
             files(book + "/data", {std::string(100, 'x')});
             MakeFolders(book + "/content");
             WriteFile(book + "/content/big.bin", std::string(1000, 'b'));
             names(book + "/content/big.bin", book + "/content/many", 61, false, "../big.bin");
         },
         2, 1100, 62, 100 + 61 * 1000, "content/big.bin", 61, true, true},
        {"100 hard links to one file",
         [&](const std::string& book) {
             files(book + "/data", {std::string(100, 'x')});
             MakeFolders(book + "/pages");
             WriteFile(book + "/pages/big.bin", std::string(1000, 'b'));
             names(book + "/pages/big.bin", book + "/pages", 100, true, "");
         },
         2, 1100, 101, 100 + 100 * 1000, "pages/big.bin", 100, true, true},
        {"a link and a hard link to two pages: exactly twice the book",
         [&](const std::string& book) {
             files(book + "/pages", {"1234", "5678"});
             link("pages/f0", book + "/cover");
             ASSERT_EQ(::link((book + "/pages/f1").c_str(), (book + "/pages/again").c_str()), 0);
         },
         2, 8, 4, 16, "pages/f0", 2, false, true},
        {"a file linked again in a folder that links reach twice",
         [&](const std::string& book) {
             files(book + "/big", {std::string(1000, 'b')});
             link("f0", book + "/big/again");
             link("big", book + "/a");
         },
         1, 1000, 4, 4000, "big/f0", 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = MakeTempDir("reach");
        // A name with a field of the text in it: the text is filled once.
        const std::string book = work + "/book {files}";
        MakeFolders(book);
        c.make(book);
        if (HasFatalFailure())
            return;

        TWBookReach reach;
        wxString outsideLink = "stale";
        ASSERT_TRUE(TWMeasureBook(U(book), reach, &outsideLink));
        EXPECT_EQ(outsideLink, "");
        EXPECT_EQ(reach.files, c.files);
        EXPECT_EQ(reach.bytes, c.bytes);
        EXPECT_EQ(reach.pathFiles, c.pathFiles);
        EXPECT_EQ(reach.pathBytes, c.pathBytes);
        if (c.mostReached)
            EXPECT_EQ(reach.mostReached, U(c.mostReached));
        EXPECT_EQ(reach.ways, c.ways);
        EXPECT_EQ(reach.Outgrows(), c.outgrows);
        EXPECT_EQ(reach.mostReachedIsFile, c.mostIsFile);

        // The copy holds each folder once, and measures itself alike.
        TWBookReach copied;
        LogCapture log;
        ASSERT_TRUE(TWCopyBook(U(book), U(work + "/copy"), nullptr, &copied)) << log.All();
        EXPECT_EQ(copied.files, reach.files);
        EXPECT_EQ(copied.pathFiles, reach.pathFiles);
        EXPECT_EQ(copied.pathBytes, reach.pathBytes);
        EXPECT_EQ(copied.mostReached, reach.mostReached);
        EXPECT_EQ(copied.ways, reach.ways);
        EXPECT_EQ(copied.mostReachedIsFile, reach.mostReachedIsFile);
        // Each file once, as each folder: the copy's size is the book's.
        size_t regular = 0;
        uint64_t bytes = 0;
        for (const auto& entry : DescribeTree(work + "/copy")) {
            struct stat info;
            if (entry.second.rfind("f ", 0) != 0 || lstat((work + "/copy/" + entry.first).c_str(), &info) != 0)
                continue;
            ++regular;
            bytes += static_cast<uint64_t>(info.st_size);
        }
        EXPECT_EQ(regular, c.files);
        EXPECT_EQ(bytes, c.bytes);
        if (c.pathFiles < 1000)
            EXPECT_EQ(TreeText(FilesByPath(work + "/copy")),
                      TreeText(FilesByPath(book, {"pdf", "ebook"})));

        const wxString text = TWBookOutgrowsText(
            "{book}|{folder}|{paths}|{files}|{size}|{bookFiles}|{bookSize}|{other}", U(book), reach);
        if (c.ways == kMost)
            EXPECT_NE(text.Find("|more than 18446744073709551614|"), wxNOT_FOUND) << text;
        if (std::string(c.what) == "one folder under three names")
            EXPECT_EQ(text, U(book + "|content/large|3|10|37 bytes|4|13 bytes|{other}"));
        if (std::string(c.what) == "three times the bytes, not the files")
            EXPECT_EQ(text, U(book + "|big|3|13|3.0 KB|11|1.0 KB|{other}"));
        if (std::string(c.what) == "60 links to a file ten times the rest of the book")
            EXPECT_EQ(TWBookOutgrowsText("{file}|{paths}|{size}|{bookSize}", U(book), reach),
                      "content/big.bin|61|61.1 KB|1.1 KB");
    }
}

// A book's folders form a graph once links lead between them: 30 levels
// whose folders each link twice to the next reach the last one by 2^30
// paths.  The check and the copy take each folder once, whatever the path
// (neither could finish within the test's time-out otherwise), and the
// link rule holds at the bottom of the graph as at the top.
TEST(CopyBook, AStopEndsTheWalkOfABookBetweenTwoEntries)
{
    // The measure and the copy of a book run on the export's thread; once
    // it is asked to stop, neither goes on to the book's next entry.
    const std::string parent = MakeTempDir("stopped");
    const std::string book = MakeBook(parent, "<bookinfo title=\"Stopped\"/>");
    for (int i = 0; i < 20; ++i)
        MakeFolders(book + "/content/level" + std::to_string(i) + "/pages");
    const std::string target = parent + "/copy";

    class Walk : public wxThread
    {
    public:
        Walk(const std::string& book, const std::string& target)
            : wxThread(wxTHREAD_JOINABLE), book(book), target(target)
        {
        }
        bool stopped = false;
        bool measured = true;
        bool copied = true;

    protected:
        ExitCode Entry() override
        {
            for (int i = 0; i < 2000 && !TestDestroy(); ++i)
                wxMilliSleep(5);
            stopped = TestDestroy();
            TWBookReach reach;
            measured = TWMeasureBook(U(book), reach);
            copied = TWCopyBook(U(book), U(target));
            return nullptr;
        }

    private:
        const std::string book;
        const std::string target;
    };
    tw::test::LogCapture log;
    Walk walk(book, target);
    ASSERT_EQ(walk.Run(), wxTHREAD_NO_ERROR);
    walk.Delete();
    ASSERT_TRUE(walk.stopped) << "the thread was not asked to stop";
    EXPECT_FALSE(walk.measured) << "the measure walked the whole book";
    EXPECT_FALSE(walk.copied) << "the copy ran to its end";
    EXPECT_EQ(DescribeTree(target), (std::map<std::string, std::string>{})) << "the copy went on";
    EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << log.All();
}

TEST(CopyDir, AFolderThatLinksReachAgainIsJudgedAndCopiedOnce)
{
    constexpr int kLevels = 30;
    const auto level = [](int n) {
        char name[8];
        std::snprintf(name, sizeof name, "l%02d", n);
        return std::string(name);
    };
    struct Case {
        const char* what;
        bool linkOut; // the last level holds a link out of the book
    };
    const std::vector<Case> cases = {
        {"every level linked twice from the one above", false},
        {"the same with a link out of the book at the last level", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = MakeTempDir("copy");
        const std::string book = MakeBook(work, "<bookinfo title='Graph'/>");
        for (int n = 1; n <= kLevels; ++n) {
            const std::string folder = book + "/levels/" + level(n);
            MakeFolders(folder);
            WriteFile(folder + "/page.txt", level(n));
            if (n < kLevels) {
                symlink(("../" + level(n + 1)).c_str(), (folder + "/a").c_str());
                symlink(("../" + level(n + 1)).c_str(), (folder + "/b").c_str());
            }
        }
        if (c.linkOut)
            symlink(work.c_str(), (book + "/levels/" + level(kLevels) + "/out").c_str());
        // Named where it stands, not by one of the 2^29 paths that reach it.
        const std::string reached = "levels/" + level(kLevels);

        TWEBookLoader loader;
        LogCapture log;
        EXPECT_EQ(loader.Load(U(book)), !c.linkOut) << loader.problem;
        if (c.linkOut)
            EXPECT_EQ(loader.problem, TWBookOutsideLinkText(U(book), U(reached + "/out")));
        else
            EXPECT_EQ(loader.title, "Graph");

        const std::string target = work + "/target";
        wxString outsideLink;
        EXPECT_EQ(wxCopyDir(U(book), U(target), &outsideLink), !c.linkOut) << log.All();
        EXPECT_EQ(outsideLink, c.linkOut ? U(reached + "/out") : wxString());
        if (c.linkOut)
            continue;
        // Each level's page is copied once; every other place that reached
        // a level holds a link to that copy, so every path reads as in the
        // book.
        size_t pages = 0;
        for (const auto& entry : DescribeTree(target))
            if (entry.first.size() > 9 && entry.first.rfind("/page.txt") == entry.first.size() - 9) {
                EXPECT_EQ(entry.second.rfind("f ", 0), 0u) << entry.first;
                ++pages;
            }
        EXPECT_EQ(pages, size_t(kLevels));
        EXPECT_EQ(ReadFile(target + "/levels/l01/b/a/b/page.txt"), "l04");
        EXPECT_EQ(ReadFile(target + "/levels/l07/page.txt"), "l07");
        EXPECT_EQ(ReadFile(target + "/levels/l29/b/page.txt"), "l30");
    }
}

// A listing that fails part way (here every read of a folder's entries
// fails, as a failing disk makes it) is a failure, never the end of the
// folder: a book walked from it would count as empty, and be judged sound.
// The failure lasts for good, so it runs in a process of its own, this
// program started again with only the test below; TW_LISTING_FAILS names
// the book.
TEST(BookListingFailsChild, TheListingTheCheckAndTheCopyFail)
{
    const char* book = getenv("TW_LISTING_FAILS");
    if (!book)
        GTEST_SKIP() << "runs only as the child of AListingThatFailsIsAFailure";
    std::string why;
    ASSERT_TRUE(RefuseSystemCall(__NR_getdents64, EIO, why)) << why;
    std::vector<std::string> names;
    EXPECT_FALSE(TWSortedNames(book, names));
    EXPECT_EQ(errno, EIO);
    TWEBookLoader loader;
    EXPECT_FALSE(loader.Load(U(book)));
    EXPECT_EQ(loader.problem, "The eBook " + U(book) + " cannot be read whole: the folder " + U(book) +
                                  " cannot be read.");
    LogCapture log;
    EXPECT_FALSE(wxCopyDir(U(book), U(std::string(book) + "-copy")));
    EXPECT_TRUE(log.HasLine("Can not read directory " + std::string(book) + "/")) << log.All();
}

TEST(CopyDir, AListingThatFailsIsAFailure)
{
    const std::string book = MakeBook(MakeTempDir("books"), "<bookinfo title='Listed'/>");
    std::string output;
    EXPECT_EQ(RunThisProgram("BookListingFailsChild.*", "TW_LISTING_FAILS=" + book, output), 0)
        << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
