// tw-test: keyring
// The remembered FTP host's password in the real Secret Service (a private
// D-Bus session with an unlocked keyring, started by the test wrapper).
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <string>

#include "CredentialStore.h"
#include "TWConfig.h"
#include "TestSupport.h"

namespace {

TEST(TWConfigKeyringTest, SecretServiceStoresLooksUpAndClears)
{
    auto store = CredentialStore::CreatePlatformStore();
    wxString pw;
    ASSERT_TRUE(store->Store("ftp", "ftp.keyring.example", "dora",
                             wxString::FromUTF8("first \xc3\xa9")))
        << "no Secret Service in this session";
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

} // namespace
