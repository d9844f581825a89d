#include "FTPHostPasswordRows.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CredentialStore.h"
#include "KeyringLock.h"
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

// The entry of host id, stored for the server and user.
std::string ItemEntry(CredentialStore& entries, long id)
{
    wxString password;
    return entries.LookupItem("ftp", id, kServer, kUser, password) ? password.utf8_string()
                                                                   : kNone;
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

// The id an earlier version's id file holds (an id alone), and the entry
// that version stored there for host 3: by id alone, without the host's
// server and user name.
const char kEarlierId[] = "00112233445566778899aabbccddeeff";

CredentialStore::Key EarlierItemKey()
{
    return {{"kind", "ftp"}, {"id", "3"}, {"folder", kEarlierId}};
}

std::string FolderIdFile()
{
    return (TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName()).utf8_string();
}

// While it lives, the data folder stands under another name in the same
// file system, as a user's mv leaves it.
class MovedDataFolder
{
public:
    MovedDataFolder()
    {
        wxGetEnv("XDG_DATA_HOME", &first);
        moved = first + "-moved";
        EXPECT_EQ(::rename(first.utf8_str(), moved.utf8_str()), 0);
        wxSetEnv("XDG_DATA_HOME", moved);
    }
    ~MovedDataFolder()
    {
        ::rename(moved.utf8_str(), first.utf8_str());
        wxSetEnv("XDG_DATA_HOME", first);
    }

private:
    wxString first;
    wxString moved;
};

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

std::map<CredentialStore::Key, std::string> OlderEntries::All(CredentialStore& store)
{
    std::vector<Key> keys;
    EXPECT_TRUE(ListIn(store, {}, keys));
    std::map<Key, std::string> all;
    for (const Key& key : keys)
        all[key] = Find(store, key);
    return all;
}

SecondDataFolder::SecondDataFolder(Start start)
{
    wxGetEnv("XDG_DATA_HOME", &first);
    const wxString second = first + "-second";
    if (wxDirExists(second))
        wxFileName::Rmdir(second, wxPATH_RMDIR_RECURSIVE);
    if (start != Start::Empty)
        EXPECT_EQ(RunProcess({"cp", "-a", first.utf8_string(), second.utf8_string()}), 0);
    wxSetEnv("XDG_DATA_HOME", second);
    if (start == Start::ReadOnlyCopyOfFirst) {
        readOnly = TWConfig::GetDocumentPath();
        // The mode alone does not stop root: the folder is made immutable too.
        EXPECT_EQ(::chmod(readOnly.utf8_str(), 0555), 0);
        if (::geteuid() == 0)
            RunProcess({"chattr", "+i", readOnly.utf8_string()});
        const std::string probe = (readOnly + "/probe").utf8_string();
        EXPECT_FALSE(WriteFile(probe, "x")) << "the copy could not be made read-only";
        ::unlink(probe.c_str());
    }
    TWConfig::Get()->defaultHost = TWFTPHost();
    TWConfig::Get()->Load();
}

SecondDataFolder::~SecondDataFolder()
{
    if (!readOnly.empty()) {
        if (::geteuid() == 0)
            RunProcess({"chattr", "-i", readOnly.utf8_string()});
        ::chmod(readOnly.utf8_str(), 0700);
    }
    wxSetEnv("XDG_DATA_HOME", first);
    TWConfig::Get()->defaultHost = TWFTPHost();
}

NoKeyring::NoKeyring()
{
    hadBus = wxGetEnv("DBUS_SESSION_BUS_ADDRESS", &bus);
    wxUnsetEnv("DBUS_SESSION_BUS_ADDRESS");
    hadRuntime = wxGetEnv("XDG_RUNTIME_DIR", &runtime);
    wxSetEnv("XDG_RUNTIME_DIR", wxString::FromUTF8(MakeTempDir("run")));
    CredentialStore::Install(nullptr);
}

NoKeyring::~NoKeyring()
{
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    if (hadBus)
        wxSetEnv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (hadRuntime)
        wxSetEnv("XDG_RUNTIME_DIR", runtime);
    else
        wxUnsetEnv("XDG_RUNTIME_DIR");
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
        "<Host ID=\"3\" label=\"Local\" address=\"ftp://bob:FtpS3cret@127.0.0.1\" "
        "httpAddress=\"\" username=\"\" password=\"\" folder=\"\"/>\n";
    const std::string inClear =
        "<Host ID=\"7\" label=\"Wrong pw\" address=\"ftp://127.0.0.1\" httpAddress=\"\" "
        "username=\"bob\" password=\"Clear-Pw9\" folder=\"\"/>\n";
    auto secretsInFile = [&](const std::string& hosts) {
        ASSERT_TRUE(WriteFile(hostFile,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright><FTPHost>\n" +
                                  hosts + "</FTPHost></Tomewright>\n"));
    };
    // Whether ftp.cfg holds text, in either form.
    auto fileHolds = [&](const char* text) {
        return (ReadFile(hostFile) + Unscrambled(hostFile)).find(text) != std::string::npos;
    };
    // Whether ftp.cfg holds a piece of either password.
    auto fileHoldsSecret = [&] { return fileHolds("S3cret") || fileHolds("Clear-Pw"); };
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
        CredentialStore::Get()->StoreItem("ftp", 3, kServer, kUser, "Local", "first-pw");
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
             EXPECT_EQ(list.hosts[0].username, "bob");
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
        {"a data folder new to this version reads none of another data folder's entries",
         [&] {
             TWFTP list;
             addBoth(list); // ids 0 and 1
             TWConfig::Get()->defaultHost = Host("Remembered", "rem-pw");
             TWConfig::Get()->Save();
             SecondDataFolder second;
             wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
             ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(),
                                   OlderFile({{0, "Local"}, {1, "Wrong pw"}})));
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", ""}, {"Wrong pw", ""}}));
             EXPECT_EQ(AddressEntry(*CredentialStore::Get()), kNone);
             wxRemoveFile(TWConfig::GetFTPHostFile().GetFullPath());
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         "rem-pw"},
        {"a copied data folder takes an id of its own and leaves the original's passwords",
         [&] {
             TWFTP list;
             addBoth(list); // ids 0 and 1
             const std::string id = ReadFile(FolderIdFile());
             {
                 SecondDataFolder copy(SecondDataFolder::Start::CopyOfFirst);
                 EXPECT_EQ(Reloaded(), (Passwords{{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}}))
                     << "the copy starts with the original's passwords";
                 EXPECT_NE(ReadFile(FolderIdFile()), id);
                 TWFTP copied;
                 copied.Remove(1);
                 TWFTPHost other = Host("Other", "p2-for-two");
                 other.address = "ftp://127.0.0.2";
                 other.username = "u2";
                 EXPECT_EQ(copied.Add(other), 1) << "the removed host's id again";
                 EXPECT_EQ(Reloaded(), (Passwords{{"Local", "s3cr3t-Pw!"}, {"Other", "p2-for-two"}}));
             }
             EXPECT_EQ(ReadFile(FolderIdFile()), id) << "the original's id file is its own";
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         kNone},
        {"a data folder moved within its file system keeps its id and its passwords",
         [&] {
             TWFTP list;
             addBoth(list);
             const std::string id = ReadFile(FolderIdFile());
             MovedDataFolder moved;
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}}));
             EXPECT_EQ(ReadFile(FolderIdFile()), id);
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         kNone},
        {"an id file of the earlier version gives way to one of this folder, with copies of its "
         "entries, which stay as they are",
         [&] {
             ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(),
                                   OlderFile({{3, "Local"}})));
             ASSERT_TRUE(WriteFile(FolderIdFile(), std::string(kEarlierId) + "\n"));
             ASSERT_TRUE(OlderEntries::Put(*CredentialStore::Get(), EarlierItemKey(), "earlier-pw"));
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", "earlier-pw"}}));
             const std::string made = ReadFile(FolderIdFile());
             EXPECT_EQ(made.rfind(kEarlierId, 0), std::string::npos) << made;
             EXPECT_NE(made.find("\nfolder "), std::string::npos) << made;
             resave();
             EXPECT_EQ(OlderEntries::Find(*CredentialStore::Get(), EarlierItemKey()), "earlier-pw")
                 << "the id it found keeps its entries";
             OlderEntries::Remove(*CredentialStore::Get(), EarlierItemKey());
         },
         {{"Local", "earlier-pw"}},
         {{3, "earlier-pw"}},
         kNone},
        {"a host whose server no longer is the one its entry was stored for gets no password",
         [&] {
             TWFTP list;
             addBoth(list); // ids 0 and 1
             // Edited by hand, or by another program: host 1 is now another server.
             std::string text = OlderFile({{0, "Local"}, {1, "Wrong pw"}});
             const std::string second = "ID=\"1\" label=\"Wrong pw\" address=\"" + std::string(kServer);
             text.replace(text.find(second), second.size(),
                          "ID=\"1\" label=\"Wrong pw\" address=\"ftp://127.0.0.2");
             ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(), text));
         },
         {{"Local", "s3cr3t-Pw!"}, {"Wrong pw", ""}},
         {{0, "s3cr3t-Pw!"}, {1, "badpass"}},
         kNone},
        {"a change of the list while the store refuses writes back every password the file held",
         [&] {
             secretsInFile(inAddress + inClear);
             refusing([&] {
                 TWFTP list;
                 TWFTPHost changed;
                 ASSERT_TRUE(list.GetHost(3, changed));
                 changed.folder = "books";
                 list.Update(3, changed);
                 EXPECT_TRUE(fileHolds("FtpS3cret")) << "the host that changed";
                 EXPECT_TRUE(fileHolds("Clear-Pw9")) << "the host nobody touched";
             });
         },
         {{"Local", "FtpS3cret"}, {"Wrong pw", "Clear-Pw9"}},
         {{3, "FtpS3cret"}, {7, "Clear-Pw9"}},
         kNone,
         true},
        {"a host given another server while the store refuses takes no password of the file "
         "along",
         [&] {
             secretsInFile(inAddress + inClear);
             refusing([&] {
                 TWFTP list;
                 TWFTPHost moved;
                 ASSERT_TRUE(list.GetHost(7, moved));
                 moved.address = "ftp://127.0.0.2";
                 list.Update(7, moved);
                 EXPECT_TRUE(fileHolds("FtpS3cret"));
                 EXPECT_FALSE(fileHolds("Clear-Pw9"));
             });
         },
         {{"Local", "FtpS3cret"}, {"Wrong pw", ""}},
         {{3, "FtpS3cret"}, {7, kNone}},
         kNone,
         true},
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

