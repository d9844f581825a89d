/*
 * Prepares each FTP window test: loaded layouts, a fresh in-memory credential store, no documents,
 * no chosen host and the app "Demo". It restores the default connection settings afterwards.
 */
#include "FTPWindowFixture.h"

#include <sys/stat.h>

#include "CredentialStore.h"
#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWMultiLineText.h"

namespace tw::test {

void FTPWindowTest::SetUp()
{
    // If the layouts fail, the fatal assertion ends SetUp and the test body is skipped.
    ASSERT_TRUE(LoadProgramResources());
    TWLinkLayoutClasses();
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    ResetDocuments();
    TWConfig::Get()->defaultHost = TWFTPHost();
    TWConfig::Get()->currentFTPHost = -1;
    app = MakeListedApp("Demo");
}

void FTPWindowTest::TearDown()
{
    TWFTP::SetConnectionSettings(21, 10);
}

bool FTPWindowTest::StartServer(FTPTestServer& server)
{
    if (!server.Start())
        return false;
    TWFTP::SetConnectionSettings(server.Port(), 5);
    mkdir((server.Root() + "/public_html").c_str(), 0700);
    return true;
}

} // namespace tw::test
