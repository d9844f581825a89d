// config.xml: every field, defaults, junk values, the remembered host's
// password in the credential store, and the settings table.
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CredentialStore.h"
#include "FTPHostPasswordRows.h"
#include "LogCapture.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWFileEncryptStream.h"
#include "TWPath.h"
#include "TestSupport.h"

namespace {

using tw::test::NestedXml;
using tw::test::ReadFile;
using tw::test::WriteFile;

class TWConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CredentialStore::Install(CredentialStore::CreateMemoryStore());
        wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
        wxRemoveFile(ConfigPath());
        Reset();
    }

    static wxString ConfigPath() { return TWConfig::GetConfigFile().GetFullPath(); }
    static std::string ConfigText() { return ReadFile(ConfigPath().utf8_string()); }
    static void WriteConfig(const std::string& xml)
    {
        ASSERT_TRUE(WriteFile(ConfigPath().utf8_string(), xml));
    }

    // The values of a fresh process.
    static void Reset()
    {
        TWConfig* c = TWConfig::Get();
        c->mainWindowX = 0;
        c->mainWindowY = 0;
        c->mainWindowWidth = -1;
        c->mainWindowHeight = -1;
        c->launchMode = LAUNCH_AUTOSCALE;
        c->publicationLocal = 1;
        c->autoCreateFirstApp = true;
        c->defaultHost = TWFTPHost();
        c->currentFTPHost = -1;
        c->ResetSetting("helpSiteBase");
        c->ResetSetting("appStoreHost");
    }
};

TEST_F(TWConfigTest, NoFileGivesTheDefaults)
{
    TWConfig* c = TWConfig::Get();
    c->mainWindowWidth = 500; // Load resets the geometry even without a file
    c->Load();
    EXPECT_EQ(c->mainWindowX, 0);
    EXPECT_EQ(c->mainWindowY, 0);
    EXPECT_EQ(c->mainWindowWidth, -1);
    EXPECT_EQ(c->mainWindowHeight, -1);
    EXPECT_EQ(c->launchMode, LAUNCH_AUTOSCALE);
    EXPECT_EQ(c->publicationLocal, 1);
    EXPECT_EQ(c->currentFTPHost, -1);
    EXPECT_TRUE(c->defaultHost.address.empty());
    EXPECT_TRUE(c->defaultHost.password.empty());
    EXPECT_FALSE(wxFileExists(ConfigPath())); // loading writes nothing
}

