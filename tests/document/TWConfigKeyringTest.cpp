// tw-test: keyring
// The remembered FTP host's password in the real Secret Service (a private
// D-Bus session with an unlocked keyring, started by the test wrapper).
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <string>

#include "CredentialStore.h"
#include "FTPHostPasswordRows.h"
#include "TWConfig.h"
#include "TestSupport.h"

namespace {

TEST(TWConfigKeyringTest, SecretServiceStoresLooksUpAndClears)
{
    auto store = CredentialStore::CreatePlatformStore();
    wxString pw;
    // An older version's entry of the same address and user name: its
    // attributes are a part of this data folder's, which is all the
    // keyring's own matching asks of an entry.
    const CredentialStore::Key older = {
        {"kind", "ftp"}, {"address", "ftp.keyring.example"}, {"user", "dora"}};
    ASSERT_TRUE(tw::test::OlderEntries::Put(*store, older, "older-pw"))
        << "no Secret Service in this session";
    ASSERT_TRUE(store->Store("ftp", "ftp.keyring.example", "dora",
                             wxString::FromUTF8("first \xc3\xa9")));
    ASSERT_TRUE(store->Lookup("ftp", "ftp.keyring.example", "dora", pw));
    EXPECT_EQ(pw, wxString::FromUTF8("first \xc3\xa9"));
    EXPECT_TRUE(store->Store("ftp", "ftp.keyring.example", "dora", "second"));
    ASSERT_TRUE(store->Lookup("ftp", "ftp.keyring.example", "dora", pw));
    EXPECT_EQ(pw, "second");
    // Another user, address or kind is another entry.
    EXPECT_FALSE(store->Lookup("ftp", "ftp.keyring.example", "eve", pw));
    EXPECT_FALSE(store->Lookup("ftp", "other.example", "dora", pw));
    EXPECT_FALSE(store->Lookup("keystore", "ftp.keyring.example", "dora", pw));
    EXPECT_TRUE(store->Clear("ftp", "ftp.keyring.example", "dora"));
    EXPECT_FALSE(store->Lookup("ftp", "ftp.keyring.example", "dora", pw));
    // Neither the store nor the clear reached the older entry.
    EXPECT_EQ(tw::test::OlderEntries::Find(*store, older), "older-pw");
    EXPECT_TRUE(tw::test::OlderEntries::Remove(*store, older));
}

TEST(TWConfigKeyringTest, ConfigKeepsThePasswordInTheKeyringOnly)
{
    CredentialStore::Install(nullptr); // the process-wide store: the platform's
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    TWConfig* c = TWConfig::Get();
    c->defaultHost.address = "ftp.books.example";
    c->defaultHost.username = "frank";
    c->defaultHost.password = "keyring-only-pw";
    c->Save();

    const std::string text = tw::test::ReadFile(TWConfig::GetConfigFile().GetFullPath().utf8_string());
    EXPECT_NE(text.find("ftp.books.example"), std::string::npos) << text;
    EXPECT_EQ(text.find("keyring-only-pw"), std::string::npos) << text;

    wxString pw;
    ASSERT_TRUE(CredentialStore::CreatePlatformStore()->Lookup("ftp", "ftp.books.example", "frank",
                                                               pw));
    EXPECT_EQ(pw, "keyring-only-pw");

    c->defaultHost.password.clear();
    c->Load();
    EXPECT_EQ(c->defaultHost.password, "keyring-only-pw");
}

// The entries that hosts once remembered left in the keyring: the search
// of the keyring finds them, and those that nothing reads go at the next
// save; the hosts' own entries and entries of other kinds stay.
TEST(TWConfigKeyringTest, RememberedHostEntriesThatNothingReadsGo)
{
    CredentialStore::Install(nullptr); // the process-wide store: the platform's
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    wxRemoveFile(TWConfig::GetFTPHostFile().GetFullPath());
    auto keyring = CredentialStore::CreatePlatformStore();
    ASSERT_TRUE(keyring->Store("ftp", "ftp.pile-a.example", "una", "a-pw"))
        << "no Secret Service in this session";
    ASSERT_TRUE(keyring->Store("ftp", "ftp.pile-b.example", "una", "b-pw"));
    ASSERT_TRUE(keyring->StoreItem("ftp", 9, "ftp.pile-a.example", "una", "a listed host", "item-pw"));
    ASSERT_TRUE(keyring->Store("setting", "ftp.pile-a.example", "una", "other-kind"));

    TWConfig* c = TWConfig::Get();
    c->defaultHost = TWFTPHost();
    c->defaultHost.address = "ftp.pile-c.example";
    c->defaultHost.username = "una";
    c->defaultHost.password = "c-pw";
    c->Save();
    wxString pw;
    EXPECT_FALSE(keyring->Lookup("ftp", "ftp.pile-a.example", "una", pw));
    EXPECT_FALSE(keyring->Lookup("ftp", "ftp.pile-b.example", "una", pw));
    ASSERT_TRUE(keyring->Lookup("ftp", "ftp.pile-c.example", "una", pw));
    EXPECT_EQ(pw, "c-pw");
    ASSERT_TRUE(keyring->LookupItem("ftp", 9, "ftp.pile-a.example", "una", pw));
    EXPECT_EQ(pw, "item-pw");
    ASSERT_TRUE(keyring->Lookup("setting", "ftp.pile-a.example", "una", pw));
    EXPECT_EQ(pw, "other-kind");

    // No remembered host: no entry of one.
    c->defaultHost = TWFTPHost();
    c->Save();
    EXPECT_FALSE(keyring->Lookup("ftp", "ftp.pile-c.example", "una", pw));
    EXPECT_TRUE(keyring->LookupItem("ftp", 9, "ftp.pile-a.example", "una", pw));

    keyring->ClearItem("ftp", 9);
    keyring->Clear("setting", "ftp.pile-a.example", "una");
}

// An item's entry in the keyring is handed only to the server and user it
// was stored for, and the keyring's own matching of a store (which replaces
// every entry that has all the attributes stored) reaches no other entry.
TEST(TWConfigKeyringTest, AnItemsEntryIsHandedOnlyToItsAddressAndUser)
{
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    CredentialStore::Install(nullptr); // the program's own: the keyring is asked whether it answers
    EXPECT_TRUE(CredentialStore::Get()->KeepsPasswords());
    tw::test::CheckItemEntryRows(*CredentialStore::CreatePlatformStore());
}

} // namespace
