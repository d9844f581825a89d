// tw-test: timeout=240
// The FTP operations against a real FTP server on 127.0.0.1 (pyftpdlib):
// listing, making folders, uploading, the servers that misbehave, refused
// arguments, time-outs, and results whose requester is gone.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "CredentialStore.h"
#include "FTPServerFixture.h"
#include "LogCapture.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWFTP.h"
#include "TWFTPConnection.h"
#include "TWFTPReply.h"
#include "TWWorkerThread.h"
#include "ShellCommand.h"
#include "TestSupport.h"

namespace {

using tw::test::FTPTestServer;
using tw::test::ReadFile;
using tw::test::WriteFile;

struct Result
{
    int id = 0;
    void* data = nullptr;
};

class Recorder : public TWEventHandler
{
public:
    Recorder() { TWEvent::Get()->AddHandler(this); }
    ~Recorder() override { TWEvent::Get()->RemoveHandler(this); }
    void OnTWEvent(int id, void* data) override
    {
        if (id >= EVENT_FTP_DIRLIST_FAILED && id <= EVENT_FTP_UPLOAD_DONE)
            results.push_back({id, data});
    }

    // Runs the queue until a result arrives; false after seconds.
    bool Wait(double seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(int(seconds * 1000));
        while (results.empty() && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !results.empty();
    }

    std::vector<Result> results;
};

class TWFTPOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CredentialStore::Install(CredentialStore::CreateMemoryStore());
        wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    }
    void TearDown() override
    {
        TWFTP::SetConnectionSettings(21, 10);
        TWFTPConnection::SetListingLimit(listingLimit);
    }

    // count files in folder whose names take 40 bytes each; the bytes of
    // their listing (each name and its CR LF).
    static size_t MakeManyNames(const std::string& folder, int count)
    {
        size_t bytes = 0;
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "name-%04d-of-a-folder-that-holds-many.xml", i);
            EXPECT_TRUE(WriteFile(folder + "/" + name, "x"));
            bytes += std::strlen(name) + 2;
        }
        return bytes;
    }

    const size_t listingLimit = TWFTPConnection::ListingLimit();

    bool StartServer(FTPTestServer& server, int timeout = 5)
    {
        if (!server.Start())
            return false;
        TWFTP::SetConnectionSettings(server.Port(), timeout);
        return true;
    }

    static TWFTPHost HostOf(const FTPTestServer& server, const char* folder = "")
    {
        TWFTPHost host;
        host.id = 1;
        host.label = "Loopback";
        host.address = "127.0.0.1";
        host.httpAddress = "http://127.0.0.1";
        host.username = server.User();
        host.password = server.Password();
        host.folder = folder;
        return host;
    }

    // The names in folder, sorted.
    static std::vector<std::string> EntriesOf(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool HasCommand(const FTPTestServer& server, const std::string& prefix)
    {
        for (const std::string& line : server.Commands())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    // A local file to upload, in a folder of its own.
    static wxFileName LocalFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = tw::test::MakeTempDir("local") + "/" + name;
        EXPECT_TRUE(WriteFile(path, bytes));
        return wxFileName(wxString::FromUTF8(path));
    }

    // The root of a server that holds one folder "books" is listed as that.
    static void ExpectTheListing(TWFTP& ftp, FTPTestServer& server)
    {
        tw::test::LogCapture log;
        Recorder recorder;
        ftp.GetDirList(HostOf(server), "", nullptr);
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_DIRLIST_DONE) << log.All();
        EXPECT_EQ(std::vector<wxString>(ftp.dirList.begin(), ftp.dirList.end()),
                  std::vector<wxString>{"books"});
    }

    // A file uploaded into "books" arrives whole.
    static void ExpectAnUpload(TWFTP& ftp, FTPTestServer& server)
    {
        Recorder recorder;
        ftp.UploadFile(HostOf(server, "books"), LocalFile("Demo.xml", "<books/>"));
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_DONE);
        EXPECT_EQ(ReadFile(server.Root() + "/books/Demo.xml"), "<books/>");
    }
};