TEST_F(TWConfigTest, EveryFieldSurvivesARoundTrip)
{
    TWConfig* c = TWConfig::Get();
    c->mainWindowX = 12;
    c->mainWindowY = -30;
    c->mainWindowWidth = 1024;
    c->mainWindowHeight = 700;
    c->launchMode = LAUNCH_CUTESCALE;
    c->publicationLocal = 0;
    c->currentFTPHost = 3;
    c->defaultHost.id = 7;
    c->defaultHost.label = "My <host> & \"co\"";
    c->defaultHost.address = "ftp.example.org";
    c->defaultHost.httpAddress = "http://books.example.org/";
    c->defaultHost.username = "anna";
    c->defaultHost.password = wxString::FromUTF8("s3cr\xc3\xa9t pass");
    c->defaultHost.folder = "/pub/books";
    c->Save();

    const std::string text = ConfigText();
    EXPECT_NE(text.find("<TomewrightConfig mainWindowX=\"12\" mainWindowY=\"-30\" "
                        "mainWindowWidth=\"1024\" mainWindowHeight=\"700\" "
                        "AppLaunchImageMode=\"1\" currentFTPHost=\"3\" "
                        "defaultPublicationType=\"URL\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<FTPHostInfo label=\"My &lt;host&gt; &amp; &quot;co&quot;\" "
                        "address=\"ftp.example.org\" httpAddress=\"http://books.example.org/\" "
                        "username=\"anna\" folder=\"/pub/books\"/>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("pass"), std::string::npos) << "password in the clear: " << text;

    const TWFTPHost saved = c->defaultHost;
    Reset();
    c->Load();
    EXPECT_EQ(c->mainWindowX, 12);
    EXPECT_EQ(c->mainWindowY, -30);
    EXPECT_EQ(c->mainWindowWidth, 1024);
    EXPECT_EQ(c->mainWindowHeight, 700);
    EXPECT_EQ(c->launchMode, LAUNCH_CUTESCALE);
    EXPECT_EQ(c->publicationLocal, 0);
    EXPECT_EQ(c->currentFTPHost, 3);
    EXPECT_EQ(c->defaultHost.id, -1); // never stored
    EXPECT_EQ(c->defaultHost.label, saved.label);
    EXPECT_EQ(c->defaultHost.address, saved.address);
    EXPECT_EQ(c->defaultHost.httpAddress, saved.httpAddress);
    EXPECT_EQ(c->defaultHost.username, saved.username);
    EXPECT_EQ(c->defaultHost.password, saved.password); // from the store
    EXPECT_EQ(c->defaultHost.folder, saved.folder);
}

TEST_F(TWConfigTest, ValuesAreReadAsTheCLibraryReadsNumbers)
{
    struct Case
    {
        const char* attributes;
        int width;
        int height;
        int launchMode;
        int publicationLocal;
    };
    const Case cases[] = {
        {R"(mainWindowWidth="abc" mainWindowHeight=" 42px")", 0, 42, 0, 1},
        {R"(mainWindowWidth="+15" mainWindowHeight="-7.9" AppLaunchImageMode="5")", 15, -7, 5, 1},
        {R"(mainWindowWidth="99999999999999" defaultPublicationType="local")", 2147483647, -1, 0,
         0},
        {R"(defaultPublicationType="Local" AppLaunchImageMode="")", -1, -1, 0, 1},
        {R"(defaultPublicationType="URL")", -1, -1, 0, 0},
        {R"(defaultPublicationType="")", -1, -1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.attributes);
        TWConfig* c = TWConfig::Get();
        c->launchMode = 1;
        c->publicationLocal = 1;
        WriteConfig(std::string("<?xml version=\"1.0\"?>\n<TomewrightConfig ") + k.attributes +
                    "/>\n");
        c->Load();
        EXPECT_EQ(c->mainWindowWidth, k.width);
        EXPECT_EQ(c->mainWindowHeight, k.height);
        EXPECT_EQ(c->launchMode, k.launchMode); // absent: 0
        EXPECT_EQ(c->publicationLocal, k.publicationLocal);
    }
}

TEST_F(TWConfigTest, UnreadableFilesAndOtherRootsAndRepeatedHosts)
{
    TWConfig* c = TWConfig::Get();
    c->launchMode = 1;
    c->currentFTPHost = 4;
    {
        wxLogNull quiet; // the parser reports its error
        WriteConfig("<TomewrightConfig mainWindowX=\"5\"");
        c->Load();
    }
    EXPECT_EQ(c->mainWindowX, 0);
    EXPECT_EQ(c->launchMode, 1); // untouched: the file did not parse
    EXPECT_EQ(c->currentFTPHost, 4);
    // Nested deeper than any settings file: unreadable in the same way.
    WriteConfig("<TomewrightConfig mainWindowX=\"5\" AppLaunchImageMode=\"2\">" +
                NestedXml("FTPHostInfo", 200000) + "</TomewrightConfig>");
    c->Load();
    EXPECT_EQ(c->mainWindowX, 0);
    EXPECT_EQ(c->launchMode, 1);

    // Any root name; an absent currentFTPHost keeps the value held before;
    // a later FTPHostInfo overrides an earlier one attribute by attribute.
    WriteConfig("<Other mainWindowX=\"9\">"
                "<FTPHostInfo label=\"one\" address=\"a.example\" folder=\"/a\"/>"
                "<FTPHostInfo address=\"b.example\" username=\"bob\"/>"
                "</Other>");
    c->Load();
    EXPECT_EQ(c->mainWindowX, 9);
    EXPECT_EQ(c->currentFTPHost, 4);
    EXPECT_EQ(c->defaultHost.label, "one");
    EXPECT_EQ(c->defaultHost.address, "b.example");
    EXPECT_EQ(c->defaultHost.username, "bob");
    EXPECT_EQ(c->defaultHost.folder, "/a");
}

TEST_F(TWConfigTest, AnUnreadableFileIsKeptAsideAndTheUserToldOnce)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"truncated", "<TomewrightConfig mainWindowX=\"5\"><FTPHostInfo label=\"Mine\" addr"},
        {"no XML at all", std::string("\0\x01\xff binary", 10)},
        {"empty", ""},
        {"no root element", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n"},
        {"nested too deep", tw::test::NestedXml("TomewrightConfig", 200000, "mainWindowX=\"5\"")},
        {"nested too deep in windows-1252",
         tw::test::DeclaredXml("windows-1252", tw::test::NestedXml("TomewrightConfig", 1000000))},
        {"an entity declared", tw::test::EntityXml("TomewrightConfig", 1024, 3, true)},
    };
    const std::string why = "\n(its contents are not a well-formed settings file)";
    const wxString folder = TWConfig::GetDocumentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxArrayString before;
        wxDir::GetAllFiles(folder, &before, "config.xml.bad-*", wxDIR_FILES);
        for (const wxString& old : before)
            wxRemoveFile(old);
        WriteConfig(c.bytes);
        TWConfig* config = TWConfig::Get();
        {
            tw::test::LogCapture log;
            config->Load();
            EXPECT_FALSE(wxFileExists(ConfigPath())) << "moved before anything is saved";
            wxArrayString aside;
            wxDir::GetAllFiles(folder, &aside, "config.xml.bad-*", wxDIR_FILES);
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(ReadFile(aside[0].utf8_string()), c.bytes);
            EXPECT_TRUE(log.Contains(ConfigPath().utf8_string())) << log.All();
            EXPECT_TRUE(log.Contains(aside[0].utf8_string())) << log.All();

            // Told once, naming the kept file, and why.
            const wxString notice = config->TakeStartupNotice();
            EXPECT_NE(notice.Find("Config_ResetKeptAs\n" + aside[0] + why), wxNOT_FOUND) << notice;
            EXPECT_EQ(config->TakeStartupNotice(), "");

            // The next save writes a new file and leaves the old one alone.
            config->mainWindowWidth = 640;
            config->Save();
            EXPECT_NE(ConfigText().find("mainWindowWidth=\"640\""), std::string::npos);
            EXPECT_EQ(ReadFile(aside[0].utf8_string()), c.bytes);
        }
    }
    // What cannot be moved aside stays where it is, and why is told too.
    const struct
    {
        const char* what;
        std::function<bool(const std::string&)> make;
        const char* why;
        // Nothing was tried on what is no file: said so, with what brings
        // the settings back.
        const char* told;
    } left[] = {
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         "it is a FIFO", "Config_ResetLeftOnPurpose Config_BackOnceAFileIsThere"},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
         "it is a folder", "Config_ResetLeftOnPurpose Config_BackOnceAFileIsThere"},
        {"a link that leads nowhere",
         [](const std::string& path) { return ::symlink("sync/config.xml", path.c_str()) == 0; },
         "it is a symbolic link that leads nowhere", "Config_ResetLeftOnPurpose Config_BackOnceTheLinkLeadsToIt"},
    };
    for (const auto& row : left) {
        SCOPED_TRACE(row.what);
        wxRemoveFile(ConfigPath());
        ASSERT_TRUE(row.make(ConfigPath().utf8_string()));
        wxLogNull quiet;
        TWConfig::Get()->Load();
        const wxString notice = TWConfig::Get()->TakeStartupNotice();
        EXPECT_NE(notice.Find(row.told + ("\n" + ConfigPath()) + "\n(" + row.why + ")"),
                  wxNOT_FOUND)
            << notice;
        std::error_code ignored;
        std::filesystem::remove(ConfigPath().utf8_string(), ignored);
    }
    // A file that reads well says nothing.
    TWConfig::Get()->Load();
    EXPECT_EQ(TWConfig::Get()->TakeStartupNotice(), "");
}

