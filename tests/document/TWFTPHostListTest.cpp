// The FTP host list and ftp.cfg: the scrambled layout on disk, passwords in
// the credential store only, legacy and damaged files, the load table,
// ids and first-match lookups.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CredentialStore.h"
#include "FTPHostPasswordRows.h"
#include "LogCapture.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWFileEncryptStream.h"
#include "TestSupport.h"

namespace {

using tw::test::FileExists;
using tw::test::ReadFile;
using tw::test::WriteFile;

std::string HostFile()
{
    return TWConfig::GetFTPHostFile().GetFullPath().utf8_string();
}

// The paths of the copies of ftp.cfg kept aside, as a damaged file is.
std::vector<std::string> KeptAside()
{
    const std::filesystem::path file(HostFile());
    std::vector<std::string> kept;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error))
        if (entry.path().filename().string().rfind(file.filename().string() + ".bad-", 0) == 0)
            kept.push_back(entry.path().string());
    return kept;
}

std::string Unscrambled(std::string bytes)
{
    TWScrambleBytes(bytes.data(), bytes.size(), 0);
    return bytes;
}

TWFTPHost MakeHost(const char* label, const char* address, const char* user,
                   const char* password, const char* folder = "")
{
    TWFTPHost host;
    host.label = label;
    host.address = address;
    host.httpAddress = wxString("http://") + address;
    host.username = user;
    host.password = password;
    host.folder = folder;
    return host;
}

std::string PlainFile(const std::string& hosts)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright>\n  <FTPHost>\n" + hosts +
           "  </FTPHost>\n</Tomewright>\n";
}

class TWFTPHostListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CredentialStore::Install(CredentialStore::CreateMemoryStore());
        wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
        wxRemoveFile(HostFile());
        for (const std::string& aside : KeptAside())
            wxRemoveFile(wxString::FromUTF8(aside));
        TWConfig::Get()->defaultHost = TWFTPHost();
        for (const char* name :
             {"testFTPHostAddress", "testFTPHostHttpAddress", "testFTPHostUsername"})
            TWConfig::Get()->ResetSetting(name);
    }

    // The entry of host id, stored for that address and user name.
    static wxString Password(long id, const char* address, const char* user)
    {
        wxString password;
        CredentialStore::Get()->LookupItem("ftp", id, address, user, password);
        return password;
    }
};

TEST_F(TWFTPHostListTest, MissingFileGivesTheBuiltInHostWithoutPassword)
{
    TWConfig::Get()->SetSetting("testFTPHostAddress", "ftp.try.example");
    TWConfig::Get()->SetSetting("testFTPHostHttpAddress", "http://try.example");
    TWConfig::Get()->SetSetting("testFTPHostUsername", "tryout");
    TWFTP ftp;
    ASSERT_EQ(ftp.hosts.size(), 1u);
    const TWFTPHost& host = ftp.hosts[0];
    EXPECT_EQ(host.id, 0);
    EXPECT_EQ(host.label, "For testing");
    EXPECT_EQ(host.address, "ftp.try.example");
    EXPECT_EQ(host.httpAddress, "http://try.example");
    EXPECT_EQ(host.username, "tryout");
    EXPECT_EQ(host.password, "");
    EXPECT_EQ(host.folder, "");
    EXPECT_FALSE(FileExists(HostFile())) << "the built-in host reaches the file only with a change";
}

TEST_F(TWFTPHostListTest, BuiltInSettingsAreEmptyByDefault)
{
    TWFTP ftp;
    ASSERT_EQ(ftp.hosts.size(), 1u);
    EXPECT_EQ(ftp.hosts[0].address, "");
    EXPECT_EQ(ftp.hosts[0].httpAddress, "");
    EXPECT_EQ(ftp.hosts[0].username, "");
}

TEST_F(TWFTPHostListTest, SavedFileIsScrambledInOrderWithoutPassword)
{
    {
        TWFTP ftp;
        TWFTPHost host = MakeHost("Books & <more>", "ftp://ftp.books.example", "frank",
                                  "pa\"ss<1>", "public_html/books");
        EXPECT_EQ(ftp.Add(host), 1);
        EXPECT_EQ(host.id, 1) << "Add writes the id into the caller's record";
    }
    const std::string bytes = ReadFile(HostFile());
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.substr(0, 5), "<?xml");
    EXPECT_EQ(bytes.find("frank"), std::string::npos);
    const std::string text = Unscrambled(bytes);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Tomewright>\n"
              "  <FTPHost>\n"
              "    <Host ID=\"0\" label=\"For testing\" address=\"\" httpAddress=\"\" "
              "username=\"\" password=\"\" folder=\"\"/>\n"
              "    <Host ID=\"1\" label=\"Books &amp; &lt;more&gt;\" "
              "address=\"ftp://ftp.books.example\" httpAddress=\"http://ftp://ftp.books.example\" "
              "username=\"frank\" password=\"\" folder=\"public_html/books\"/>\n"
              "  </FTPHost>\n"
              "</Tomewright>\n");
    EXPECT_EQ(Password(1, "ftp://ftp.books.example", "frank"), "pa\"ss<1>");

    TWFTP again;
    ASSERT_EQ(again.hosts.size(), 2u);
    EXPECT_EQ(again.hosts[1].label, "Books & <more>");
    EXPECT_EQ(again.hosts[1].password, "pa\"ss<1>") << "back from the credential store";
    EXPECT_EQ(again.hosts[1].folder, "public_html/books");
}