TEST_F(TWFTPOperationsTest, ListsTheLogInFolderAndAFolderWithTheTag)
{
    // The server sends names as its file system holds them, so a name that
    // is not UTF-8 reaches the client as its own bytes.
    FTPTestServer server("raw-names");
    ASSERT_TRUE(StartServer(server)) << server.Error();
    ASSERT_TRUE(WriteFile(server.Root() + "/index.xml", "<x/>"));
    // A name is left out, with a log line, when it is not UTF-8 or holds a
    // control character; the others stay.
    struct Case
    {
        const char* folder;
        std::vector<std::string> files; // made in the folder
        std::vector<wxString> names;
        std::vector<std::string> logged; // each after "FTP listing: left out a name that "
    };
    const Case cases[] = {
        {"", {}, {"books", "controls", "empty", "format", "index.xml", "latin1", "overlong"}, {}},
        {"books", {}, {"covers"}, {}},
        {"empty", {}, {}, {}},
        {"latin1", {"caf\xe9.xml", "index.xml", "na\xefve", "other.xml"}, {"index.xml", "other.xml"},
         {"is not UTF-8: caf\\xe9.xml", "is not UTF-8: na\\xefve"}},
        // An overlong form (four bytes for a character of three, three for
        // "/") is no UTF-8 either: read as the character, it would go back
        // as other bytes.  Nor are a form past U+10FFFF and an encoded
        // surrogate.
        {"overlong", {"\xf0\x8b\x97\x9a.xml", "\xe0\x80\xaf.xml", "\xf4\x93\x9a\x92.xml",
                      "\xed\xa0\x80.xml", "ok.xml"},
         {"ok.xml"},
         {"is not UTF-8: \\xf0\\x8b\\x97\\x9a.xml", "is not UTF-8: \\xe0\\x80\\xaf.xml",
          "is not UTF-8: \\xf4\\x93\\x9a\\x92.xml", "is not UTF-8: \\xed\\xa0\\x80.xml"}},
        // A CR that ends no line is part of the name, not dropped: read so,
        // "cr<CR>in.xml" would be the other file "crin.xml".  The server
        // sends "[NUL]" as a NUL byte, which no file's name can hold.
        {"controls", {"cr\rin.xml", "crin.xml", "with[NUL]nul.xml", "del\x7f.xml", "c1\xc2\x85.xml",
                      "esc\x1b[2J.xml"},
         {"crin.xml"},
         {"holds a control or format character: cr\\x0din.xml",
          "holds a control or format character: with\\x00nul.xml",
          "holds a control or format character: del\\x7f.xml",
          "holds a control or format character: c1\\xc2\\x85.xml",
          "holds a control or format character: esc\\x1b[2J.xml"}},
        // A bidirectional control would show "abc<RLO>lmx.exe" as
        // "abcexe.xml"; zero-width characters and a byte-order mark make
        // a name look like another.  Other letters stay.
        {"format", {"abc\u202elmx.exe", "zero\u200bwidth.xml", "\ufeffbom.xml", "isolate\u2068.xml",
                    "joiner\u2060.xml", "Caf\u00e9.xml", "ok.xml"},
         {wxString::FromUTF8("Caf\u00e9.xml"), "ok.xml"},
         {"holds a control or format character: abc\\xe2\\x80\\xaelmx.exe",
          "holds a control or format character: zero\\xe2\\x80\\x8bwidth.xml",
          "holds a control or format character: \\xef\\xbb\\xbfbom.xml",
          "holds a control or format character: isolate\\xe2\\x81\\xa8.xml",
          "holds a control or format character: joiner\\xe2\\x81\\xa0.xml"}},
    };
    for (const Case& c : cases) {
        if (*c.folder)
            mkdir((server.Root() + "/" + c.folder).c_str(), 0700);
        for (const std::string& file : c.files)
            ASSERT_TRUE(WriteFile(server.Root() + "/" + c.folder + "/" + file, "<x/>")) << file;
    }
    mkdir((server.Root() + "/books/covers").c_str(), 0700);

    TWFTP ftp;
    int tag = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        tw::test::LogCapture log;
        Recorder recorder;
        ftp.GetDirList(HostOf(server), c.folder, &tag);
        ASSERT_TRUE(recorder.Wait());
        ASSERT_EQ(recorder.results.size(), 1u);
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_DIRLIST_DONE);
        EXPECT_EQ(recorder.results[0].data, &tag);
        EXPECT_EQ(ftp.currentDir, c.folder);
        std::vector<wxString> names(ftp.dirList.begin(), ftp.dirList.end());
        EXPECT_EQ(names, c.names);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(log.HasLine("FTP listing: left out a name that " + line)) << log.All();
    }
    // The log-in folder is listed without any CWD; each listing runs NLST
    // in the server's default type.
    const std::vector<std::string> commands = server.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "USER " + server.User());
    EXPECT_EQ(commands[1], "PASS ****");
    EXPECT_NE(commands[2].rfind("CWD", 0), 0u);
    EXPECT_TRUE(HasCommand(server, "CWD books"));
}

TEST_F(TWFTPOperationsTest, FolderThatCannotBeEnteredFailsAndEmptiesTheListing)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    ASSERT_TRUE(WriteFile(server.Root() + "/a.xml", "<x/>"));
    TWFTP ftp;
    int tag = 0;
    {
        Recorder recorder;
        ftp.GetDirList(HostOf(server), "", &tag);
        ASSERT_TRUE(recorder.Wait());
        ASSERT_EQ(ftp.dirList.size(), 1u);
    }
    tw::test::LogCapture log;
    Recorder recorder;
    ftp.GetDirList(HostOf(server), "missing/deeper", &tag);
    ASSERT_TRUE(recorder.Wait());
    EXPECT_EQ(recorder.results[0].id, EVENT_FTP_DIRLIST_FAILED);
    EXPECT_EQ(recorder.results[0].data, &tag);
    EXPECT_EQ(ftp.currentDir, "missing/deeper");
    EXPECT_TRUE(ftp.dirList.empty());
    EXPECT_TRUE(log.HasLine("FTP Change dir failed")) << log.All();
}

TEST_F(TWFTPOperationsTest, ServerAnswering550ToTheListingGivesAnEmptyListing)
{
    FTPTestServer server("nlst-550");
    ASSERT_TRUE(StartServer(server)) << server.Error();
    tw::test::LogCapture log;
    TWFTP ftp;
    ftp.dirList.Add("stale");
    Recorder recorder;
    ftp.GetDirList(HostOf(server), "", &ftp);
    ASSERT_TRUE(recorder.Wait());
    EXPECT_EQ(recorder.results[0].id, EVENT_FTP_DIRLIST_DONE);
    EXPECT_TRUE(ftp.dirList.empty());
    EXPECT_TRUE(log.HasLine("FTP dir list is empty")) << log.All();
}

// A listing is bounded: a folder of more names than the bound is refused
// as such, in a message of its own (nothing of the host's settings is at
// fault), and one exactly at the bound is listed whole.
TEST_F(TWFTPOperationsTest, AFolderOfMoreNamesThanTheBoundIsRefusedAsSuch)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const size_t bytes = MakeManyNames(server.Root(), 200);
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const struct
    {
        size_t limit;
        bool listed;
    } rows[] = {{bytes, true}, {bytes - 1, false}, {bytes / 4, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.limit);
        TWFTPConnection::SetListingLimit(row.limit);
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        ftp.GetDirList(HostOf(server), "", nullptr);
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, row.listed ? EVENT_FTP_DIRLIST_DONE : EVENT_FTP_DIRLIST_FAILED)
            << log.All();
        EXPECT_EQ(ftp.dirList.size(), row.listed ? 200u : 0u);
        EXPECT_EQ(ftp.tooManyNames, !row.listed);
        if (!row.listed)
            EXPECT_EQ(ftp.FailureMessage("FTP_GETDIRFAILED"), wxGetTranslation("FTP_TOOMANYNAMES"));
    }
}

// The listing before an upload only tells the failure's message what was
// there: whatever becomes of it (too large, refused, too slow, its end
// answered late), the upload goes on, and every later command reads its own
// reply; a connection out of step is left for a new one.
TEST_F(TWFTPOperationsTest, AnUploadGoesOnWhateverBecomesOfItsListing)
{
    const struct
    {
        const char* mode;
        int timeout;
        bool manyNames; // more names than the bound
        bool reconnects;
    } rows[] = {
        {"normal", 5, true, false},
        {"nlst-550", 5, false, false},
        {"slow-nlst", 1, false, true},      // no mark within the time-out
        {"late-list-reply", 1, false, true}, // the listing's end answered late
        {"trickle-list", 1, false, true},   // the listing never ends
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        FTPTestServer server(row.mode);
        ASSERT_TRUE(StartServer(server, row.timeout)) << server.Error();
        ASSERT_TRUE(WriteFile(server.Root() + "/Demo.xml", "old index"));
        if (row.manyNames)
            TWFTPConnection::SetListingLimit(MakeManyNames(server.Root(), 200) / 4);
        else
            TWFTPConnection::SetListingLimit(listingLimit);
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        ftp.UploadFile(HostOf(server), LocalFile("Demo.xml", "<books/>"));
        ASSERT_TRUE(recorder.Wait(20));
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_DONE) << log.All();
        EXPECT_FALSE(log.Contains("FTP passive reply not understood")) << log.All();
        EXPECT_EQ(log.Contains("FTP connects again"), row.reconnects) << log.All();
        EXPECT_TRUE(HasCommand(server, "STOR Demo.xml.upload-")) << log.All();
        // The trickling server is a sketch of one: it keeps nothing it is
        // sent and renames nothing.
        if (std::string(row.mode) == "trickle-list")
            continue;
        EXPECT_EQ(ReadFile(server.Root() + "/Demo.xml"), "<books/>");
        // Each command got its own answer: TYPE I its 200, PASV its 227.
        EXPECT_FALSE(log.Contains("FTP server said:")) << log.All();
    }
}