TEST_F(TWConfigTest, ALegacyClearTextPasswordMovesIntoTheStore)
{
    WriteConfig("<TomewrightConfig><FTPHostInfo label=\"L\" address=\"ftp.old.example\" "
                "username=\"carl\" password=\"clear-text-pw\" folder=\"/\"/></TomewrightConfig>");
    TWConfig* c = TWConfig::Get();
    c->Load();
    EXPECT_EQ(c->defaultHost.password, "clear-text-pw");
    // Moved by the load itself: a start and quit leaves no password behind.
    EXPECT_EQ(ConfigText().find("clear-text-pw"), std::string::npos) << "after the load";
    c->Save();
    EXPECT_EQ(ConfigText().find("clear-text-pw"), std::string::npos) << ConfigText();
    EXPECT_EQ(ConfigText().find("password"), std::string::npos) << ConfigText();
    wxString stored;
    ASSERT_TRUE(CredentialStore::Get()->Lookup("ftp", "ftp.old.example", "carl", stored));
    EXPECT_EQ(stored, "clear-text-pw");

    // The store wins over anything a file still holds.
    WriteConfig("<TomewrightConfig><FTPHostInfo address=\"ftp.old.example\" username=\"carl\" "
                "password=\"stale\"/></TomewrightConfig>");
    c->Load();
    EXPECT_EQ(c->defaultHost.password, "clear-text-pw");
}

// The remembered host is what the upload dialog had typed: a user and
// password typed into the server's address go into their fields and the
// store, never into config.xml.
TEST_F(TWConfigTest, AUserAndPasswordInTheRememberedAddressGoIntoTheirFields)
{
    TWConfig* c = TWConfig::Get();
    c->defaultHost.address = "bob:SECRETPW9@127.0.0.1";
    c->Save();
    EXPECT_EQ(ConfigText().find("SECRETPW9"), std::string::npos) << ConfigText();
    EXPECT_NE(ConfigText().find("address=\"127.0.0.1\""), std::string::npos) << ConfigText();
    EXPECT_NE(ConfigText().find("username=\"bob\""), std::string::npos) << ConfigText();
    wxString stored;
    ASSERT_TRUE(CredentialStore::Get()->Lookup("ftp", "127.0.0.1", "bob", stored));
    EXPECT_EQ(stored, "SECRETPW9");

    // An older file that holds one: read into the fields, gone at the save.
    Reset();
    WriteConfig("<TomewrightConfig><FTPHostInfo address=\"ann:OLD%20PW8@ftp.old.example\" "
                "username=\"\"/></TomewrightConfig>");
    c->Load();
    EXPECT_EQ(c->defaultHost.address, "ftp.old.example");
    EXPECT_EQ(c->defaultHost.username, "ann");
    EXPECT_EQ(c->defaultHost.password, "OLD%20PW8");
    EXPECT_EQ(ConfigText().find("PW8"), std::string::npos) << "after the load";
    ASSERT_TRUE(CredentialStore::Get()->Lookup("ftp", "ftp.old.example", "ann", stored));
    EXPECT_EQ(stored, "OLD%20PW8");
    c->Save();
    EXPECT_EQ(ConfigText().find("PW8"), std::string::npos) << ConfigText();
}