TEST_F(TWFTPHostListTest, LegacyClearTextPasswordMovesToTheStoreOnTheNextSave)
{
    ASSERT_TRUE(WriteFile(HostFile(), PlainFile("    <Host ID=\"3\" label=\"Old\" address=\"ftp.old.example\" "
                                                "httpAddress=\"http://old.example\" username=\"olga\" "
                                                "password=\"clear-1\" folder=\"up\"/>\n")));
    TWFTP ftp;
    ASSERT_EQ(ftp.hosts.size(), 1u);
    EXPECT_EQ(ftp.hosts[0].id, 3);
    EXPECT_EQ(ftp.hosts[0].password, "clear-1");
    ftp.Save();
    const std::string text = Unscrambled(ReadFile(HostFile()));
    EXPECT_EQ(text.find("clear-1"), std::string::npos);
    EXPECT_NE(text.find("password=\"\""), std::string::npos);
    EXPECT_EQ(Password(3, "ftp.old.example", "olga"), "clear-1");
}

// What was typed as the server may hold the user and the password; the
// list keeps neither in an address, through Add, Update and an older file.
TEST_F(TWFTPHostListTest, AUserAndPasswordInAnAddressGoIntoTheirFields)
{
    const struct
    {
        const char* address;
        const char* user;
        const char* password;
        const char* keptAddress;
        const char* keptUser;
        const char* keptPassword;
    } rows[] = {
        {"bob:SECRETPW9@127.0.0.1", "", "", "127.0.0.1", "bob", "SECRETPW9"},
        {"ftp://bob:SECRETPW9@127.0.0.1", "bob", "", "ftp://127.0.0.1", "bob", "SECRETPW9"},
        {"bob@127.0.0.1", "", "typed", "127.0.0.1", "bob", "typed"},
        // The fields are what is sent: they win.
        {"bob:SECRETPW9@127.0.0.1", "bob", "typed", "127.0.0.1", "bob", "typed"},
        {"eve:SECRETPW9@127.0.0.1", "bob", "typed", "127.0.0.1", "bob", "typed"},
        {"bob:SEC RET/PW9@ftp.example.com", "", "", "ftp.example.com", "bob", "SEC RET/PW9"},
        // All up to the last '@' is the user's, as the masking reads it.
        {"ftp://bob:PW9@SECRET PW9@127.0.0.1", "", "", "ftp://127.0.0.1", "bob", "PW9@SECRET PW9"},
        {"127.0.0.1:2121", "bob", "typed", "127.0.0.1:2121", "bob", "typed"},
        // A server's address names no mailbox.
        {"sip:SECRETPW9@127.0.0.1", "", "", "127.0.0.1", "sip", "SECRETPW9"},
    };
    for (const auto& row : rows) {
        for (const char* how : {"add", "update", "older file"}) {
            SCOPED_TRACE(std::string(row.address) + " " + how);
            tw::test::LogCapture log;
            wxRemoveFile(HostFile());
            long id = 1;
            if (std::string(how) == "older file") {
                const std::string line = std::string("    <Host ID=\"1\" label=\"L\" address=\"") +
                                         row.address + "\" username=\"" + row.user +
                                         "\" password=\"" + row.password + "\"/>\n";
                ASSERT_TRUE(WriteFile(HostFile(), PlainFile(line)));
                TWFTP ftp;
                ftp.Save();
            } else {
                TWFTP ftp;
                TWFTPHost host = MakeHost("L", "ftp.first.example", "first", "first-pw");
                id = ftp.Add(host);
                host = MakeHost("L", row.address, row.user, row.password);
                host.httpAddress = "http://books.example/";
                if (std::string(how) == "add")
                    id = ftp.Add(host);
                else
                    ftp.Update(id, host);
            }
            const std::string text = Unscrambled(ReadFile(HostFile()));
            EXPECT_EQ(text.find("SECRETPW9"), std::string::npos) << text;
            EXPECT_EQ(text.find("RET/PW9"), std::string::npos) << text;
            EXPECT_FALSE(log.Contains("PW9")) << log.All();
            const std::string keptAttribute = std::string("address=\"") + row.keptAddress + "\"";
            EXPECT_NE(text.find(keptAttribute), std::string::npos) << text;
            EXPECT_EQ(Password(id, row.keptAddress, row.keptUser), row.keptPassword);
            TWFTP again;
            TWFTPHost kept;
            ASSERT_TRUE(again.GetHost(id, kept));
            EXPECT_EQ(kept.address, row.keptAddress);
            EXPECT_EQ(kept.username, row.keptUser);
            EXPECT_EQ(kept.password, row.keptPassword);
        }
    }
}