// An upload the server did not confirm: the message says what readers of
// the index's name meet, by what the listing before it showed, and "if
// there is one" where the listing could not tell.
TEST_F(TWFTPOperationsTest, AnUnconfirmedUploadSaysWhatTheListingShowedBefore)
{
    const struct
    {
        const char* mode;
        bool oldIndex;
        bool manyNames;
        TWFTPFailure::Before before;
        const char* key;
    } rows[] = {
        {"nlst-550+die-after-store", false, false, TWFTPFailure::Before::NoFile,
         "FTP_UPLOAD_UNCONFIRMED_NONEBEFORE"},
        {"die-after-store", false, false, TWFTPFailure::Before::NoFile,
         "FTP_UPLOAD_UNCONFIRMED_NONEBEFORE"},
        {"die-after-store", true, false, TWFTPFailure::Before::File, "FTP_UPLOAD_UNCONFIRMED_OLDKEPT"},
        {"die-after-store", true, true, TWFTPFailure::Before::Unknown,
         "FTP_UPLOAD_UNCONFIRMED_UNKNOWN"},
    };
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.oldIndex ? " old index" : "") +
                     (row.manyNames ? " many names" : ""));
        FTPTestServer server(row.mode);
        ASSERT_TRUE(StartServer(server)) << server.Error();
        if (row.oldIndex)
            ASSERT_TRUE(WriteFile(server.Root() + "/Demo.xml", "old index"));
        if (row.manyNames)
            TWFTPConnection::SetListingLimit(MakeManyNames(server.Root(), 200) / 4);
        else
            TWFTPConnection::SetListingLimit(listingLimit);
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        ftp.UploadFile(HostOf(server), LocalFile("Demo.xml", "<books/>"));
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_FAILED) << log.All();
        EXPECT_TRUE(ftp.uploadUnconfirmed) << log.All();
        EXPECT_EQ(ftp.uploadBefore, row.before) << log.All();
        const wxString message = ftp.FailureMessage("FTP_UPLOADLIBRARYLIST_FAILED");
        EXPECT_TRUE(message.StartsWith(wxGetTranslation(row.key))) << message;
    }
}

TEST_F(TWFTPOperationsTest, WrongPasswordAndNoServerFail)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    TWFTP ftp;
    TWFTPHost wrong = HostOf(server);
    wrong.password = "not-it";
    {
        tw::test::LogCapture log;
        Recorder recorder;
        ftp.GetDirList(wrong, "", nullptr);
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_DIRLIST_FAILED);
        EXPECT_TRUE(log.HasLine("FTP connect failed")) << log.All();
        EXPECT_EQ(log.All().find("not-it"), std::string::npos) << log.All();
    }
    server.Stop();
    Recorder recorder;
    ftp.UploadFile(HostOf(server), LocalFile("a.xml", "x"));
    ASSERT_TRUE(recorder.Wait());
    EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_FAILED);
}

TEST_F(TWFTPOperationsTest, MakesFoldersInTheLogInFolderAndInAParent)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    TWFTP ftp;
    {
        Recorder recorder;
        ftp.CreateFolder(HostOf(server), "", "books");
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_NEWDIR_DONE);
        EXPECT_EQ(recorder.results[0].data, nullptr);
        EXPECT_EQ(ftp.currentDir, "");
        EXPECT_FALSE(HasCommand(server, "CWD"));
    }
    {
        Recorder recorder;
        ftp.CreateFolder(HostOf(server), "books", "Covers");
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_NEWDIR_DONE);
        EXPECT_EQ(ftp.currentDir, "books");
    }
    struct stat info;
    EXPECT_EQ(stat((server.Root() + "/books/Covers").c_str(), &info), 0);
    {
        tw::test::LogCapture log;
        Recorder recorder;
        ftp.CreateFolder(HostOf(server), "books", "Covers"); // exists already
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_NEWDIR_FAILED);
        EXPECT_TRUE(log.HasLine("FTP create folder error, Covers")) << log.All();
    }
    {
        tw::test::LogCapture log;
        Recorder recorder;
        ftp.CreateFolder(HostOf(server), "nowhere", "x");
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_NEWDIR_FAILED);
        EXPECT_TRUE(log.HasLine("FTP Change dir failed, nowhere")) << log.All();
    }
}

TEST_F(TWFTPOperationsTest, UploadsIntoTheHostFolderAndTheLogInFolder)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    mkdir((server.Root() + "/site").c_str(), 0700);
    mkdir((server.Root() + "/site/books").c_str(), 0700);
    // Larger than one buffer, with every byte value, so truncation or a
    // text-mode transfer shows.
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.push_back(char((i * 7 + i / 251) & 0xff));
    const wxFileName file = LocalFile("Demo.xml", bytes);

    TWFTP ftp;
    for (const char* folder : {"site/books", ""}) {
        SCOPED_TRACE(folder);
        tw::test::LogCapture log;
        Recorder recorder;
        ftp.UploadFile(HostOf(server, folder), file);
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_DONE) << log.All();
        EXPECT_EQ(recorder.results[0].data, nullptr);
        const std::string stored =
            server.Root() + (*folder ? std::string("/") + folder : std::string()) + "/Demo.xml";
        EXPECT_EQ(ReadFile(stored), bytes);
        EXPECT_TRUE(log.HasLine(("FTP Upload " + file.GetFullPath().utf8_string() + " to " +
                                 folder + "/Demo.xml")))
            << log.All();
    }
    EXPECT_TRUE(HasCommand(server, "TYPE I"));
    // Under a name of its own until it is whole, then in the old one's place.
    EXPECT_TRUE(HasCommand(server, "STOR Demo.xml.upload-"));
    EXPECT_TRUE(HasCommand(server, "RNFR Demo.xml.upload-"));
    EXPECT_TRUE(HasCommand(server, "RNTO Demo.xml"));
    EXPECT_EQ(EntriesOf(server.Root()), (std::vector<std::string>{"Demo.xml", "site"}));
    EXPECT_FALSE(ftp.storedDirectly);
}