TEST_F(TWConfigTest, AnEmptiedPasswordIsRemovedFromTheStore)
{
    TWConfig* c = TWConfig::Get();
    c->defaultHost.address = "ftp.example.org";
    c->defaultHost.username = "anna";
    c->defaultHost.password = "pw";
    c->Save();
    c->defaultHost.password.clear();
    c->Save();
    wxString stored;
    EXPECT_FALSE(CredentialStore::Get()->Lookup("ftp", "ftp.example.org", "anna", stored));
    c->Load();
    EXPECT_TRUE(c->defaultHost.password.empty());
}

TEST_F(TWConfigTest, AnEmptiedPasswordStaysWhileAnOlderListedHostReadsIt)
{
    // A host list saved by an older version: its host reads the entry of
    // its address and user name, which the remembered host shares, until
    // the list is saved again.
    ASSERT_TRUE(tw::test::WriteFile(
        TWConfig::GetFTPHostFile().GetFullPath().utf8_string(),
        "<Tomewright><FTPHost><Host ID=\"2\" label=\"Shop\" address=\"ftp.shared.example\" "
        "username=\"bea\"/></FTPHost></Tomewright>"));
    CredentialStore::Get()->Store("ftp", "ftp.shared.example", "bea", "listed-pw");
    TWConfig* c = TWConfig::Get();
    c->defaultHost.address = "ftp.shared.example";
    c->defaultHost.username = "bea";
    c->defaultHost.password.clear();
    c->Save();
    wxString stored;
    ASSERT_TRUE(CredentialStore::Get()->Lookup("ftp", "ftp.shared.example", "bea", stored));
    EXPECT_EQ(stored, "listed-pw");
    TWFTP list;
    ASSERT_EQ(list.hosts.size(), 1u);
    EXPECT_EQ(list.hosts[0].password, "listed-pw");
    wxRemoveFile(TWConfig::GetFTPHostFile().GetFullPath());
}

