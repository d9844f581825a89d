// tw-test: keyring
// The host list's passwords in the real Secret Service (a private D-Bus
// session with an unlocked keyring, started by the test wrapper): stored on
// save under each host's id, read back on load, removed with their host,
// never in ftp.cfg.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <string>

#include "CredentialStore.h"
#include "FTPHostPasswordRows.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWFileEncryptStream.h"
#include "TestSupport.h"

namespace {

TEST(TWFTPHostListKeyringTest, PasswordsLiveInTheKeyringOnly)
{
    CredentialStore::Install(nullptr); // the platform's store
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    const std::string file = TWConfig::GetFTPHostFile().GetFullPath().utf8_string();
    wxRemoveFile(file);

    long id = -1;
    {
        TWFTP ftp;
        TWFTPHost host;
        host.label = "Keyring";
        host.address = "ftp.keyring.example";
        host.httpAddress = "http://keyring.example";
        host.username = "kira";
        host.password = wxString::FromUTF8("k\xc3\xa9yring-pw");
        id = ftp.Add(host);
    }
    std::string text = tw::test::ReadFile(file);
    TWScrambleBytes(text.data(), text.size(), 0);
    EXPECT_NE(text.find("ftp.keyring.example"), std::string::npos) << text;
    EXPECT_EQ(text.find("yring-pw"), std::string::npos) << text;

    wxString password;
    ASSERT_TRUE(CredentialStore::CreatePlatformStore()->LookupItem("ftp", id, "ftp.keyring.example", "kira", password));
    EXPECT_EQ(password, wxString::FromUTF8("k\xc3\xa9yring-pw"));

    TWFTP reloaded;
    TWFTPHost back;
    ASSERT_TRUE(reloaded.GetHost(id, back));
    EXPECT_EQ(back.password, wxString::FromUTF8("k\xc3\xa9yring-pw"));
    reloaded.Remove(id);
    EXPECT_FALSE(CredentialStore::CreatePlatformStore()->LookupItem("ftp", id, "ftp.keyring.example", "kira", password));
}

TEST(TWFTPHostListKeyringTest, EachHostKeepsItsPasswordUnderItsId)
{
    CredentialStore::Install(nullptr); // the platform's store
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    tw::test::CheckFTPHostPasswordRows(*CredentialStore::CreatePlatformStore());
}

// A locked keyring lists its entries but gives none of their passwords: a
// start, an upgrade or a copy of the data folder while it is locked loses
// none of them, and changes nothing until it is unlocked.
TEST(TWFTPHostListKeyringTest, ALockedKeyringLosesNoPassword)
{
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    tw::test::CheckLockedKeyringRows();
}

} // namespace
