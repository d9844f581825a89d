#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TWAtomicSave.h"
#include "TWKeepAside.h"
#include "TWXmlFile.h"
#include "TestSupport.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

using namespace tw::test;

TEST(AtomicSave, ReplacesWholeFileAndKeepsItsMode)
{
    std::string dir = MakeTempDir();
    std::string path = dir + "/a.txt";
    ASSERT_TRUE(WriteFile(path, "old contents that are longer"));
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(wxSaveFileAtomically(wxString::FromUTF8(path), std::string("new")));
    EXPECT_EQ(ReadFile(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicSave, FailureLeavesOldFileAndNoTemporary)
{
    std::string dir = MakeTempDir();
    // A folder that is not writable: the temporary file cannot be made.
    std::string sub = dir + "/ro";
    ::mkdir(sub.c_str(), 0700);
    ASSERT_TRUE(WriteFile(sub + "/f", "keep"));
    ::chmod(sub.c_str(), 0500);
    bool rootCanWrite = ::access(sub.c_str(), W_OK) == 0;
    if (!rootCanWrite) {
        wxLogNull quiet;
        EXPECT_FALSE(wxSaveFileAtomically(wxString::FromUTF8(sub + "/f"), std::string("lost")));
        EXPECT_EQ(ReadFile(sub + "/f"), "keep");
    }
    ::chmod(sub.c_str(), 0700);
    // A target inside a missing folder fails too.
    wxLogNull quiet;
    EXPECT_FALSE(wxSaveFileAtomically(wxString::FromUTF8(dir + "/missing/f"), std::string("x")));
    EXPECT_FALSE(FileExists(dir + "/missing"));
}

TEST(AtomicSave, XmlDocumentWithTwoSpaceIndent)
{
    std::string dir = MakeTempDir();
    wxXmlDocument doc;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "root");
    root->AddAttribute("a", "1");
    root->AddChild(new wxXmlNode(wxXML_ELEMENT_NODE, "child"));
    doc.SetRoot(root);
    ASSERT_TRUE(wxSaveXmlAtomically(doc, wxString::FromUTF8(dir + "/d.xml")));
    std::string text = ReadFile(dir + "/d.xml");
    EXPECT_NE(text.find("<root a=\"1\">\n  <child/>\n</root>"), std::string::npos) << text;
}

TEST(AtomicCopy, ReplacesTheNameAndNeverWritesThroughALink)
{
    // What stands at the target's name beforehand, in a tree that came from
    // somebody else's archive.
    const struct
    {
        const char* what;
        const char* link; // the target name is a link to this (relative), or a file when null
        const char* temporaryLink; // a link at the name an older copy used for its temporary file
    } rows[] = {
        {"nothing", nullptr, nullptr},
        {"a link to another file of the tree", "other.txt", nullptr},
        {"a link to a file that does not exist yet, outside", "../outside/made.txt", nullptr},
        {"a link beside it where a temporary file would go", nullptr, "../outside/made.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = MakeTempDir("copy");
        const std::string tree = dir + "/tree";
        ::mkdir(tree.c_str(), 0755);
        ::mkdir((dir + "/outside").c_str(), 0755);
        ASSERT_TRUE(WriteFile(dir + "/profile", "the profile"));
        ::chmod((dir + "/profile").c_str(), 0640);
        ASSERT_TRUE(WriteFile(tree + "/other.txt", "other"));
        const std::string target = tree + "/embedded";
        if (row.link)
            ASSERT_EQ(::symlink(row.link, target.c_str()), 0);
        if (row.temporaryLink)
            ASSERT_EQ(::symlink(row.temporaryLink, (target + ".part").c_str()), 0);

        ASSERT_TRUE(wxCopyFileAtomically(wxString::FromUTF8(dir + "/profile"),
                                         wxString::FromUTF8(target)));
        struct stat info;
        ASSERT_EQ(::lstat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_EQ(ReadFile(target), "the profile");
        EXPECT_EQ(ReadFile(tree + "/other.txt"), "other");
        EXPECT_FALSE(FileExists(dir + "/outside/made.txt"));
    }
    wxLogNull quiet;
    const std::string dir = MakeTempDir("copy");
    EXPECT_FALSE(wxCopyFileAtomically(wxString::FromUTF8(dir + "/missing"),
                                      wxString::FromUTF8(dir + "/target")));
    EXPECT_FALSE(FileExists(dir + "/target"));
}

namespace {

// What stands at a name: its kind, inode and (for a link) where it leads.
struct Entry
{
    mode_t kind = 0;
    ino_t inode = 0;
    std::string leadsTo;

    static Entry At(const std::string& path)
    {
        Entry entry;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            return entry;
        entry.kind = info.st_mode & S_IFMT;
        entry.inode = info.st_ino;
        if (S_ISLNK(info.st_mode))
            entry.leadsTo = std::filesystem::read_symlink(path).string();
        return entry;
    }
    bool operator==(const Entry& other) const
    {
        return kind == other.kind && inode == other.inode && leadsTo == other.leadsTo;
    }
};

// A character device node like /dev/null's (1, 3) at path; false where the
// system does not let this user make one.
bool MakeNullDevice(const std::string& path)
{
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// The names in dir other than those given.
std::vector<std::string> OtherNames(const std::string& dir, const std::vector<std::string>& known)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            names.push_back(name);
    }
    return names;
}

} // namespace

// A save replaces a regular file, through the user's link or not, and
// makes one where nothing stands.  Where the name, or its link, leads to
// anything else, the rename would put a file in its place (as root, a link
// to /dev/null would replace the system's /dev/null): the save fails, says
// why, and leaves the entry as it was.
TEST(AtomicSave, ReplacesOnlyARegularFileThroughALinkOrNot)
{
    struct Row
    {
        const char* what;
        // Makes what stands at dir/f (and where it leads); false when this
        // system cannot make it.
        std::function<bool(const std::string& dir)> make;
        const char* refusal; // nullptr: saved
    };
    int socketFd = -1;
    const std::vector<Row> rows = {
        {"nothing", [](const std::string&) { return true; }, nullptr},
        {"a file", [](const std::string& dir) { return WriteFile(dir + "/f", "old"); }, nullptr},
        {"a link to a file",
         [](const std::string& dir) {
             return WriteFile(dir + "/real", "old") && ::symlink("real", (dir + "/f").c_str()) == 0;
         },
         nullptr},
        // As every atomic save: the other name keeps the old file.
        {"a hard link",
         [](const std::string& dir) {
             return WriteFile(dir + "/real", "old") && ::link((dir + "/real").c_str(), (dir + "/f").c_str()) == 0;
         },
         nullptr},
        {"a link to a character device (a log silenced with /dev/null)",
         [](const std::string& dir) {
             return MakeNullDevice(dir + "/null") && ::symlink("null", (dir + "/f").c_str()) == 0;
         },
         "it is a symbolic link to a device"},
        {"a character device",
         [](const std::string& dir) { return MakeNullDevice(dir + "/f"); }, "it is a device"},
        {"a link to a FIFO",
         [](const std::string& dir) {
             return ::mkfifo((dir + "/fifo").c_str(), 0600) == 0 &&
                    ::symlink("fifo", (dir + "/f").c_str()) == 0;
         },
         "it is a symbolic link to a FIFO"},
        {"a FIFO", [](const std::string& dir) { return ::mkfifo((dir + "/f").c_str(), 0600) == 0; },
         "it is a FIFO"},
        {"a folder", [](const std::string& dir) { return ::mkdir((dir + "/f").c_str(), 0700) == 0; },
         "Is a directory"},
        {"a link to a folder",
         [](const std::string& dir) {
             return ::mkdir((dir + "/folder").c_str(), 0700) == 0 &&
                    ::symlink("folder", (dir + "/f").c_str()) == 0;
         },
         "it is a symbolic link to a folder"},
        {"a link to a socket",
         [&](const std::string& dir) {
             socketFd = BoundSocket(dir + "/socket");
             return socketFd >= 0 && ::symlink("socket", (dir + "/f").c_str()) == 0;
         },
         "it is a symbolic link to a socket"},
        {"a link into a folder that is not mounted",
         [](const std::string& dir) { return ::symlink("sync/f", (dir + "/f").c_str()) == 0; },
         "it is a symbolic link that leads nowhere"},
        {"a loop of links",
         [](const std::string& dir) {
             return ::symlink("g", (dir + "/f").c_str()) == 0 && ::symlink("f", (dir + "/g").c_str()) == 0;
         },
         "it is a loop of symbolic links"},
    };
    std::string notMade;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = MakeTempDir("save");
        const std::string path = dir + "/f";
        if (!row.make(dir)) {
            // mknod needs a privilege that not every test run has.
            notMade += std::string(row.what) + ". ";
            continue;
        }
        std::vector<std::string> names = {"f"};
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        const Entry before = Entry::At(path);
        const Entry real = Entry::At(dir + "/real");
        LogCapture log;
        const bool saved = wxSaveFileAtomically(wxString::FromUTF8(path), std::string("new"));
        if (socketFd >= 0)
            ::close(socketFd);
        socketFd = -1;
        EXPECT_TRUE(OtherNames(dir, names).empty()) << OtherNames(dir, names).front();
        if (!row.refusal) {
            EXPECT_TRUE(saved) << log.All();
            EXPECT_EQ(ReadFile(path), "new");
            if (!before.leadsTo.empty())
                EXPECT_EQ(Entry::At(path), before) << "the link stays";
            if (real.kind != 0 && before.leadsTo.empty())
                EXPECT_EQ(ReadFile(dir + "/real"), "old") << "the other hard link";
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(log.Contains("Cannot save " + path + ": " + row.refusal)) << log.All();
        EXPECT_EQ(Entry::At(path), before) << "the entry was replaced";
        for (const char* target : {"null", "fifo", "folder", "socket", "sync"}) {
            const Entry was = Entry::At(dir + "/" + target);
            if (was.kind != 0)
                EXPECT_NE(was.kind, mode_t(S_IFREG)) << target << " became a file";
        }
        EXPECT_FALSE(std::filesystem::exists(dir + "/sync"));
    }
    if (!notMade.empty())
        GTEST_SKIP() << "every other row ran; cannot be made here: " << notMade;
}

// A damaged file is kept aside by a rename, whatever its size: a regular
// file at its name, or the file the user's link leads to, in its own
// folder (an empty file takes its place, so that the link leads to a file
// the next save replaces).  What is no damaged file (a FIFO, a device, a
// link that leads nowhere or into a loop) is left as it is.
TEST(KeepAside, RenamesTheFileWhateverItsSizeAndLeavesWhatIsNoFile)
{
    struct Row
    {
        const char* what;
        std::function<bool(const std::string& dir)> make; // what stands at dir/app.xml
        bool kept;
    };
    const long long huge = 2LL << 30; // a copy of it would take many seconds
    const std::vector<Row> rows = {
        {"a file", [&](const std::string& dir) { return MakeSparseFile(dir + "/app.xml", huge); }, true},
        {"a link to a file in a synced folder",
         [&](const std::string& dir) {
             return ::mkdir((dir + "/sync").c_str(), 0700) == 0 &&
                    MakeSparseFile(dir + "/sync/list.xml", huge) &&
                    ::symlink("sync/list.xml", (dir + "/app.xml").c_str()) == 0;
         },
         true},
        {"a link into a folder that is not mounted",
         [](const std::string& dir) { return ::symlink("sync/list.xml", (dir + "/app.xml").c_str()) == 0; },
         false},
        {"a loop of links",
         [](const std::string& dir) { return ::symlink("app.xml", (dir + "/app.xml").c_str()) == 0; }, false},
        {"a FIFO", [](const std::string& dir) { return ::mkfifo((dir + "/app.xml").c_str(), 0600) == 0; },
         false},
        {"a link to a character device",
         [](const std::string& dir) {
             return MakeNullDevice(dir + "/null") && ::symlink("null", (dir + "/app.xml").c_str()) == 0;
         },
         false},
    };
    std::string notMade;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = MakeTempDir("aside");
        const std::string path = dir + "/app.xml";
        if (!row.make(dir)) {
            notMade += std::string(row.what) + ". ";
            continue;
        }
        const Entry before = Entry::At(path);
        struct stat reached {};
        const bool regular = ::stat(path.c_str(), &reached) == 0 && S_ISREG(reached.st_mode);
        const std::string aside = dir + "/app.xml.bad-1";
        wxString kept = wxString::FromUTF8(aside);
        LogCapture log;
        EXPECT_EQ(wxKeepAside(wxString::FromUTF8(path), kept), row.kept) << log.All();
        if (!row.kept) {
            EXPECT_EQ(Entry::At(path), before) << "the entry was moved";
            EXPECT_EQ(kept, wxString::FromUTF8(aside));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(aside)));
            continue;
        }
        ASSERT_TRUE(regular);
        // The very file, renamed: no copy was made.
        struct stat moved;
        ASSERT_EQ(::lstat(kept.utf8_string().c_str(), &moved), 0) << kept;
        EXPECT_EQ(moved.st_ino, reached.st_ino);
        EXPECT_EQ(moved.st_size, huge);
        if (before.leadsTo.empty()) {
            EXPECT_EQ(kept, wxString::FromUTF8(aside));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        } else {
            EXPECT_TRUE(kept.StartsWith(wxString::FromUTF8(dir + "/sync/list.xml.bad-"))) << kept;
            EXPECT_EQ(Entry::At(path), before) << "the link stays";
            EXPECT_EQ(ReadFile(dir + "/sync/list.xml"), "");
            EXPECT_TRUE(wxSaveFileAtomically(wxString::FromUTF8(path), std::string("new list")));
            EXPECT_EQ(ReadFile(dir + "/sync/list.xml"), "new list");
            EXPECT_EQ(Entry::At(path), before);
        }
    }
    if (!notMade.empty())
        GTEST_SKIP() << "every other row ran; cannot be made here: " << notMade;
}

