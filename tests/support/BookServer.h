// The tests' own web server for online books (tests/data/appeditor/
// book_server.py, a python3 http.server) on 127.0.0.1 and a free port, in a
// child process that ends with the object.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tw::test {

class BookServer
{
public:
    // Serves the files below root; mode changes the answers (see the script).
    BookServer(const std::string& root, const std::string& mode);
    ~BookServer();
    BookServer(const BookServer&) = delete;
    BookServer& operator=(const BookServer&) = delete;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // The path of every request so far, in order.
    std::vector<std::string> Requests() const;
    int port = 0;

private:
    pid_t pid = -1;
    std::string portFile, logFile;
};

} // namespace tw::test