void CheckLockedKeyringRows()
{
    using Passwords = std::map<std::string, std::string>;
    // The keyring's own entries, whatever the program's store makes of them.
    auto keyringStore = CredentialStore::CreatePlatformStore();
    CredentialStore& keyring = *keyringStore;
    auto keyringSize = [] { return OlderEntries::All(*CredentialStore::CreatePlatformStore()).size(); };
    auto keeping = [] { return CredentialStore::Get()->PasswordsKept(); };
    const std::string hostFile = TWConfig::GetFTPHostFile().GetFullPath().utf8_string();
    auto hostFileHolds = [&](const char* text) {
        return (ReadFile(hostFile) + Unscrambled(hostFile)).find(text) != std::string::npos;
    };
    auto addBoth = [] {
        TWFTP list;
        list.hosts.clear();
        TWFTPHost local = Host("Local", "s3cr3t-Pw!");
        TWFTPHost wrong = Host("Wrong pw", "badpass");
        list.Add(local); // id 0
        list.Add(wrong); // id 1
    };
    // An entry of host 1 as the previous version stored it, under the id
    // of its one-line id file.
    const CredentialStore::Key previous = {{"kind", "ftp"}, {"id", "1"}, {"folder", kEarlierId}};
    struct Row
    {
        const char* what;
        // Runs with the keyring locked, and unlocks it (as the user who
        // answers its prompt) where it checks what follows.
        std::function<void(LockedKeyring&)> act;
    };
    const Row rows[] = {
        {"an upgrade started while the keyring is locked keeps the old id file and copies "
         "nothing; unlocked, host 1 has its password",
         [&](LockedKeyring& locked) {
             const size_t before = keyringSize();
             const std::string idBefore = ReadFile(FolderIdFile());
             EXPECT_EQ(keeping(), CredentialStore::Keeping::Locked);
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", ""}}));
             {
                 TWFTP list;
                 list.Save();
                 TWConfig::Get()->Save();
             }
             EXPECT_EQ(ReadFile(FolderIdFile()), idBefore) << "no new id while locked";
             EXPECT_EQ(keyringSize(), before) << "nothing copied while locked";
             locked.Unlock();
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", "p1-old"}}));
             const std::string made = ReadFile(FolderIdFile());
             EXPECT_EQ(made.rfind(kEarlierId, 0), std::string::npos) << made;
             EXPECT_NE(made.find("\nfolder "), std::string::npos) << made;
             EXPECT_EQ(keeping(), CredentialStore::Keeping::Kept);
             EXPECT_EQ(OlderEntries::Find(keyring, previous), "p1-old") << "the old id's entry stays";
         }},
        {"a copy started while the keyring is locked keeps the original's id file and copies "
         "nothing; unlocked, it has the original's passwords",
         [&](LockedKeyring& locked) {
             locked.Unlock();
             addBoth();
             const std::string id = ReadFile(FolderIdFile());
             LockedKeyring again;
             const size_t before = keyringSize();
             SecondDataFolder copy(SecondDataFolder::Start::CopyOfFirst);
             EXPECT_EQ(keeping(), CredentialStore::Keeping::Locked);
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", ""}, {"Wrong pw", ""}}));
             EXPECT_EQ(ReadFile(FolderIdFile()), id) << "no new id while locked";
             EXPECT_EQ(keyringSize(), before) << "nothing copied while locked";
             again.Unlock();
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", "s3cr3t-Pw!"}, {"Wrong pw", "badpass"}}));
             EXPECT_NE(ReadFile(FolderIdFile()), id);
             EXPECT_EQ(keyringSize(), before + 2) << "one copy of each";
         }},
        {"a password typed while the keyring is locked lasts for the session, in no file",
         [&](LockedKeyring& locked) {
             const size_t before = keyringSize();
             {
                 TWFTP list;
                 TWFTPHost typed = Host("Typed", "typed-while-locked");
                 list.Add(typed);
             }
             EXPECT_EQ(Reloaded()["Typed"], "typed-while-locked");
             EXPECT_FALSE(hostFileHolds("typed-while-locked"));
             TWConfig::Get()->defaultHost = Host("Remembered", "remembered-while-locked");
             TWConfig::Get()->Save();
             EXPECT_EQ(ReadFile(TWConfig::GetConfigFile().GetFullPath().utf8_string())
                           .find("remembered-while-locked"),
                       std::string::npos);
             EXPECT_EQ(keyringSize(), before) << "nothing reached the locked keyring";
             locked.Unlock();
             EXPECT_EQ(Reloaded()["Typed"], "typed-while-locked");
         }},
        {"the remembered host's password, not read at a start while locked, outlives the saves "
         "before and after the unlock",
         [&](LockedKeyring& locked) {
             locked.Unlock();
             TWConfig::Get()->defaultHost = Host("Remembered", "rem-pw");
             TWConfig::Get()->Save();
             LockedKeyring again;
             TWConfig::Get()->defaultHost = TWFTPHost();
             TWConfig::Get()->Load();
             EXPECT_EQ(TWConfig::Get()->defaultHost.password, "");
             TWConfig::Get()->Save();
             again.Unlock();
             TWConfig::Get()->Save(); // the main window's, at the end
             EXPECT_EQ(AddressEntry(*CredentialStore::Get()), "rem-pw");
             TWConfig::Get()->defaultHost = TWFTPHost();
             TWConfig::Get()->Load();
             EXPECT_EQ(TWConfig::Get()->defaultHost.password, "rem-pw");
         }},
        {"asked to unlock where no prompt can be shown, the keyring stays locked and keeps "
         "nothing",
         [&](LockedKeyring&) {
             const std::string idBefore = ReadFile(FolderIdFile());
             CredentialStore::Get()->AskToUnlock(20000); // no display here
             CredentialStore::Install(nullptr);
             EXPECT_EQ(keeping(), CredentialStore::Keeping::Locked);
             EXPECT_EQ(Reloaded(), (Passwords{{"Local", ""}}));
             EXPECT_EQ(ReadFile(FolderIdFile()), idBefore);
         }},
        {"a copy that cannot be written copies nothing, start after start",
         [&](LockedKeyring& locked) {
             locked.Unlock();
             addBoth();
             const size_t before = keyringSize();
             for (int start = 0; start < 3; ++start) {
                 SecondDataFolder copy(SecondDataFolder::Start::ReadOnlyCopyOfFirst);
                 EXPECT_EQ(keeping(), CredentialStore::Keeping::FolderUnwritable);
                 Reloaded();
                 EXPECT_EQ(keyringSize(), before) << "start " << start;
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A data folder of the previous version: a one-line id file and an
        // entry of host 1 under it.
        ForgetFolderId();
        ASSERT_TRUE(WriteFile(hostFile, OlderFile({{1, "Local"}})));
        ASSERT_TRUE(WriteFile(FolderIdFile(), std::string(kEarlierId) + "\n"));
        ASSERT_TRUE(OlderEntries::Put(keyring, previous, "p1-old"));
        TWConfig::Get()->defaultHost = TWFTPHost();
        if (wxFileExists(TWConfig::GetConfigFile().GetFullPath()))
            wxRemoveFile(TWConfig::GetConfigFile().GetFullPath());
        CredentialStore::Install(nullptr); // a start of its own
        {
            LockedKeyring locked;
            row.act(locked);
        }
        for (long id : {0L, 1L, 2L})
            CredentialStore::Get()->ClearItem("ftp", id);
        CredentialStore::Get()->Clear("ftp", kServer, kUser);
        OlderEntries::Remove(keyring, previous);
    }
    wxRemoveFile(hostFile);
    ForgetFolderId();
    TWConfig::Get()->defaultHost = TWFTPHost();
}

void CheckItemEntryRows(CredentialStore& store)
{
    const CredentialStore::Key olderItem = {{"kind", "ftp"}, {"id", "3"}};
    ASSERT_TRUE(OlderEntries::Put(store, olderItem, "older-item"));
    ForgetFolderId();
    wxString pw;
    // Copied into this data folder when it first starts: read by id alone,
    // as the earlier version stored it, until the host is stored again.
    ASSERT_TRUE(store.LookupItem("ftp", 3, "ftp.one", "u1", pw));
    EXPECT_EQ(pw, "older-item");
    ASSERT_TRUE(store.StoreItem("ftp", 3, "ftp.one", "u1", "host 3", "p1-for-one"));
    ASSERT_TRUE(store.LookupItem("ftp", 3, "ftp.one", "u1", pw));
    EXPECT_EQ(pw, "p1-for-one");
    for (const auto& [address, user] :
         {std::pair{"ftp.two", "u1"}, std::pair{"ftp.one", "u2"}, std::pair{"ftp.one", ""}}) {
        SCOPED_TRACE(std::string(address) + " " + user);
        EXPECT_FALSE(store.LookupItem("ftp", 3, address, user, pw));
    }
    // An address entry of the same server and user name is another entry.
    ASSERT_TRUE(store.Store("ftp", "ftp.one", "u1", "address-pw"));
    ASSERT_TRUE(store.LookupItem("ftp", 3, "ftp.one", "u1", pw));
    EXPECT_EQ(pw, "p1-for-one");
    // Another host on id 3: the first one's entry goes with the store.
    ASSERT_TRUE(store.StoreItem("ftp", 3, "ftp.two", "u2", "host 3", "p2-for-two"));
    EXPECT_FALSE(store.LookupItem("ftp", 3, "ftp.one", "u1", pw));
    ASSERT_TRUE(store.LookupItem("ftp", 3, "ftp.two", "u2", pw));
    EXPECT_EQ(pw, "p2-for-two");
    EXPECT_TRUE(store.ClearItem("ftp", 3));
    EXPECT_FALSE(store.LookupItem("ftp", 3, "ftp.two", "u2", pw));
    EXPECT_FALSE(store.LookupItem("ftp", 3, "ftp.one", "u1", pw)) << "never the older entry";
    EXPECT_EQ(OlderEntries::Find(store, olderItem), "older-item");
    ASSERT_TRUE(store.Lookup("ftp", "ftp.one", "u1", pw));
    EXPECT_EQ(pw, "address-pw");
    store.Clear("ftp", "ftp.one", "u1");
    OlderEntries::Remove(store, olderItem);
}

} // namespace tw::test