TEST_F(TWFTPHostListTest, EachHostKeepsItsPasswordUnderItsId)
{
    auto refuse = std::make_shared<std::atomic<bool>>(false);
    CredentialStore::Install(CredentialStore::CreateMemoryStore(refuse));
    tw::test::CheckFTPHostPasswordRows(*CredentialStore::Get(), refuse.get());
}

// The store follows the file: a save that cannot write ftp.cfg leaves the
// removed host in the file and its password in the store.
TEST_F(TWFTPHostListTest, AFailedSaveLeavesTheStoreAsTheFileHasIt)
{
    TWFTP ftp;
    ftp.hosts.clear();
    TWFTPHost a = MakeHost("A", "ftp.a.example", "anna", "pw-a");
    TWFTPHost b = MakeHost("B", "ftp.a.example", "anna", "pw-b");
    ftp.Add(a);
    ftp.Add(b);
    {
        tw::test::LockedFolder locked(TWConfig::GetDocumentPath().utf8_string());
        if (!locked.Locked())
            GTEST_SKIP() << "this machine writes into a locked folder";
        ftp.Remove(a.id);
    }
    TWFTP again;
    ASSERT_EQ(again.hosts.size(), 2u);
    EXPECT_EQ(again.hosts[0].password, "pw-a");
    EXPECT_EQ(again.hosts[1].password, "pw-b");
}

TEST_F(TWFTPHostListTest, LoadTable)
{
    struct Case
    {
        const char* what;
        std::string file;
        std::vector<long> ids;
        std::vector<std::string> logged;
    };
    const std::string valid1 = "    <Host ID=\"4\" label=\"four\"/>\n";
    const std::string valid2 = "    <Host ID=\" -2\" label=\"minus two\"/>\n";
    const Case cases[] = {
        {"plain file", PlainFile(valid1 + valid2), {4, -2}, {}},
        {"scrambled file", Unscrambled(PlainFile(valid1)), {4}, {}},
        {"host without ID between two valid ones",
         PlainFile(valid1 + "    <Host label=\"none\"/>\n" + valid2), {4, -2},
         {"TWFTPHost host id is bad"}},
        {"comment counts as a host without ID", PlainFile(valid1 + "    <!-- note -->\n"), {4},
         {"TWFTPHost host id is bad"}},
        {"empty ID", PlainFile("    <Host ID=\"\"/>\n" + valid1), {4},
         {"TWFTPHost host id is not number "}},
        {"ID with trailing text", PlainFile("    <Host ID=\"7x\"/>\n"), {0},
         {"TWFTPHost host id is not number 7x"}},
        {"ID out of range", PlainFile("    <Host ID=\"99999999999999999999\"/>\n"), {0},
         {"TWFTPHost host id is not number 99999999999999999999"}},
        {"no valid host gives the built-in one", PlainFile(""), {0}, {}},
        {"any root name, several lists",
         "<Other><FTPHost><Host ID=\"1\"/></FTPHost><FTPHost><Host ID=\"2\"/></FTPHost></Other>",
         {1, 2}, {}},
        {"nested 200,000 deep: unreadable", PlainFile(valid1 + tw::test::NestedXml("Host", 200000)),
         {}, {"TWFTPHost cannot read " + HostFile()}},
        {"nested 1,000,000 deep in windows-1252: unreadable",
         tw::test::DeclaredXml("windows-1252", "<Tomewright><FTPHost>" +
                                                   tw::test::NestedXml("Host", 1000000) +
                                                   "</FTPHost></Tomewright>"),
         {}, {"TWFTPHost cannot read " + HostFile()}},
        {"an entity declared: unreadable",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Tomewright [<!ENTITY e \"four\">]>\n"
         "<Tomewright><FTPHost><Host ID=\"4\" label=\"&e;\"/></FTPHost></Tomewright>\n",
         {}, {"TWFTPHost cannot read " + HostFile()}},
        {"nested 200,000 deep and scrambled: unreadable",
         Unscrambled(PlainFile(valid1 + tw::test::NestedXml("Host", 200000))), {},
         {"TWFTPHost cannot read " + HostFile()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(HostFile(), c.file));
        tw::test::LogCapture log;
        TWFTP ftp;
        std::vector<long> ids;
        for (const TWFTPHost& host : ftp.hosts)
            ids.push_back(host.id);
        EXPECT_EQ(ids, c.ids);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(log.HasLine(line)) << log.All();
        if (c.logged.empty())
            EXPECT_TRUE(log.Lines().empty()) << log.All();
    }
}

TEST_F(TWFTPHostListTest, UnreadableFileIsMovedAsideBeforeTheNextSave)
{
    const std::string damaged = "\x01\x02 not a host list in any form";
    ASSERT_TRUE(WriteFile(HostFile(), damaged));
    TWFTP ftp;
    EXPECT_TRUE(ftp.hosts.empty()) << "no built-in host over a file that cannot be read";
    TWFTPHost host = MakeHost("New", "ftp.new.example", "nina", "");
    ftp.Add(host);
    const std::vector<std::string> kept = KeptAside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), damaged);
    TWFTP again;
    ASSERT_EQ(again.hosts.size(), 1u);
    EXPECT_EQ(again.hosts[0].label, "New");
}

