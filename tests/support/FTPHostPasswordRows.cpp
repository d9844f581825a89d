#include "FTPHostPasswordRows.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CredentialStore.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWFileEncryptStream.h"
#include "TestSupport.h"

namespace tw::test {

namespace {

const char kServer[] = "ftp://127.0.0.1";
const char kUser[] = "bob";

// What a file of an older version held: hosts without a password, which
// was kept by address and user name.
std::string OlderFile(const std::vector<std::pair<long, const char*>>& hosts)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright><FTPHost>\n";
    for (const auto& [id, label] : hosts)
        text += "<Host ID=\"" + std::to_string(id) + "\" label=\"" + label + "\" address=\"" +
                kServer + "\" httpAddress=\"http://127.0.0.1\" username=\"" + kUser +
                "\" password=\"\" folder=\"\"/>\n";
    return text + "</FTPHost></Tomewright>\n";
}

TWFTPHost Host(const char* label, const char* password)
{
    TWFTPHost host;
    host.label = label;
    host.address = kServer;
    host.httpAddress = "http://127.0.0.1";
    host.username = kUser;
    host.password = password;
    return host;
}

// label -> password, as a list loaded again from the file finds them.
std::map<std::string, std::string> Reloaded()
{
    TWFTP list;
    std::map<std::string, std::string> found;
    for (const TWFTPHost& host : list.hosts)
        found[host.label.utf8_string()] = host.password.utf8_string();
    return found;
}

const char kNone[] = "(no entry)";

std::string ItemEntry(CredentialStore& entries, long id)
{
    wxString password;
    return entries.LookupItem("ftp", id, password) ? password.utf8_string() : kNone;
}

std::string AddressEntry(CredentialStore& entries)
{
    wxString password;
    return entries.Lookup("ftp", kServer, kUser, password) ? password.utf8_string() : kNone;
}

CredentialStore::Key OlderAddressKey()
{
    return {{"kind", "ftp"}, {"address", kServer}, {"user", kUser}};
}

std::string Unscrambled(const std::string& path)
{
    std::string bytes = ReadFile(path);
    TWScrambleBytes(bytes.data(), bytes.size(), 0);
    return bytes;
}

} // namespace

std::string OlderEntries::Find(CredentialStore& store, const Key& key)
{
    wxString password;
    return LookupIn(store, key, password) ? password.utf8_string() : kNone;
}

SecondDataFolder::SecondDataFolder()
{
    wxGetEnv("XDG_DATA_HOME", &first);
    const wxString second = first + "-second";
    if (wxDirExists(second))
        wxFileName::Rmdir(second, wxPATH_RMDIR_RECURSIVE);
    wxSetEnv("XDG_DATA_HOME", second);
    TWConfig::Get()->defaultHost = TWFTPHost();
    TWConfig::Get()->Load();
}

SecondDataFolder::~SecondDataFolder()
{
    wxSetEnv("XDG_DATA_HOME", first);
    TWConfig::Get()->defaultHost = TWFTPHost();
}

void ForgetFolderId()
{
    wxRemoveFile(TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName());
}

