// A real FTP server on 127.0.0.1 for the tests (pyftpdlib, started from
// tests/support/ftp_server.py with Debian's /usr/bin/python3): a fresh root
// folder, one user with a password, a port chosen by the system.
//
//   tw::test::FTPTestServer server;            // "normal"
//   ASSERT_TRUE(server.Start()) << server.Error();
//   ... connect to 127.0.0.1:server.Port() as server.User() ...
//   server.Commands();                          // what reached it
//
// The server is stopped (by its process id) when the object goes; it also
// ends by itself after ten minutes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tw::test {

class FTPTestServer
{
public:
    // normal | fail-after-store | refuse-store | cut-store | abort-store |
    // refuse-rename | nlst-550 | stall | silent |
    // trickle-greeting | trickle-pass | trickle-list | trickle-store |
    // store-unread | preliminary | trickle-120 | busy | echo-pass | slow-nlst (see
    // ftp_server.py).
    explicit FTPTestServer(std::string mode = "normal");
    ~FTPTestServer();
    FTPTestServer(const FTPTestServer&) = delete;
    FTPTestServer& operator=(const FTPTestServer&) = delete;

    // Starts the server and waits (at most 20 s) until it listens.
    bool Start();
    void Stop();
    const std::string& Error() const { return error; }

    int Port() const { return port; }
    const std::string& Root() const { return root; } // the log-in folder
    const std::string& User() const { return user; }
    const std::string& Password() const { return password; }
    // Every command line the server has read, PASS masked.
    std::vector<std::string> Commands() const;

private:
    std::string mode;
    std::string dir;
    std::string root;
    std::string user = "publisher";
    std::string password = "s3cret-Pa55";
    std::string error;
    int port = 0;
    pid_t pid = -1;
};

} // namespace tw::test