TEST(AtomicSave, StaleTemporariesOfTheSameFileAreRemovedAtItsNextSave)
{
    // Left by a save that was killed between writing and renaming: full-size
    // hidden files beside the target.  Only the helper's own names for this
    // file go, and only once no save can still be writing them.
    struct Case {
        const char* name;
        bool old;    // last written an hour ago
        bool folder; // a folder of that name, not a file
        bool removed;
    };
    const std::vector<Case> cases = {
        {".app.xml.Ab12Cd", true, false, true},
        {".app.xml.zZ9yY8", true, false, true},
        {".app.xml.Qq1Qq1", false, false, false}, // may be a save in progress
        {".app.xml.Ab12C", true, false, false},   // not the helper's pattern
        {".app.xml.Ab12C-", true, false, false},
        {".app.xml.Ab12Cd7", true, false, false},
        {"app.xml.Ab12Cd", true, false, false},
        {".other.xml.Ab12Cd", true, false, false}, // another file's
        {".app.xml.Fo1der", true, true, false},
    };
    const std::string dir = MakeTempDir("stale");
    const std::string target = dir + "/app.xml";
    ASSERT_TRUE(WriteFile(target, "old list"));
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.folder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << c.name;
        else
            ASSERT_TRUE(WriteFile(path, std::string(4096, 'x'))) << c.name;
        if (c.old) {
            struct timeval hourAgo[2];
            ::gettimeofday(&hourAgo[0], nullptr);
            hourAgo[0].tv_sec -= 3600;
            hourAgo[1] = hourAgo[0];
            ASSERT_EQ(::utimes(path.c_str(), hourAgo), 0) << c.name;
        }
    }
    ASSERT_TRUE(wxSaveFileAtomically(wxString::FromUTF8(target), std::string("new list")));
    EXPECT_EQ(ReadFile(target), "new list");
    for (const Case& c : cases) {
        struct stat st;
        EXPECT_EQ(::lstat((dir + "/" + c.name).c_str(), &st) != 0, c.removed) << c.name;
    }
}