TEST_F(TWFTPOperationsTest, ARefusedRenameStoresTheFileUnderItsNameAndSaysSo)
{
    FTPTestServer server("refuse-rename");
    ASSERT_TRUE(StartServer(server)) << server.Error();
    ASSERT_TRUE(WriteFile(server.Root() + "/Demo.xml", "old index"));
    tw::test::LogCapture log;
    TWFTP ftp;
    Recorder recorder;
    ftp.UploadFile(HostOf(server), LocalFile("Demo.xml", "<books/>"));
    ASSERT_TRUE(recorder.Wait());
    EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_DONE) << log.All();
    EXPECT_EQ(ReadFile(server.Root() + "/Demo.xml"), "<books/>");
    EXPECT_EQ(EntriesOf(server.Root()), std::vector<std::string>{"Demo.xml"});
    EXPECT_TRUE(ftp.storedDirectly);
    EXPECT_TRUE(log.Contains("FTP server refused to rename Demo.xml.upload-")) << log.All();
}

TEST_F(TWFTPOperationsTest, UploadFailures)
{
    struct Case
    {
        const char* mode;
        const char* folder;
        bool localMissing;
        const char* logged;
        // The server went away with what it had of the file: nobody can
        // take it away.
        enum { None, Part, Whole } left;
    };
    const Case cases[] = {
        {"fail-after-store", "", false, "FTP server did not keep Demo.xml: 451", Case::None},
        {"refuse-store", "", false, "Can't open dest file", Case::None},
        {"abort-store", "", false, "426 Connection closed; transfer aborted.", Case::None},
        {"cut-store", "", false, "FTP could not remove Demo.xml.upload-", Case::Part},
        // Gone before its reply: the log says that none came.
        {"die-after-store", "", false,
         "FTP server did not confirm that it kept Demo.xml: FTP server ended the connection "
         "without a reply",
         Case::Whole},
        {"normal", "no/such/folder", false, "FTP Change dir failed, no/such/folder", Case::None},
        {"normal", "", true, "Can't open source file", Case::None},
    };
    // Larger than the buffers of both ends, so that a server that breaks
    // off does so in the middle.
    const std::string bytes(16 * 1024 * 1024, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.folder);
        FTPTestServer server(c.mode);
        ASSERT_TRUE(StartServer(server)) << server.Error();
        ASSERT_TRUE(WriteFile(server.Root() + "/Demo.xml", "old index"));
        wxFileName file = LocalFile("Demo.xml", bytes);
        if (c.localMissing)
            wxRemoveFile(file.GetFullPath());
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        ftp.UploadFile(HostOf(server, c.folder), file);
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_UPLOAD_FAILED);
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        // The folder was listed before any data went, once it was entered.
        EXPECT_EQ(ftp.uploadBefore, std::string(c.folder).empty() ? TWFTPFailure::Before::File
                                                                  : TWFTPFailure::Before::Unknown);
        // Whatever broke, the apps go on reading the earlier index whole.
        const std::string kept = ReadFile(server.Root() + "/Demo.xml");
        EXPECT_TRUE(kept == "old index") << kept.size() << " bytes";
        for (const std::string& line : log.Lines())
            EXPECT_FALSE(line.size() >= 2 && line.compare(line.size() - 2, 2, ": ") == 0)
                << "a line that ends where its reason should stand: " << line;
        std::vector<std::string> entries = EntriesOf(server.Root());
        if (c.left != Case::None) {
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[1].rfind("Demo.xml.upload-", 0), 0u) << entries[1];
            const auto size = std::filesystem::file_size(server.Root() + "/" + entries[1]);
            if (c.left == Case::Part)
                EXPECT_LT(size, bytes.size());
            else
                EXPECT_EQ(size, bytes.size());
            entries.pop_back();
        }
        EXPECT_EQ(entries, std::vector<std::string>{"Demo.xml"});
    }
}

TEST_F(TWFTPOperationsTest, LineBreaksInArgumentsAreRefusedBeforeAnythingIsSent)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const wxString injected = wxString("x\r\nDELE index.xml");
    enum Operation { List, Make, Upload };
    struct Case
    {
        const char* what;
        Operation operation;
        int field; // 0 user, 1 password, 2 folder, 3 name
        wxString value;
    };
    const Case cases[] = {
        {"user", List, 0, injected},
        {"password", List, 1, injected},
        {"list folder", List, 2, injected},
        {"new folder name", Make, 3, injected},
        {"new folder parent", Make, 2, wxString("a\nb")},
        {"upload folder", Upload, 2, injected},
        {"upload file name", Upload, 3, wxString("a\rb.xml")},
        {"NUL in a name", Make, 3, wxString("a", 1) + wxUniChar(0) + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWFTPHost host = HostOf(server);
        wxString folder, name = "ok";
        if (c.field == 0)
            host.username = c.value;
        else if (c.field == 1)
            host.password = c.value;
        else if (c.field == 2)
            folder = c.value;
        else
            name = c.value;
        TWFTP ftp;
        Recorder recorder;
        if (c.operation == List) {
            ftp.GetDirList(host, folder, nullptr);
        } else if (c.operation == Make) {
            ftp.CreateFolder(host, folder, name);
        } else {
            host.folder = folder;
            const std::string dir = tw::test::MakeTempDir("local");
            wxFileName file(wxString::FromUTF8(dir), c.field == 3 ? name : wxString("ok.xml"));
            WriteFile(file.GetFullPath().utf8_string(), "x");
            ftp.UploadFile(host, file);
        }
        ASSERT_TRUE(recorder.Wait());
        EXPECT_TRUE(recorder.results[0].id == EVENT_FTP_DIRLIST_FAILED ||
                    recorder.results[0].id == EVENT_FTP_NEWDIR_FAILED ||
                    recorder.results[0].id == EVENT_FTP_UPLOAD_FAILED);
    }
    EXPECT_TRUE(server.Commands().empty()) << "nothing reached the server";
}