void CheckFTPHostPasswordRows(CredentialStore& entries, std::atomic<bool>* refuseStores)
{
    using Passwords = std::map<std::string, std::string>;
    struct Row
    {
        const char* what;
        // Sets the list up (ftp.cfg and the store) and changes it; the
        // hosts "Local" and "Wrong pw" have one server and user name.
        std::function<void()> act;
        Passwords reloaded;
        // Entries left in the store: by id, and by address and user name.
        std::map<long, std::string> items;
        std::string addressEntry;
        // The row makes the store refuse (through refuseStores).
        bool refuses = false;
        // The older version's entry of that address and user name.
        std::string olderEntry = kNone;
    };
    // Two hosts of one server and user name, added as a user does.
    auto addBoth = [](TWFTP& list) {
        list.hosts.clear();
        TWFTPHost local = Host("Local", "s3cr3t-Pw!");
        TWFTPHost wrong = Host("Wrong pw", "badpass");
        list.Add(local);  // id 0
        list.Add(wrong);  // id 1
    };
    auto older = [](const std::vector<std::pair<long, const char*>>& hosts, const char* stored) {
        ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(),
                              OlderFile(hosts)));
        ForgetFolderId();
        ASSERT_TRUE(OlderEntries::Put(*CredentialStore::Get(), OlderAddressKey(), stored));
    };
    const std::string hostFile = TWConfig::GetFTPHostFile().GetFullPath().utf8_string();
    // A file of an older version with a password in a host's address, or
    // in clear text, or both.
    const std::string inAddress =
        "<Host ID=\"3\" label=\"Local\" address=\"ftp://alice:FtpS3cret@127.0.0.1\" "
        "httpAddress=\"\" username=\"\" password=\"\" folder=\"\"/>\n";
    const std::string inClear =
        "<Host ID=\"7\" label=\"Wrong pw\" address=\"ftp://127.0.0.1\" httpAddress=\"\" "
        "username=\"bob\" password=\"Clear-Pw9\" folder=\"\"/>\n";
    auto secretsInFile = [&](const std::string& hosts) {
        ASSERT_TRUE(WriteFile(hostFile,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright><FTPHost>\n" +
                                  hosts + "</FTPHost></Tomewright>\n"));
    };
    // Whether ftp.cfg holds a piece of either password, in either form.
    auto fileHoldsSecret = [&] {
        const std::string text = ReadFile(hostFile) + Unscrambled(hostFile);
        return text.find("S3cret") != std::string::npos ||
               text.find("Clear-Pw") != std::string::npos;
    };
    auto resave = [] {
        TWFTP list;
        list.Save();
    };
    // Stores refused while act runs.
    auto refusing = [refuseStores](const std::function<void()>& act) {
        *refuseStores = true;
        act();
        *refuseStores = false;
    };
    // A hand-edited file that gives the hosts "Local" and "Wrong pw" one
    // id, 3, whose entry holds the first one's password.
    auto oneIdTwice = [] {
        ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(),
                              OlderFile({{3, "Local"}, {3, "Wrong pw"}})));
        CredentialStore::Get()->StoreItem("ftp", 3, "Local", "first-pw");
    };
    // The id the later host of the two has after a load.
    auto laterID = [] {
        TWFTP list;
        for (const TWFTPHost& host : list.hosts)
            if (host.label == "Wrong pw")
                return host.id;
        return -1L;
    };
    const Row rows[] = {
        {"two hosts of one server and user, saved and loaded again",
         [&] {
             TWFTP list;
             addBoth(list);
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         kNone},
        {"editing one leaves the other",
         [&] {
             TWFTP list;
             addBoth(list);
             list.Update(1, Host("Wrong pw", "fixed"));
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "fixed"}},
         {{0, "s3cr3t-Pw!"}, {1, "fixed"}},
         kNone},
        {"removing one leaves the other's and deletes its own",
         [&] {
             TWFTP list;
             addBoth(list);
             list.Remove(0);
         },
         {{"Wrong pw", "badpass"}},
         {{0, kNone}, {1, "badpass"}},
         kNone},
        {"a host added on a removed host's id gets none of its password",
         [&] {
             TWFTP list;
             addBoth(list);
             list.Remove(1);
             TWFTPHost fresh = Host("Fresh", "");
             list.Add(fresh);
         },
         {{"Local", "s3cr3t-Pw!"}, {"Fresh", ""}},
         {{0, "s3cr3t-Pw!"}, {1, ""}},
         kNone},
        {"an older password of address and user is found and moved to the ids",
         [&] {
             older({{3, "Local"}, {7, "Wrong pw"}}, "old-pw");
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", "old-pw"}, {"Wrong pw", "old-pw"}}))
                 << "found before any save";
             resave();
         },
         {{"Local", "old-pw"}, {"Wrong pw", "old-pw"}},
         {{3, "old-pw"}, {7, "old-pw"}},
         kNone,
         false,
         "old-pw"},
        {"an older password that is also the remembered host's stays for it",
         [&] {
             older({{3, "Local"}}, "old-pw");
             TWConfig::Get()->defaultHost = Host("Remembered", "old-pw");
             resave();
         },
         {{"Local", "old-pw"}},
         {{3, "old-pw"}},
         "old-pw",
         false,
         "old-pw"},
        {"a host with an entry of its own never takes the older one",
         [&] {
             older({{3, "Local"}}, "old-pw");
             TWConfig::Get()->defaultHost = Host("Remembered", "old-pw");
             resave();
             TWFTP list;
             TWFTPHost emptied = Host("Local", "");
             list.Update(3, emptied);
         },
         {{"Local", ""}},
         {{3, ""}},
         "old-pw",
         false,
         "old-pw"},
        {"an older password stays while the ids' entries cannot be stored",
         [&] {
             older({{3, "Local"}, {7, "Wrong pw"}}, "old-pw");
             refusing(resave);
         },
         {{"Local", "old-pw"}, {"Wrong pw", "old-pw"}},
         {{3, kNone}, {7, kNone}},
         "old-pw",
         true,
         "old-pw"},
        {"an edit that cannot be stored leaves the earlier password, and the other host's",
         [&] {
             TWFTP list;
             addBoth(list);
             refusing([&] { list.Update(1, Host("Wrong pw", "fixed")); });
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         kNone,
         true},
        {"two hosts of one id: the later one gets an id of its own and none of the first's "
         "password",
         [&] {
             oneIdTwice();
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", "first-pw"}, {"Wrong pw", ""}}))
                 << "found before any save";
             EXPECT_EQ(laterID(), 4) << "above every id of the file";
             resave();
         },
         {{"Local", "first-pw"}, {"Wrong pw", ""}},
         {{3, "first-pw"}, {4, ""}},
         kNone},
        {"two hosts of one id: editing the later one leaves the first",
         [&] {
             oneIdTwice();
             TWFTP list;
             const long later = laterID();
             ASSERT_NE(later, 3);
             list.Update(later, Host("Wrong pw", "own-pw"));
         },
         {{"Local", "first-pw"}, {"Wrong pw", "own-pw"}},
         {{3, "first-pw"}, {4, "own-pw"}},
         kNone},
        {"two hosts of one id: the later one reads the older entry of its address and user",
         [&] {
             oneIdTwice();
             CredentialStore::Get()->Store("ftp", kServer, kUser, "old-pw");
             resave();
         },
         {{"Local", "first-pw"}, {"Wrong pw", "old-pw"}},
         {{3, "first-pw"}, {4, "old-pw"}},
         kNone},
        {"a list that holds one id twice never lets the later host overwrite the first's entry",
         [&] {
             TWFTP list;
             list.hosts = {Host("Local", "first-pw"), Host("Wrong pw", "second-pw")};
             list.hosts[0].id = list.hosts[1].id = 3;
             list.Save();
         },
         {{"Local", "first-pw"}, {"Wrong pw", ""}},
         {{3, "first-pw"}, {4, kNone}},
         kNone},
        {"a password in a host's address is taken out at the load, into the store, and the "
         "file is written without it",
         [&] {
             secretsInFile(inAddress);
             TWFTP list;
             ASSERT_EQ(list.hosts.size(), 1u);
             EXPECT_EQ(list.hosts[0].address, "ftp://127.0.0.1");
             EXPECT_EQ(list.hosts[0].username, "alice");
             EXPECT_EQ(list.hosts[0].password, "FtpS3cret");
             EXPECT_FALSE(fileHoldsSecret()) << Unscrambled(hostFile);
         },
         {{"Local", "FtpS3cret"}},
         {{3, "FtpS3cret"}},
         kNone},
        {"a clear-text password of an older file goes into the store at the load, and the "
         "file is written without it",
         [&] {
             secretsInFile(inClear);
             TWFTP list;
             EXPECT_FALSE(fileHoldsSecret()) << Unscrambled(hostFile);
         },
         {{"Wrong pw", "Clear-Pw9"}},
         {{7, "Clear-Pw9"}},
         kNone},
        {"passwords in the file stay there while the store refuses them",
         [&] {
             secretsInFile(inAddress + inClear);
             refusing([] { TWFTP list; });
             EXPECT_TRUE(fileHoldsSecret()) << "the only copy";
         },
         {{"Local", "FtpS3cret"}, {"Wrong pw", "Clear-Pw9"}},
         {{3, "FtpS3cret"}, {7, "Clear-Pw9"}},
         kNone,
         true},
        {"another data folder's host of the same id keeps its own password and this one's",
         [&] {
             TWFTP list;
             addBoth(list); // ids 0 and 1
             SecondDataFolder second;
             TWFTP other; // the built-in host, id 0
             TWFTPHost two = Host("Other", "p2");
             two.address = "ftp://127.0.0.2";
             EXPECT_EQ(other.Add(two), 1);
             TWFTP again;
             TWFTPHost back;
             ASSERT_TRUE(again.GetHost(1, back));
             EXPECT_EQ(back.password, "p2");
             TWConfig::Get()->Save();
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         kNone},
        {"another data folder's start leaves this one's remembered host",
         [&] {
             TWConfig::Get()->defaultHost = Host("Remembered", "rem-pw");
             TWConfig::Get()->Save();
             SecondDataFolder second;
             TWConfig::Get()->Save();
         },
         {{"For testing", ""}},
         {},
         "rem-pw"},
        {"another data folder's start leaves an older entry that a host of this one reads",
         [&] {
             older({{3, "Local"}}, "old-pw");
             SecondDataFolder second;
             TWConfig::Get()->Save();
         },
         {{"Local", "old-pw"}},
         {{3, kNone}},
         "old-pw",
         false,
         "old-pw"},
    };
    for (const Row& row : rows) {
        if (row.refuses && !refuseStores)
            continue; // the store cannot be made to refuse
        SCOPED_TRACE(row.what);
        wxRemoveFile(TWConfig::GetFTPHostFile().GetFullPath());
        TWConfig::Get()->defaultHost = TWFTPHost();
        for (long id : {0L, 1L, 3L, 4L, 7L})
            CredentialStore::Get()->ClearItem("ftp", id);
        CredentialStore::Get()->Clear("ftp", kServer, kUser);
        OlderEntries::Remove(*CredentialStore::Get(), OlderAddressKey());
        if (wxFileExists(TWConfig::GetConfigFile().GetFullPath()))
            wxRemoveFile(TWConfig::GetConfigFile().GetFullPath());

        row.act();
        EXPECT_EQ(Reloaded(), row.reloaded);
        for (const auto& [id, password] : row.items)
            EXPECT_EQ(ItemEntry(entries, id), password) << "id " << id;
        EXPECT_EQ(AddressEntry(entries), row.addressEntry);
        EXPECT_EQ(OlderEntries::Find(entries, OlderAddressKey()), row.olderEntry);
    }
    wxRemoveFile(TWConfig::GetFTPHostFile().GetFullPath());
    if (wxFileExists(TWConfig::GetConfigFile().GetFullPath()))
        wxRemoveFile(TWConfig::GetConfigFile().GetFullPath());
    TWConfig::Get()->defaultHost = TWFTPHost();
    CredentialStore::Get()->Clear("ftp", kServer, kUser);
    OlderEntries::Remove(*CredentialStore::Get(), OlderAddressKey());
}

} // namespace tw::test