TEST_F(TWFTPHostListTest, IdsAndFirstMatchLookups)
{
    TWFTP ftp;
    ftp.hosts.clear();
    EXPECT_EQ(ftp.GetNewID(), 0);
    ftp.hosts.push_back(MakeHost("only", "x", "u", ""));
    ftp.hosts.back().id = -1;
    EXPECT_EQ(ftp.GetNewID(), 0);
    ftp.hosts.clear();
    for (long id : {0L, 5L, 2L, 5L}) {
        ftp.hosts.push_back(MakeHost("h", "x", "u", ""));
        ftp.hosts.back().id = id;
        ftp.hosts.back().label = wxString::Format("h%zu", ftp.hosts.size());
    }
    EXPECT_EQ(ftp.GetNewID(), 6);
    EXPECT_TRUE(ftp.IsExist(2));
    EXPECT_FALSE(ftp.IsExist(3));
    EXPECT_EQ(ftp.GetHostOrder(5), 1);
    EXPECT_EQ(ftp.GetHostOrder(9), -1);
    TWFTPHost found;
    ASSERT_TRUE(ftp.GetHost(5, found));
    EXPECT_EQ(found.label, "h2");
    TWFTPHost untouched = MakeHost("keep", "k", "k", "");
    EXPECT_FALSE(ftp.GetHost(9, untouched));
    EXPECT_EQ(untouched.label, "keep");

    TWFTPHost changed = MakeHost("changed", "y", "v", "");
    changed.id = 77;
    ftp.Update(5, changed);
    EXPECT_EQ(ftp.hosts[1].label, "changed");
    EXPECT_EQ(ftp.hosts[1].id, 5) << "the stored id stays";
    EXPECT_EQ(ftp.hosts[3].label, "h4");
    ftp.Remove(5);
    ASSERT_EQ(ftp.hosts.size(), 3u);
    EXPECT_EQ(ftp.hosts[2].label, "h4") << "the first of two equal ids goes";

    std::vector<TWFTPHost> list(2);
    ftp.GetHostList(list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2].label, "h1");
}

TEST_F(TWFTPHostListTest, UnknownIdChangesNothingAndSavesNothing)
{
    TWFTP ftp;
    TWFTPHost host = MakeHost("A", "ftp.a.example", "anna", "");
    ftp.Add(host);
    wxRemoveFile(HostFile());
    ftp.Remove(42);
    ftp.Update(42, host);
    EXPECT_FALSE(FileExists(HostFile())) << "no save happened";
    EXPECT_EQ(ftp.hosts.size(), 2u);
}

TEST_F(TWFTPHostListTest, EmptyListSavesAnEmptyListAndReadsBackTheBuiltInHost)
{
    TWFTP ftp;
    ftp.hosts.clear();
    ftp.Save();
    EXPECT_EQ(Unscrambled(ReadFile(HostFile())),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright>\n  <FTPHost/>\n"
              "</Tomewright>\n");
    TWFTP again;
    ASSERT_EQ(again.hosts.size(), 1u);
    EXPECT_EQ(again.hosts[0].label, "For testing");
}

TEST(RemoveFTPPrefix, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://books.example", "books.example"},
        {"ftp://ftp://books.example", "ftp://books.example"},
        {"FTP://books.example", "FTP://books.example"},
        {"books.example/ftp://x", "books.example/ftp://x"},
        {" ftp://books.example", " ftp://books.example"},
        {"books.example", "books.example"},
        {"", ""},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(removeFTPPrefix(address), expected) << address;
}

} // namespace