TEST(TWFTPConnectionTest, PassiveRepliesTable)
{
    const struct
    {
        const char* reply;
        int port; // 0: refused
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80).", 50000},
        {"227 Entering Passive Mode (127,0,0,1,0,21)", 21},
        {"227 =10,1,2,3,4,5", 1029},                     // no parentheses
        {"227 Entering Passive Mode (127,0,0,1,256,1)", 0}, // a part over 255
        {"227 Entering Passive Mode (127,0,0,1,0,0)", 0},   // port 0
        {"227 Entering Passive Mode (127,0,0,1,195)", 0},   // five numbers
        {"200 Entering Passive Mode (127,0,0,1,195,80)", 0}, // not a 227
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        unsigned short port = 0;
        EXPECT_EQ(TWFTPConnection::ParsePassiveReply(c.reply, port), c.port != 0);
        if (c.port != 0)
            EXPECT_EQ(port, c.port);
    }
}

TEST_F(TWFTPOperationsTest, DataGoesToTheServerWhateverAddressItsPassiveReplyNames)
{
    FTPTestServer server("masquerade");
    ASSERT_TRUE(StartServer(server)) << server.Error();
    mkdir((server.Root() + "/books").c_str(), 0700);
    TWFTP ftp;
    ASSERT_NO_FATAL_FAILURE(ExpectTheListing(ftp, server));
    ASSERT_NO_FATAL_FAILURE(ExpectAnUpload(ftp, server));
}

TEST_F(TWFTPOperationsTest, StalledSilentAndTricklingServersFailWithinTheBound)
{
    // A trickling server sends (or takes) a piece well inside every wait for
    // a read or a write, so only a bound on the whole step ends it: without
    // one these operations run for hours.
    enum Operation { List, Upload };
    struct Case
    {
        const char* mode;
        Operation operation;
        const char* logged; // the step that ran out of time
        // The message's headline: that nothing took the connection, or
        // that the server took it and then said nothing (in full) in time.
        const char* said = "The FTP server did not answer within 1 second.";
    };
    const char* const kNoConnection = "No connection to the FTP server could be made within 1 second.";
    const Case cases[] = {
        {"stall", List, "FTP server sent no complete reply within 1 s"},
        {"stall", Upload, "FTP server sent no complete reply within 1 s"},
        {"silent", List, "FTP server sent no complete reply within 1 s"},
        {"silent", Upload, "FTP server sent no complete reply within 1 s"},
        // A host that cannot be reached: its connection is never made.
        {"unanswered", List, "FTP server took no connection within 1 s", kNoConnection},
        {"unanswered", Upload, "FTP server took no connection within 1 s", kNoConnection},
        {"trickle-greeting", List, "FTP server sent no complete reply within 1 s"},
        {"trickle-pass", Upload, "FTP server sent no complete reply within 1 s"},
        {"trickle-list", List, "FTP listing not complete within 1 s"},
        {"trickle-store", Upload, "FTP server sent no complete reply within 1 s"},
        {"store-unread", Upload, "FTP upload made no progress within 1 s"},
        // Preliminary replies do not stretch the step they belong to.
        {"trickle-120", List, "FTP server sent no complete reply within 1 s"},
    };
    // More than the buffers of both ends hold, so that a server that reads
    // nothing stops the upload.
    const wxFileName large = LocalFile("Demo.xml", std::string(16 * 1024 * 1024, 'x'));
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.operation == List ? " list" : " upload"));
        FTPTestServer server(c.mode);
        ASSERT_TRUE(StartServer(server, 1)) << server.Error();
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        const auto start = std::chrono::steady_clock::now();
        if (c.operation == List)
            ftp.GetDirList(HostOf(server), "", nullptr);
        else
            ftp.UploadFile(HostOf(server), large);
        ASSERT_TRUE(recorder.Wait(20));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(recorder.results[0].id,
                  c.operation == List ? EVENT_FTP_DIRLIST_FAILED : EVENT_FTP_UPLOAD_FAILED);
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        EXPECT_LT(seconds, 10.0);
        // The user learns that the server did not answer in time, not that
        // the user name or the password may be wrong.
        const std::string message =
            ftp.FailureMessage(c.operation == List ? "FTP_GETDIRFAILED"
                                                   : "FTP_UPLOADLIBRARYLIST_FAILED")
                .utf8_string();
        EXPECT_EQ(message.rfind(c.said, 0), 0u) << message;
        EXPECT_EQ(message.find("password"), std::string::npos) << message;
    }
}

// The program's end stops a worker that waits on a server that says
// nothing, or on a connection that is never taken, long before its time-out
// would: the worker has ended once the end is through, says that it was
// stopped (not that the server failed) and leaves the file it sent as it
// was.  The end is for good, so each row runs in a process of its own: this
// program, started again with only the test below and the row's mode and
// operation in TW_FTP_END_ROW.
class TWFTPOperationsEndChild : public TWFTPOperationsTest
{
};

