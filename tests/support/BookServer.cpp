#include "BookServer.h"

#include <csignal>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace tw::test {

BookServer::BookServer(const std::string& root, const std::string& mode)
{
    const std::string dir = MakeTempDir("server");
    portFile = dir + "/port";
    logFile = dir + "/requests";
    const std::string script = SourceDir() + "/tests/data/appeditor/book_server.py";
    pid = fork();
    if (pid == 0) {
        execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), portFile.c_str(),
              logFile.c_str(), mode.c_str(), (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200 && !FileExists(portFile); ++i)
        usleep(50 * 1000);
    port = std::atoi(ReadFile(portFile).c_str());
}

BookServer::~BookServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::vector<std::string> BookServer::Requests() const
{
    return SplitLines(ReadFile(logFile));
}

} // namespace tw::test
