#include "FTPHostPasswordRows.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CredentialStore.h"
#include "TWConfig.h"
#include "TWFTP.h"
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

} // namespace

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
        CredentialStore::Get()->Store("ftp", kServer, kUser, stored);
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
         kNone},
        {"an older password that is also the remembered host's stays for it",
         [&] {
             older({{3, "Local"}}, "old-pw");
             TWConfig::Get()->defaultHost = Host("Remembered", "old-pw");
             resave();
         },
         {{"Local", "old-pw"}},
         {{3, "old-pw"}},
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
         "old-pw"},
        {"an older password stays while the ids' entries cannot be stored",
         [&] {
             older({{3, "Local"}, {7, "Wrong pw"}}, "old-pw");
             refusing(resave);
         },
         {{"Local", "old-pw"}, {"Wrong pw", "old-pw"}},
         {{3, kNone}, {7, kNone}},
         "old-pw",
         true},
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

        row.act();
        EXPECT_EQ(Reloaded(), row.reloaded);
        for (const auto& [id, password] : row.items)
            EXPECT_EQ(ItemEntry(entries, id), password) << "id " << id;
        EXPECT_EQ(AddressEntry(entries), row.addressEntry);
    }
    wxRemoveFile(TWConfig::GetFTPHostFile().GetFullPath());
    TWConfig::Get()->defaultHost = TWFTPHost();
    CredentialStore::Get()->Clear("ftp", kServer, kUser);
}

} // namespace tw::test
