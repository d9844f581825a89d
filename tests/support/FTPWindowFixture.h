// A base for window tests that talk to the loopback FTP server
// (FTPServerFixture.h): the program's layouts, an in-memory credential
// store, no documents, no FTP host chosen, and one listed app "Demo".
// Kept apart from FTPServerFixture so that engine tests can start the
// server without linking the windows.
//
//   class TWUploadIndexTest : public tw::test::FTPWindowTest { ... };
//   tw::test::FTPTestServer server;
//   ASSERT_TRUE(StartServer(server)) << server.Error();
#pragma once

#include <gtest/gtest.h>

#include "FTPServerFixture.h"

class TWApp;

namespace tw::test {

class FTPWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    // Puts the FTP connection settings back to port 21 and 10 seconds.
    void TearDown() override;

    // Starts server, points the FTP connections at its port with a five
    // second time-out, and makes the folder "public_html" below its root.
    static bool StartServer(FTPTestServer& server);

    TWApp* app = nullptr; // "Demo", owned by the app list
};

} // namespace tw::test