// The entries of address and user name that the remembered host leaves
// behind: one that neither the remembered host nor a host of the list reads
// goes at the next save, and only once the entry that replaces it is stored.
TEST_F(TWConfigTest, RememberedHostEntriesThatNothingReadsGo)
{
    auto refuse = std::make_shared<std::atomic<bool>>(false);
    CredentialStore::Install(CredentialStore::CreateMemoryStore(refuse));
    const wxString hostFile = TWConfig::GetFTPHostFile().GetFullPath();
    auto remember = [](const char* address, const char* password) {
        TWConfig* c = TWConfig::Get();
        c->defaultHost = TWFTPHost();
        c->defaultHost.address = address;
        c->defaultHost.username = "una";
        c->defaultHost.password = password;
        c->Save();
    };
    auto forget = [] {
        TWConfig::Get()->defaultHost = TWFTPHost();
        TWConfig::Get()->Save();
    };
    // A host list of one host, at address, as an older version saved it
    // (no entry of its own: it reads the entry of its address and user), or
    // with its own entry under its id.
    auto listed = [&](const char* address, bool ownEntry) {
        ASSERT_TRUE(WriteFile(hostFile.utf8_string(),
                              std::string("<Tomewright><FTPHost><Host ID=\"2\" label=\"Shop\" "
                                          "address=\"") +
                                  address + "\" username=\"una\"/></FTPHost></Tomewright>"));
        if (ownEntry)
            CredentialStore::Get()->StoreItem("ftp", 2, address, "una", "Shop", "item-pw");
    };
    const char* const kNone = "(no entry)";
    struct Row
    {
        const char* what;
        std::function<void()> act;
        // address -> the password of its entry (user "una").
        std::map<std::string, std::string> entries;
    };
    const Row rows[] = {
        {"a new remembered host's entry replaces the former one's",
         [&] {
             remember("ftp.a.example", "a-pw");
             remember("ftp.b.example", "b-pw");
         },
         {{"ftp.a.example", kNone}, {"ftp.b.example", "b-pw"}}},
        {"removing the remembered host leaves no entry of it",
         [&] {
             remember("ftp.a.example", "a-pw");
             remember("ftp.b.example", "b-pw");
             forget();
         },
         {{"ftp.a.example", kNone}, {"ftp.b.example", kNone}}},
        {"entries piled up before go at the next save",
         [&] {
             CredentialStore::Get()->Store("ftp", "ftp.a.example", "una", "a-pw");
             CredentialStore::Get()->Store("ftp", "ftp.b.example", "una", "b-pw");
             remember("ftp.c.example", "c-pw");
         },
         {{"ftp.a.example", kNone}, {"ftp.b.example", kNone}, {"ftp.c.example", "c-pw"}}},
        {"an entry that an older listed host reads stays",
         [&] {
             listed("ftp.a.example", false);
             remember("ftp.a.example", "a-pw");
             remember("ftp.b.example", "b-pw");
         },
         {{"ftp.a.example", "a-pw"}, {"ftp.b.example", "b-pw"}}},
        {"a listed host with an entry of its own reads none",
         [&] {
             listed("ftp.a.example", true);
             remember("ftp.a.example", "a-pw");
             forget();
         },
         {{"ftp.a.example", kNone}}},
        {"a store that fails clears nothing",
         [&] {
             remember("ftp.a.example", "a-pw");
             *refuse = true;
             remember("ftp.b.example", "b-pw");
             *refuse = false;
         },
         {{"ftp.a.example", "a-pw"}, {"ftp.b.example", kNone}}},
        {"a config.xml that cannot be written changes no entry",
         [&] {
             remember("ftp.a.example", "a-pw");
             wxRemoveFile(ConfigPath());
             ASSERT_TRUE(wxFileName::Mkdir(ConfigPath() + "/in-the-way", 0700,
                                           wxPATH_MKDIR_FULL));
             {
                 wxLogNull quiet;
                 remember("ftp.b.example", "b-pw");
             }
             ASSERT_TRUE(wxFileName::Rmdir(ConfigPath(), wxPATH_RMDIR_RECURSIVE));
         },
         {{"ftp.a.example", "a-pw"}, {"ftp.b.example", kNone}}},
        {"a host list that cannot be read keeps every entry its hosts may read",
         [&] {
             ASSERT_TRUE(WriteFile(hostFile.utf8_string(), "\x01 neither form of the list"));
             CredentialStore::Get()->Store("ftp", "ftp.a.example", "una", "a-pw");
             remember("ftp.b.example", "b-pw");
         },
         {{"ftp.a.example", "a-pw"}, {"ftp.b.example", "b-pw"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CredentialStore::Install(CredentialStore::CreateMemoryStore(refuse));
        wxRemoveFile(hostFile);
        wxRemoveFile(ConfigPath());
        Reset();
        row.act();
        for (const auto& [address, expected] : row.entries) {
            wxString password;
            EXPECT_EQ(CredentialStore::Get()->Lookup("ftp", address, "una", password)
                          ? password.utf8_string()
                          : kNone,
                      expected)
                << address;
        }
        // The hosts' own entries are no entries of an address.
        wxString item;
        if (CredentialStore::Get()->LookupItem("ftp", 2, "ftp.a.example", "una", item))
            EXPECT_EQ(item, "item-pw");
    }
    wxRemoveFile(hostFile);
    Reset();
}

// A password that only config.xml or ftp.cfg holds outlives every run that
// cannot keep it elsewhere: one without a keyring (passwords in memory
// only), and one whose keyring-id cannot be read.  The load leaves it in
// the file, and every save writes it back unchanged for the host it was
// held for, the hosts nobody touched included; what is typed meanwhile
// lasts for the session and never reaches the file.
TEST_F(TWConfigTest, APasswordOnlyAFileHoldsOutlivesARunThatCannotKeepIt)
{
    const std::string idFile =
        (TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName()).utf8_string();
    const std::string hostFile = TWConfig::GetFTPHostFile().GetFullPath().utf8_string();
    auto hostText = [&] {
        std::string bytes = ReadFile(hostFile);
        TWScrambleBytes(bytes.data(), bytes.size(), 0);
        return ReadFile(hostFile) + bytes; // either form
    };
    auto has = [](const std::string& text, const char* piece) {
        return text.find(piece) != std::string::npos;
    };
    auto host = [](long id, const char* address, const char* user, const char* password) {
        TWFTPHost made;
        made.id = id;
        made.label = "Shop";
        made.address = address;
        made.username = user;
        made.password = password;
        return made;
    };
    const struct
    {
        const char* what;
        bool noKeyring; // no keyring can be reached; else the memory store
        std::function<bool()> damage;
    } runs[] = {
        {"no keyring", true, [] { return true; }},
        {"keyring-id a folder", false, [&] { return ::mkdir(idFile.c_str(), 0700) == 0; }},
        {"keyring-id not an id", false, [&] { return WriteFile(idFile, "restored from a note\n"); }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        std::error_code ignored;
        std::filesystem::remove_all(idFile, ignored);
        Reset();
        CredentialStore::Install(CredentialStore::CreateMemoryStore()); // a session of its own
        std::optional<tw::test::NoKeyring> none;
        if (run.noKeyring)
            none.emplace();
        ASSERT_TRUE(run.damage());
        wxLogNull quiet; // the fall-back to memory is a warning

        // config.xml, as an older version left it.
        WriteConfig("<TomewrightConfig><FTPHostInfo label=\"Shop\" address=\"ftp.one\" "
                    "username=\"u1\" password=\"p1older\" folder=\"\"/></TomewrightConfig>");
        TWConfig* c = TWConfig::Get();
        c->Load();
        EXPECT_EQ(c->defaultHost.password, "p1older");
        EXPECT_TRUE(has(ConfigText(), "password=\"p1older\"")) << "after the load: " << ConfigText();
        c->mainWindowWidth = 640;
        c->Save();
        EXPECT_TRUE(has(ConfigText(), "password=\"p1older\"")) << "after a save: " << ConfigText();
        c->defaultHost.password = "typed-now";
        c->Save();
        // Written back, the older one would be the host's password again at
        // the next start, and nobody would be asked.
        EXPECT_FALSE(has(ConfigText(), "p1older")) << "once another is typed: " << ConfigText();
        EXPECT_FALSE(has(ConfigText(), "typed-now")) << ConfigText();
        wxString session;
        ASSERT_TRUE(CredentialStore::Get()->Lookup("ftp", "ftp.one", "u1", session));
        EXPECT_EQ(session, "typed-now") << "kept for the session";
        // The next start, with a session of its own, asks for it.
        CredentialStore::Install(run.noKeyring ? nullptr : CredentialStore::CreateMemoryStore());
        c->defaultHost = TWFTPHost();
        c->Load();
        EXPECT_EQ(c->defaultHost.address, "ftp.one");
        EXPECT_EQ(c->defaultHost.password, "") << "the older remembered password came back";
        c->defaultHost = host(-1, "ftp.other", "u1", "");
        c->Save();
        EXPECT_FALSE(has(ConfigText(), "p1older")) << "never written for another host";

        // ftp.cfg with two hosts' clear passwords.
        ASSERT_TRUE(WriteFile(hostFile,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright><FTPHost>\n"
                              "<Host ID=\"1\" label=\"Shop\" address=\"ftp.one\" username=\"u1\" "
                              "password=\"p1-file\" folder=\"\"/>\n"
                              "<Host ID=\"2\" label=\"Other\" address=\"ftp.two\" username=\"u2\" "
                              "password=\"p2-file\" folder=\"\"/>\n</FTPHost></Tomewright>\n"));
        {
            TWFTP list;
            ASSERT_EQ(list.hosts.size(), 2u);
            EXPECT_EQ(list.hosts[0].password, "p1-file");
            EXPECT_TRUE(has(hostText(), "p1-file") && has(hostText(), "p2-file")) << "after the load";
            TWFTPHost changed = host(1, "ftp.one", "u1", "p1-file");
            changed.folder = "books";
            list.Update(1, changed);
            EXPECT_TRUE(has(hostText(), "p1-file")) << "the host that changed";
            EXPECT_TRUE(has(hostText(), "p2-file")) << "the host nobody touched";
            list.Update(1, host(1, "ftp.one", "u1", "typed-here"));
            list.Update(2, host(2, "ftp.three", "u2", "p2-file"));
        }
        EXPECT_FALSE(has(hostText(), "p1-file")) << "once another is typed";
        EXPECT_FALSE(has(hostText(), "typed-here"));
        EXPECT_FALSE(has(hostText(), "p2-file")) << "never written for another address";
        TWFTP again;
        TWFTPHost back;
        ASSERT_TRUE(again.GetHost(1, back));
        EXPECT_EQ(back.password, "typed-here") << "kept for the session";
        // The next start, with a session of its own, asks for it.
        CredentialStore::Install(run.noKeyring ? nullptr : CredentialStore::CreateMemoryStore());
        TWFTP next;
        ASSERT_TRUE(next.GetHost(1, back));
        EXPECT_EQ(back.password, "") << "the older password came back";

        std::filesystem::remove_all(idFile, ignored);
        wxRemoveFile(hostFile);
    }
    Reset();
}

TEST_F(TWConfigTest, SettingsHaveBuiltInDefaultsAndSavedOverrides)
{
    TWConfig* c = TWConfig::Get();
    EXPECT_TRUE(TWConfig::IsKnownSetting("helpSiteBase"));
    EXPECT_FALSE(TWConfig::IsKnownSetting("noSuchSetting"));
    EXPECT_EQ(c->GetSetting("helpSiteBase"), "https://www.tomewright.example/");
    EXPECT_EQ(TWConfig::GetDefaultSetting("appStoreHost"), c->GetSetting("appStoreHost"));

    c->SetSetting("helpSiteBase", "http://127.0.0.1:8080/help/");
    c->Save();
    EXPECT_NE(ConfigText().find("<Setting name=\"helpSiteBase\" "
                                "value=\"http://127.0.0.1:8080/help/\"/>"),
              std::string::npos)
        << ConfigText();
    c->ResetSetting("helpSiteBase");
    c->Load();
    EXPECT_EQ(c->GetSetting("helpSiteBase"), "http://127.0.0.1:8080/help/");

    // Setting the default value again forgets the override: a later change
    // of the built-in value reaches the user.
    c->SetSetting("helpSiteBase", TWConfig::GetDefaultSetting("helpSiteBase"));
    c->Save();
    EXPECT_EQ(ConfigText().find("helpSiteBase"), std::string::npos) << ConfigText();

    // A setting this version does not know survives a save.
    WriteConfig("<TomewrightConfig><Setting name=\"fromANewerVersion\" value=\"v\"/>"
                "</TomewrightConfig>");
    c->Load();
    c->Save();
    EXPECT_NE(ConfigText().find("fromANewerVersion"), std::string::npos) << ConfigText();
}

TEST_F(TWConfigTest, SecretSettingsLiveInTheCredentialStoreOnly)
{
    TWConfig* c = TWConfig::Get();
    ASSERT_TRUE(TWConfig::IsSecretSetting("keystorePassword"));
    EXPECT_FALSE(TWConfig::IsSecretSetting("helpSiteBase"));
    const wxString builtIn = TWConfig::GetDefaultSetting("keystorePassword");
    EXPECT_EQ(c->GetSetting("keystorePassword"), builtIn);

    c->SetSetting("keystorePassword", "secret-setting-value");
    c->Save();
    EXPECT_EQ(ConfigText().find("secret-setting-value"), std::string::npos) << ConfigText();
    EXPECT_EQ(ConfigText().find("keystorePassword"), std::string::npos) << ConfigText();
    EXPECT_EQ(c->GetSetting("keystorePassword"), "secret-setting-value");
    wxString stored;
    EXPECT_TRUE(CredentialStore::Get()->Lookup("setting", "keystorePassword", "", stored));

    // A secret written into config.xml by hand is not taken from there.
    WriteConfig("<TomewrightConfig><Setting name=\"keystorePassword\" value=\"from-file\"/>"
                "</TomewrightConfig>");
    c->Load();
    EXPECT_EQ(c->GetSetting("keystorePassword"), "secret-setting-value");

    c->ResetSetting("keystorePassword");
    EXPECT_EQ(c->GetSetting("keystorePassword"), builtIn);
    EXPECT_FALSE(CredentialStore::Get()->Lookup("setting", "keystorePassword", "", stored));
}

TEST(CredentialStoreTest, MemoryStoreKeysOnKindAddressAndUser)
{
    auto store = CredentialStore::CreateMemoryStore();
    EXPECT_TRUE(store->Store("ftp", "a", "u", "one"));
    EXPECT_TRUE(store->Store("ftp", "a", "v", "two"));
    EXPECT_TRUE(store->Store("keystore", "a", "u", "three"));
    wxString pw;
    ASSERT_TRUE(store->Lookup("ftp", "a", "u", pw));
    EXPECT_EQ(pw, "one");
    ASSERT_TRUE(store->Lookup("keystore", "a", "u", pw));
    EXPECT_EQ(pw, "three");
    EXPECT_FALSE(store->Lookup("ftp", "b", "u", pw));
    EXPECT_TRUE(store->Store("ftp", "a", "u", "changed"));
    ASSERT_TRUE(store->Lookup("ftp", "a", "u", pw));
    EXPECT_EQ(pw, "changed");
    EXPECT_TRUE(store->Clear("ftp", "a", "u"));
    EXPECT_FALSE(store->Clear("ftp", "a", "u"));
    EXPECT_FALSE(store->Lookup("ftp", "a", "u", pw));
    ASSERT_TRUE(store->Lookup("ftp", "a", "v", pw));
}

// A data folder whose id cannot be read cannot tell its entries from
// another data folder's: it reaches none of the store's entries and changes
// none, and no id of its own is put in place of the damaged one.  What is
// stored meanwhile is kept for this session only (and said so), and the
// start-up tells the user once.
TEST(CredentialStoreTest, AnUnreadableFolderIdReachesNoEntry)
{
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    const std::string idFile =
        (TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName()).utf8_string();
    auto remove = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(idFile, ignored);
    };
    const struct
    {
        const char* what;
        std::function<bool()> make;
        const char* reason;
    } rows[] = {
        {"empty", [&] { return WriteFile(idFile, ""); }, "not an id"},
        {"not an id", [&] { return WriteFile(idFile, "not an id\n"); }, "not an id"},
        {"one digit that is none", [&] { return WriteFile(idFile, "0123456789abcdef0123456789abcdeX\n"); },
         "not an id"},
        {"a folder", [&] { return ::mkdir(idFile.c_str(), 0700) == 0; }, "it is a folder"},
        {"a FIFO", [&] { return ::mkfifo(idFile.c_str(), 0600) == 0; }, "it is a FIFO"},
        {"a link that leads nowhere", [&] { return ::symlink("gone/keyring-id", idFile.c_str()) == 0; },
         "leads nowhere"},
        {"larger than any id file", [&] { return WriteFile(idFile, std::string(5000, 'a')); },
         "larger than"},
        {"closed to its owner", [&] { return WriteFile(idFile, "x") && ::chmod(idFile.c_str(), 0) == 0; },
         "Permission denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (std::string(row.what) == "closed to its owner" && ::geteuid() == 0)
            continue; // root reads it all the same
        remove();
        auto store = CredentialStore::CreateMemoryStore();
        ASSERT_TRUE(store->Store("ftp", "a", "u", "one"));
        ASSERT_TRUE(store->StoreItem("ftp", 4, "a", "u", "host 4", "four"));
        ASSERT_TRUE(store->KeepsPasswords());
        EXPECT_EQ(store->TakeStartupNotice(), "") << "an id that reads";
        const std::string id = ReadFile(idFile);
        const auto before = tw::test::OlderEntries::All(*store);

        remove();
        ASSERT_TRUE(row.make());
        wxString pw;
        EXPECT_FALSE(store->Lookup("ftp", "a", "u", pw));
        EXPECT_FALSE(store->LookupItem("ftp", 4, "a", "u", pw));
        EXPECT_FALSE(store->Clear("ftp", "a", "u"));
        EXPECT_FALSE(store->ClearItem("ftp", 4));
        std::vector<CredentialStore::AddressAndUser> entries;
        EXPECT_TRUE(store->ListAddressEntries("ftp", entries));
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(store->KeepsPasswords());
        // Kept for this session, where nobody else reads it.
        EXPECT_TRUE(store->Store("ftp", "a", "u", "typed now"));
        ASSERT_TRUE(store->Lookup("ftp", "a", "u", pw));
        EXPECT_EQ(pw, "typed now");
        EXPECT_EQ(tw::test::OlderEntries::All(*store), before) << "no entry of the store changed";
        struct stat made;
        ASSERT_EQ(::lstat(idFile.c_str(), &made), 0) << "the damaged file stays where it is";
        if (S_ISREG(made.st_mode) && std::string(row.what) != "closed to its owner")
            EXPECT_NE(ReadFile(idFile), id);

        const std::string notice = store->TakeStartupNotice().utf8_string();
        EXPECT_EQ(notice.rfind("Keyring_IdUnreadable\n" + idFile + "\n(", 0), 0u) << notice;
        EXPECT_NE(notice.find(row.reason), std::string::npos) << notice;
        EXPECT_EQ(store->TakeStartupNotice(), "") << "told once";

        // Readable again: the data folder's own entries, as they were.
        ::chmod(idFile.c_str(), 0600);
        remove();
        ASSERT_TRUE(WriteFile(idFile, id));
        ASSERT_TRUE(store->Lookup("ftp", "a", "u", pw));
        EXPECT_EQ(pw, "one");
        ASSERT_TRUE(store->LookupItem("ftp", 4, "a", "u", pw));
        EXPECT_EQ(pw, "four");
    }
    remove();
}

// Without a keyring passwords are kept in memory for the session; the data
// folder's id is not written then, so that the older version's entries are
// copied into it once a keyring can be reached.
TEST(CredentialStoreTest, NoSecretServiceFailsFastAndFallsBackToMemory)
{
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    tw::test::NoKeyring none;
    tw::test::ForgetFolderId();
    auto platform = CredentialStore::CreatePlatformStore();
    const auto start = std::chrono::steady_clock::now();
    wxString pw;
    EXPECT_FALSE(platform->Store("ftp", "host", "user", "pw"));
    EXPECT_FALSE(platform->Lookup("ftp", "host", "user", pw));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // The process-wide store keeps the password for the session instead.
    {
        wxLogNull quiet; // the fall-back is reported once as a warning
        EXPECT_TRUE(CredentialStore::Get()->Store("ftp", "host", "user", "pw"));
        EXPECT_TRUE(CredentialStore::Get()->StoreItem("ftp", 2, "host", "user", "host 2", "pw2"));
    }
    ASSERT_TRUE(CredentialStore::Get()->Lookup("ftp", "host", "user", pw));
    EXPECT_EQ(pw, "pw");
    ASSERT_TRUE(CredentialStore::Get()->LookupItem("ftp", 2, "host", "user", pw));
    EXPECT_EQ(pw, "pw2");
    EXPECT_FALSE(CredentialStore::Get()->KeepsPasswords());
    EXPECT_TRUE(TWIsAbsent(TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName()))
        << "no id is written while passwords are kept in memory only";
}

TEST(CredentialStoreTest, AnItemsEntryIsHandedOnlyToItsAddressAndUser)
{
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    tw::test::CheckItemEntryRows(*CredentialStore::CreateMemoryStore());
}

} // namespace
