// tw-test: keyring
// The Android keystore's password in the real Secret Service (a private
// D-Bus session with an unlocked keyring, started by the test wrapper).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CredentialStore.h"
#include "FTPHostPasswordRows.h"
#include "TWAppConfig.h"
#include "TWConfig.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

TEST(KeystoreKeyringTest, AUserPasswordLivesInTheKeyringOnly)
{
    const wxString builtIn = TWConfig::GetDefaultSetting("keystorePassword");
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), builtIn);

    const wxString mine = "keyring keystore pass";
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(mine)) << "no Secret Service in this session";
    TWConfig::Get()->Save();

    // Another store object, as a later run of the program would open it.
    auto store = CredentialStore::CreatePlatformStore();
    wxString found;
    ASSERT_TRUE(store->Lookup("setting", "keystorePassword", "", found));
    EXPECT_EQ(found, mine);
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), mine);

    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(TWConfig::GetDocumentPath().utf8_string()))
        if (entry.is_regular_file())
            EXPECT_EQ(ReadFile(entry.path().string()).find(mine.utf8_string()), std::string::npos)
                << entry.path();

    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(""));
    EXPECT_FALSE(store->Lookup("setting", "keystorePassword", "", found));
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), builtIn);
}

// The keyring is every data folder's: each keeps a password of its own.  An
// older version's, which any of them may read, is read by a data folder new
// to this version, outlives every change there and never comes back after
// a reset.
TEST(KeystoreKeyringTest, EachDataFolderKeepsItsOwnPassword)
{
    const wxString builtIn = TWConfig::GetDefaultSetting("keystorePassword");
    auto store = CredentialStore::CreatePlatformStore();
    const CredentialStore::Key older = {
        {"kind", "setting"}, {"address", "keystorePassword"}, {"user", ""}};
    ASSERT_TRUE(OlderEntries::Put(*store, older, "older keystore pass"))
        << "no Secret Service in this session";
    ForgetFolderId();
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), "older keystore pass");
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass("first folder pass"));
    TWConfig::Get()->Save();
    {
        SecondDataFolder second;
        EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), "older keystore pass");
        ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass("second folder pass"));
        TWConfig::Get()->Save();
        EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), "second folder pass");
        ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(""));
        EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), builtIn) << "after a reset";
    }
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), "first folder pass");
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(""));
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), builtIn) << "after a reset";
    EXPECT_EQ(OlderEntries::Find(*store, older), "older keystore pass");
    OlderEntries::Remove(*store, older);
}

} // namespace