TEST_F(TWFTPOperationsEndChild, TheProgramsEndStopsAWorkerThatWaitsOnTheServer)
{
    const char* row = getenv("TW_FTP_END_ROW");
    if (!row)
        GTEST_SKIP() << "runs only as the child of TheProgramsEndStopsAWorkerThatWaitsOnTheServer";
    const std::string mode = std::string(row).substr(0, std::string(row).find(' '));
    const bool list = std::string(row).find(" list") != std::string::npos;
    FTPTestServer server(mode);
    ASSERT_TRUE(StartServer(server, 120)) << server.Error();
    const wxFileName file = LocalFile("Demo.xml", "<library/>");
    tw::test::LogCapture log;
    TWFTP ftp;
    Recorder recorder;
    if (list)
        ftp.GetDirList(HostOf(server), "", nullptr);
    else
        ftp.UploadFile(HostOf(server), file);
    // The stalling server has logged the worker in: it waits for the next
    // reply now.  The unanswered connection waits at once.
    for (int i = 0; i < 500 && mode == "stall" && !HasCommand(server, "PASS"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ShellCommand::EndAllTools();
    EXPECT_TRUE(TWWorkerThread::WaitForNone(std::chrono::seconds(10))) << "the worker still ran";
    ASSERT_TRUE(recorder.Wait(10));
    EXPECT_EQ(recorder.results[0].id, list ? EVENT_FTP_DIRLIST_FAILED : EVENT_FTP_UPLOAD_FAILED);
    EXPECT_TRUE(log.Contains("FTP stopped: the program is ending")) << log.All();
    EXPECT_FALSE(log.Contains("within 120 s")) << log.All();
    EXPECT_FALSE(log.Contains("Operation canceled")) << log.All();
    const std::string message =
        ftp.FailureMessage(list ? "FTP_GETDIRFAILED" : "FTP_UPLOADLIBRARYLIST_FAILED").utf8_string();
    EXPECT_NE(message.find("FTP stopped: the program is ending"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(file.GetFullPath().utf8_string()), "<library/>");
    EXPECT_EQ(EntriesOf(file.GetPath().utf8_string()), std::vector<std::string>{"Demo.xml"});
}

TEST_F(TWFTPOperationsTest, TheProgramsEndStopsAWorkerThatWaitsOnTheServer)
{
    for (const char* row : {"stall list", "stall upload", "unanswered list", "unanswered upload"}) {
        SCOPED_TRACE(row);
        std::string output;
        EXPECT_EQ(tw::test::RunThisProgram("TWFTPOperationsEndChild.*",
                                           std::string("TW_FTP_END_ROW=") + row, output),
                  0)
            << output;
    }
}

// The look-up of the host's name, which the name server never answers: the
// program's end stops the worker at once, and the connection's time-out
// holds over the look-up as over the rest of the connection.  Each row runs
// in a process of its own (the end is for good), in namespaces where the
// only name server is a silent one (SilentNameServerLauncher), with the
// row's kind and operation in TW_FTP_LOOKUP_ROW.
class TWFTPOperationsLookupChild : public TWFTPOperationsTest
{
};

TEST_F(TWFTPOperationsLookupChild, AnUnansweredLookUpEndsAtTheStopAndAtTheTimeOut)
{
    const char* row = getenv("TW_FTP_LOOKUP_ROW");
    if (!row)
        GTEST_SKIP() << "runs only as the child of AnUnansweredLookUpEndsAtTheStopAndAtTheTimeOut";
    const std::string text = row;
    const bool list = text.find(" list") != std::string::npos;
    const bool end = text.rfind("end", 0) == 0;
    TWFTP::SetConnectionSettings(21, end ? 120 : 1);
    TWFTPHost host;
    host.address = "ftp.books.example.org";
    host.username = "u1";
    host.password = "p1";
    const wxFileName file = LocalFile("Demo.xml", "<library/>");
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    tw::test::LogCapture log;
    TWFTP ftp;
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    auto since = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    if (list)
        ftp.GetDirList(host, "", nullptr);
    else
        ftp.UploadFile(host, file);
    if (end) {
        // The worker waits on the name server by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto ending = std::chrono::steady_clock::now();
        ShellCommand::EndAllTools();
        EXPECT_LT(since(ending), 2.0) << "the end waited for the look-up";
        EXPECT_TRUE(TWWorkerThread::WaitForNone(std::chrono::seconds(0))) << "the worker still ran";
        EXPECT_FALSE(log.Contains("A worker had not ended")) << log.All();
    }
    ASSERT_TRUE(recorder.Wait(10)) << log.All();
    EXPECT_EQ(recorder.results[0].id, list ? EVENT_FTP_DIRLIST_FAILED : EVENT_FTP_UPLOAD_FAILED);
    const std::string message =
        ftp.FailureMessage(list ? "FTP_GETDIRFAILED" : "FTP_UPLOADLIBRARYLIST_FAILED").utf8_string();
    if (end) {
        EXPECT_TRUE(log.Contains("FTP stopped: the program is ending")) << log.All();
        EXPECT_NE(message.find("FTP stopped: the program is ending"), std::string::npos) << message;
    } else {
        // One bound for the whole connection, the look-up included.
        EXPECT_LT(since(start), 3.0);
        EXPECT_TRUE(log.Contains("FTP host ftp.books.example.org was not found within 1 s")) << log.All();
        EXPECT_EQ(message.rfind("No connection to the FTP server could be made within 1 second.", 0), 0u)
            << message;
    }
    EXPECT_EQ(ReadFile(file.GetFullPath().utf8_string()), "<library/>");
}

TEST_F(TWFTPOperationsTest, AnUnansweredLookUpEndsAtTheStopAndAtTheTimeOut)
{
    std::string why;
    const std::vector<std::string> launcher = tw::test::SilentNameServerLauncher(why);
    if (launcher.empty())
        GTEST_SKIP() << why;
    for (const char* row : {"end list", "end upload", "time-out list", "time-out upload"}) {
        SCOPED_TRACE(row);
        std::string output;
        EXPECT_EQ(tw::test::RunThisProgram("TWFTPOperationsLookupChild.*",
                                           std::string("TW_FTP_LOOKUP_ROW=") + row, output, launcher),
                  0)
            << output;
    }
}

// A name server that answers late leaves the connection only what is left
// of its time-out: the look-up, the connection and the greeting share one.
// A server found after 0.7 s of a 1 s time-out that takes no connection, or
// takes it and never greets, ends the operation by about 1 s, not 1.7 s.
// Each row runs in a process of its own, in namespaces whose only name
// server answers 0.7 s late (SlowNameServerLauncher), with the row's server
// mode and operation in TW_FTP_SLOW_LOOKUP_ROW.
class TWFTPOperationsSlowLookupChild : public TWFTPOperationsTest
{
};

TEST_F(TWFTPOperationsSlowLookupChild, ALateLookUpLeavesTheConnectionWhatIsLeftOfTheTimeOut)
{
    const char* row = getenv("TW_FTP_SLOW_LOOKUP_ROW");
    if (!row)
        GTEST_SKIP() << "runs only as the child of ALateLookUpLeavesTheConnectionWhatIsLeftOfTheTimeOut";
    const std::string text = row;
    const std::string mode = text.substr(0, text.find(' '));
    const bool list = text.find(" list") != std::string::npos;
    FTPTestServer server(mode);
    ASSERT_TRUE(StartServer(server, 1)) << server.Error();
    TWFTPHost host = HostOf(server);
    host.address = "ftp.books.example.org";
    const wxFileName file = LocalFile("Demo.xml", "<library/>");
    tw::test::LogCapture log;
    TWFTP ftp;
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    if (list)
        ftp.GetDirList(host, "", nullptr);
    else
        ftp.UploadFile(host, file);
    ASSERT_TRUE(recorder.Wait(10)) << log.All();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(recorder.results[0].id, list ? EVENT_FTP_DIRLIST_FAILED : EVENT_FTP_UPLOAD_FAILED);
    // The name was found: what ran out of time came after the look-up.
    EXPECT_FALSE(log.Contains("was not found")) << log.All();
    EXPECT_TRUE(log.Contains(mode == "unanswered" ? "FTP server took no connection within 1 s"
                                                  : "FTP server sent no complete reply within 1 s"))
        << log.All();
    EXPECT_LT(seconds, 1.5) << log.All();
    EXPECT_GT(seconds, 0.9) << "the look-up did not wait for the name server";
}

TEST_F(TWFTPOperationsTest, ALateLookUpLeavesTheConnectionWhatIsLeftOfTheTimeOut)
{
    std::string why;
    const std::vector<std::string> launcher = tw::test::SlowNameServerLauncher(0.7, why);
    if (launcher.empty())
        GTEST_SKIP() << why;
    for (const char* row : {"unanswered list", "unanswered upload", "silent list", "silent upload"}) {
        SCOPED_TRACE(row);
        std::string output;
        EXPECT_EQ(tw::test::RunThisProgram("TWFTPOperationsSlowLookupChild.*",
                                           std::string("TW_FTP_SLOW_LOOKUP_ROW=") + row, output,
                                           launcher),
                  0)
            << output;
    }
}

// Where the server gives no reply, the message says what the log says: the
// connection refused, a name that cannot be sent.
TEST_F(TWFTPOperationsTest, AFailureWithoutAReplySaysWhy)
{
    enum Operation { List, Upload };
    const int closed = tw::test::ClosedLoopbackPort();
    ASSERT_GT(closed, 0);
    const struct
    {
        const char* what;
        Operation operation;
        const char* mode; // the server's; null: nothing listens
        const char* folder;
        const char* cause;
        const char* address = nullptr; // null: the server's
    } rows[] = {
        {"nothing listens, a listing", List, nullptr, "", "FTP connection failed: Connection refused"},
        {"nothing listens, an upload", Upload, nullptr, "", "FTP connection failed: Connection refused"},
        {"a folder name with a line break", List, "normal", "books\nDELE x",
         "FTP refused a folder name holding a line break"},
        // Taken and closed before any greeting, as a gateway may do for a
        // host it cannot reach: no FTP server has shown itself.
        {"closed before the greeting, a listing", List, "hang-up", "",
         "FTP connection was closed before any greeting came"},
        {"closed before the greeting, an upload", Upload, "hang-up", "",
         "FTP connection was closed before any greeting came"},
        {"reset before the greeting, a listing", List, "reset", "",
         "FTP connection failed: Connection reset by peer"},
        {"reset before the greeting, an upload", Upload, "reset", "",
         "FTP connection failed: Connection reset by peer"},
        // The resolver is not asked for "bob:SECRETPW9@127.0.0.1".
        {"a password in the address", List, "normal", "",
         "FTP refused a host address holding a user name or password", "bob:SECRETPW9@127.0.0.1"},
    };
    const tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FTPTestServer server(row.mode ? row.mode : "normal");
        if (row.mode)
            ASSERT_TRUE(server.Start()) << server.Error();
        TWFTP::SetConnectionSettings(row.mode ? server.Port() : closed, 5);
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        const char* key = row.operation == List ? "FTP_GETDIRFAILED" : "FTP_UPLOADLIBRARYLIST_FAILED";
        TWFTPHost host = HostOf(server);
        if (row.address)
            host.address = row.address;
        const size_t commands = server.Commands().size();
        if (row.operation == List)
            ftp.GetDirList(host, row.folder, nullptr);
        else
            ftp.UploadFile(host, LocalFile("Demo.xml", "<library/>"));
        ASSERT_TRUE(recorder.Wait());
        EXPECT_TRUE(log.Contains(row.cause)) << log.All();
        if (row.address) {
            EXPECT_EQ(server.Commands().size(), commands);
            EXPECT_FALSE(log.Contains("SECRETPW9")) << log.All();
            EXPECT_FALSE(log.Contains("not found")) << log.All();
        }
        const std::string message = ftp.FailureMessage(key).utf8_string();
        EXPECT_EQ(message.rfind(wxGetTranslation(key).utf8_string(), 0), 0u) << message;
        EXPECT_NE(message.find(wxGetTranslation("FTP_FAILURECAUSE").utf8_string() + " " + row.cause),
                  std::string::npos)
            << message;
    }
}

TEST_F(TWFTPOperationsTest, PreliminaryRepliesAreWaitedThrough)
{
    // 120 before the greeting, 110 before each transfer's final reply: a
    // 1yz reply is followed by the one that counts.
    FTPTestServer server("preliminary");
    ASSERT_TRUE(StartServer(server)) << server.Error();
    mkdir((server.Root() + "/books").c_str(), 0700);
    TWFTP ftp;
    ASSERT_NO_FATAL_FAILURE(ExpectTheListing(ftp, server));
    {
        Recorder recorder;
        ftp.CreateFolder(HostOf(server), "books", "covers");
        ASSERT_TRUE(recorder.Wait());
        EXPECT_EQ(recorder.results[0].id, EVENT_FTP_NEWDIR_DONE);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAnUpload(ftp, server));
}

TEST_F(TWFTPOperationsTest, TheServersRefusalReachesTheLogAndTheMessage)
{
    enum Operation { List, Make, Upload };
    struct Case
    {
        const char* mode;
        Operation operation;
        const char* password; // null: the right one
        const char* folder;   // listed, the parent of the new folder, or the host's
        const char* said;     // the server's reply, as shown
    };
    const Case cases[] = {
        {"busy", List, nullptr, "", "421 Too many connections from the same IP address."},
        {"normal", List, "not-it", "", "530 Authentication failed."},
        {"normal", Upload, "not-it", "", "530 Authentication failed."},
        {"normal", List, nullptr, "missing", "550 No such file or directory."},
        {"normal", Make, nullptr, "", "550 File exists."},
        {"refuse-store", Upload, nullptr, "", "550 Not allowed here."},
        {"fail-after-store", Upload, nullptr, "", "451 Local error in processing."},
        // The password, the terminal controls and all but the head of an
        // overlong reply stay out of the log and the message.
        {"echo-pass", List, nullptr, "", "530 Login incorrect for **** xxx"},
    };
    for (const Case& c : cases) {
        const char* names[] = {"list", "make", "upload"};
        SCOPED_TRACE(std::string(c.mode) + " " + names[c.operation] + " " + c.folder);
        FTPTestServer server(c.mode);
        ASSERT_TRUE(StartServer(server)) << server.Error();
        mkdir((server.Root() + "/books").c_str(), 0700);
        TWFTPHost host = HostOf(server, c.operation == Upload ? c.folder : "");
        if (c.password)
            host.password = c.password;
        tw::test::LogCapture log;
        TWFTP ftp;
        Recorder recorder;
        const char* key = "";
        if (c.operation == List) {
            ftp.GetDirList(host, c.folder, nullptr);
            key = "FTP_GETDIRFAILED";
        } else if (c.operation == Make) {
            ftp.CreateFolder(host, c.folder, "books");
            key = "FTP_CREATEFOLDERFAILED";
        } else {
            ftp.UploadFile(host, LocalFile("Demo.xml", "<library/>"));
            key = "FTP_UPLOADLIBRARYLIST_FAILED";
        }
        ASSERT_TRUE(recorder.Wait());
        EXPECT_TRUE(recorder.results[0].id == EVENT_FTP_DIRLIST_FAILED ||
                    recorder.results[0].id == EVENT_FTP_NEWDIR_FAILED ||
                    recorder.results[0].id == EVENT_FTP_UPLOAD_FAILED);
        EXPECT_TRUE(log.Contains(std::string("FTP server said: ") + c.said)) << log.All();

        // The dialog's own text stays first; the server's reply follows.
        const std::string message = ftp.FailureMessage(key).utf8_string();
        const std::string own = wxGetTranslation(key).utf8_string();
        EXPECT_EQ(message.rfind(own, 0), 0u) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_LT(message.size(), own.size() + 400) << message;
        for (char ch : message)
            EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << message;
        EXPECT_EQ(log.All().find(server.Password()), std::string::npos) << log.All();
        EXPECT_EQ(message.find(server.Password()), std::string::npos) << message;
        EXPECT_EQ(log.All().find('\x1b'), std::string::npos) << log.All();

        // A success after it leaves nothing of the refusal.
        if (c.operation == List && std::string(c.mode) == "normal") {
            Recorder again;
            ftp.GetDirList(HostOf(server), "", nullptr);
            ASSERT_TRUE(again.Wait());
            EXPECT_EQ(again.results[0].id, EVENT_FTP_DIRLIST_DONE);
            EXPECT_EQ(ftp.FailureMessage(key), wxGetTranslation(key));
        }
    }
}

TEST(TWFTPConnectionTest, RepliesScannedTable)
{
    // A reply past the bound is a runaway as soon as its bytes pass it, a
    // line without an end included: it is not kept while more comes, for
    // as long as the step's time-out lets it.
    const std::string runaway(kFTPMaxReply + 1, 'x');
    const struct
    {
        const char* name;
        std::string received;
        TWFTPReplyScan scan;
        size_t used; // for Complete and Invalid
    } cases[] = {
        {"a reply", "220 Ready.\r\n331 Next", TWFTPReplyScan::Complete, 12},
        {"a multi-line reply", "230-Welcome\r\n230 Logged in.\r\n", TWFTPReplyScan::Complete, 29},
        {"a reply whose end has not come", "220 Rea", TWFTPReplyScan::Incomplete, 0},
        {"a line as long as the bound, its end not come", std::string(kFTPMaxReply, 'x'),
         TWFTPReplyScan::Incomplete, 0},
        {"a line past the bound that never ends", runaway, TWFTPReplyScan::Invalid, runaway.size()},
        {"a line that is no reply", "hello\r\n", TWFTPReplyScan::Invalid, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char code = 0;
        std::string text;
        size_t used = 0;
        EXPECT_EQ(TWScanFTPReply(c.received, code, text, used), c.scan);
        if (c.scan != TWFTPReplyScan::Incomplete)
            EXPECT_EQ(used, c.used);
    }
}

TEST(TWFTPConnectionTest, RepliesAsShownTable)
{
    const wxString secret = "s3cret";
    const struct
    {
        wxString reply;
        wxString shown;
    } cases[] = {
        {"530 Login incorrect.", "530 Login incorrect."},
        {"230-Welcome\n230 Logged in.", "230-Welcome 230 Logged in."},
        {"550 a\tb\x1b[31mc\x07", "550 a bc"},
        {"550 \x1b[1;31mred\x1b[0m and \x1b]0;title\x07plain", "550 red and plain"},
        {"550 \x1b(Bcharset \x1b" "7saved", "550 charset saved"},
        {wxString::FromUTF8("550 \xc2\x9b" "2J\xe2\x80\xaemirrored"), "550 mirrored"},
        {wxString::FromUTF8("550 \xe2\x81\xa6isolated\xe2\x81\xa9 \xe2\x80\x8fmark"), "550 isolated mark"},
        {"550 cut off \x1b[", "550 cut off "},
        {"530 Bad password s3cret for you", "530 Bad password **** for you"},
        {"530 s3c\x01ret and s3cret", "530 **** and ****"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.utf8_string());
        EXPECT_EQ(TWFTPConnection::ShownReply(c.reply, secret), c.shown);
    }
    // No secret masks nothing; a runaway reply is cut to its head.
    EXPECT_EQ(TWFTPConnection::ShownReply("530 x", ""), "530 x");
    const wxString shown = TWFTPConnection::ShownReply("530 " + wxString('y', 100000), secret);
    EXPECT_TRUE(shown.StartsWith("530 yyy"));
    EXPECT_LE(shown.length(), 300u);
}

TEST_F(TWFTPOperationsTest, ResultOfAVanishedRequesterIsDropped)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    Recorder recorder;
    auto ftp = std::make_unique<TWFTP>();
    ftp->GetDirList(HostOf(server), "", ftp.get());
    ftp->UploadFile(HostOf(server), LocalFile("Demo.xml", "x"));
    ftp.reset();
    // The workers still run to their end; nothing of theirs arrives.
    EXPECT_FALSE(recorder.Wait(3));
    EXPECT_TRUE(tw::test::FileExists(server.Root() + "/Demo.xml"));
}

TEST_F(TWFTPOperationsTest, PrefixedAddressAndNoPasswordInTheLog)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    tw::test::LogCapture log;
    TWFTPHost host = HostOf(server);
    host.address = "ftp://127.0.0.1";
    TWFTP ftp;
    Recorder recorder;
    ftp.GetDirList(host, "", nullptr);
    ASSERT_TRUE(recorder.Wait());
    EXPECT_EQ(recorder.results[0].id, EVENT_FTP_DIRLIST_DONE);
    EXPECT_TRUE(log.HasLine("FTP connect to: ftp://127.0.0.1,  ")) << log.All();
    Recorder second;
    ftp.UploadFile(host, LocalFile("Demo.xml", "x"));
    ASSERT_TRUE(second.Wait());
    EXPECT_EQ(log.All().find(server.Password()), std::string::npos) << log.All();
}

} // namespace