TEST(FolderProbe, TellsWhetherFilesCanBeWrittenAndLeavesNothing)
{
    const std::string writable = MakeTempDir("writable");
    const LockedFolder locked(MakeTempDir("locked"));
    ASSERT_TRUE(locked.Locked()) << "cannot make a folder read-only here";
    const std::string file = writable + "/plain-file";
    ASSERT_TRUE(WriteFile(file, "x"));
    const struct
    {
        std::string folder;
        bool writable;
    } rows[] = {
        {writable, true},
        {locked.path, false},
        {writable + "/missing", false},
        {file, false}, // a file, not a folder
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        wxString reason = "untouched";
        EXPECT_EQ(wxCanWriteInFolder(wxString::FromUTF8(row.folder), &reason), row.writable);
        if (row.writable)
            EXPECT_EQ(reason, "untouched");
        else
            EXPECT_FALSE(reason.empty() || reason == "untouched");
    }
    std::string left;
    RunProcess({"find", writable, "-name", ".tomewright-probe-*"}, &left);
    EXPECT_EQ(left, "");
}

namespace {

// The document as the toolkit writes it, in UTF-8 whatever it was read from.
std::string Saved(wxXmlDocument& doc)
{
    doc.SetFileEncoding("UTF-8");
    wxMemoryOutputStream out;
    doc.Save(out);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

TEST(BoundedXml, LoadsWhatTheToolkitLoadsInAnyDeclaredEncodingButNothingTooDeep)
{
    auto declared = [](const std::string& encoding, const std::string& xml) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + xml;
    };
    auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xff\xfe";
        for (const char16_t c : text)
            bytes += {static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
        return bytes;
    };
    const std::string mixed = "<r a='1' b='&amp;x'>text<!-- note --><![CDATA[<raw>]]>"
                              "<c>  inner </c>\n  <d/>tail</r>";
    // "Caf\xe9 \x80" is "Café €" in windows-1252; "\xb3\xf3d\xbc" is "łódź"
    // in ISO-8859-2.
    struct Case {
        const char* name;
        std::string bytes;
        const char* title; // the root's "title" (UTF-8); null: does not load
    };
    const std::vector<Case> cases = {
        {"UTF-8", "<r title='Meer und Küste 海 𝄞'/>", "Meer und Küste 海 𝄞"},
        {"elements, text, comments and CDATA", mixed, ""},
        {"windows-1252", declared("windows-1252", "<r title='Caf\xe9 \x80'><c>\xe9</c></r>"),
         "Café €"},
        {"ISO-8859-2", declared("ISO-8859-2", "<r title='\xb3\xf3""d\xbc'>\xb3</r>"), "łódź"},
        {"UTF-16 with its byte-order mark", utf16(u"<r title='\u00e9'/>"), "é"},
        {"a byte windows-1252 leaves undefined", declared("windows-1252", "<r title='\x81'/>"), nullptr},
        {"an encoding nobody knows", declared("x-no-such-encoding", "<r title='x'/>"), nullptr},
        {"not well-formed", "<r title='x'>", nullptr},
        {"as deep as allowed", declared("windows-1252", NestedXml("r", kXmlMaxDepth, "title='\xe9'")), "é"},
        {"one level deeper", declared("windows-1252", NestedXml("r", kXmlMaxDepth + 1)), nullptr},
        {"UTF-8 nested 1,000,000 deep", NestedXml("r", 1000000), nullptr},
        {"windows-1252 nested 1,000,000 deep", declared("windows-1252", NestedXml("r", 1000000)), nullptr},
        {"ISO-8859-2 nested 1,000,000 deep", declared("ISO-8859-2", NestedXml("r", 1000000)), nullptr},
        // No file of the program declares entities; an entity used many
        // times expands to many times the file.
        {"a DOCTYPE without declarations", "<!DOCTYPE r SYSTEM 'r.dtd'><r title='x'/>", "x"},
        {"a DOCTYPE declaring elements only", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r title='x'/>", "x"},
        {"an entity used in an attribute", EntityXml("r", 16, 3, true), nullptr},
        {"an entity used in the text", EntityXml("r", 16, 3, false), nullptr},
        {"an entity declared and never used", "<!DOCTYPE r [<!ENTITY e 'x'>]><r title='x'/>", nullptr},
        {"a parameter entity", "<!DOCTYPE r [<!ENTITY % p 'x'>]><r title='x'/>", nullptr},
        {"an external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM '/etc/passwd'>]><r>&e;</r>", nullptr},
    };
    for (const Case& c : cases) {
        wxXmlDocument doc;
        const bool loaded = wxLoadXmlBounded(doc, c.bytes);
        ASSERT_EQ(loaded, c.title != nullptr) << c.name;
        if (!loaded)
            continue;
        ASSERT_TRUE(doc.GetRoot()) << c.name;
        EXPECT_EQ(doc.GetRoot()->GetAttribute("title").utf8_string(), c.title) << c.name;
        // The same tree as the toolkit's own loader builds.
        wxXmlDocument expected;
        wxMemoryInputStream in(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(expected.Load(in)) << c.name;
        EXPECT_EQ(Saved(doc), Saved(expected)) << c.name;
    }
}

TEST(BoundedXml, AnEntityUsedManyTimesOrABookOfEmptyElementsStaysWithinAFewTimesTheFile)
{
    // 360 MiB once expanded, below the parser's own amplification limit;
    // the tree and its strings would take gigabytes.
    const size_t megabytes4 = 4u << 20;
    std::string elements = "<r title='t'>";
    while (elements.size() < megabytes4)
        elements += "<a/>text<!---->";
    elements += "</r>";
    const struct {
        const char* name;
        std::string bytes;
        TWXmlTree tree;
        bool loads;
    } rows[] = {
        {"in an attribute", EntityXml("r", megabytes4, 90, true), TWXmlTree::Whole, false},
        {"in the text", EntityXml("r", megabytes4, 90, false), TWXmlTree::Whole, false},
        {"in an attribute, the root alone asked for", EntityXml("r", megabytes4, 90, true),
         TWXmlTree::RootOnly, false},
        {"a title as long, without entities", "<r title='" + std::string(megabytes4, 'x') + "'/>",
         TWXmlTree::Whole, true},
        // As a tree, some 40 times the file.
        {"4 MiB of empty elements, the root alone asked for", elements, TWXmlTree::RootOnly, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool loaded = !row.loads;
        try {
            AddressSpaceLimit memory(12 * row.bytes.size());
            wxXmlDocument doc;
            loaded = wxLoadXmlBounded(doc, row.bytes, row.tree);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "more than 12 times the file's size taken";
        }
        EXPECT_EQ(loaded, row.loads);
    }
}

TEST(BoundedXml, TheRootAloneIsKeptButTheWholeDocumentChecked)
{
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
    } rows[] = {
        {"children, text, comments and CDATA", "<r title='x' b='2'>text<c><d/></c><!-- n --><![CDATA[z]]></r>", true},
        {"not well-formed after the root's start", "<r title='x'><c></r>", false},
        {"nested too deep", NestedXml("r", kXmlMaxDepth + 1, "title='x'"), false},
        {"an entity", EntityXml("r", 16, 3, false), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wxXmlDocument doc;
        ASSERT_EQ(wxLoadXmlBounded(doc, row.bytes, TWXmlTree::RootOnly), row.loads);
        if (!row.loads)
            continue;
        EXPECT_EQ(doc.GetRoot()->GetName(), "r");
        EXPECT_EQ(doc.GetRoot()->GetAttribute("title"), "x");
        EXPECT_EQ(doc.GetRoot()->GetAttribute("b"), "2");
        EXPECT_EQ(doc.GetRoot()->GetChildren(), nullptr);
    }
}

TEST(BoundedXml, ReadsFilesAndRefusesMissingOnes)
{
    const std::string dir = MakeTempDir();
    ASSERT_TRUE(WriteFile(dir + "/a.xml", "<?xml version='1.0' encoding='ISO-8859-2'?><a t='\xb3'/>"));
    wxXmlDocument doc;
    ASSERT_TRUE(wxLoadXmlBounded(doc, wxString::FromUTF8(dir + "/a.xml")));
    EXPECT_EQ(doc.GetRoot()->GetAttribute("t"), wxString::FromUTF8("ł"));
    EXPECT_FALSE(wxLoadXmlBounded(doc, wxString::FromUTF8(dir + "/missing.xml")));
}
