/*
 * Runs the loopback FTP server as a python3 child process for one test and stops it by its process
 * id. Start makes a fresh temporary folder with the log-in root below it and spawns the script
 * with that root, the user, the password, a port file, a commands file and the mode. It then polls
 * every 50 ms until the port file holds a positive port, the child exits, or 20 s pass. Stop ends
 * the child with SIGTERM, then SIGKILL, and the destructor calls it. Commands reads the commands
 * file that the script writes, one entry per line.
 */
#include "FTPServerFixture.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

extern char** environ;

namespace tw::test {

FTPTestServer::FTPTestServer(std::string mode) : mode(std::move(mode)) {}

FTPTestServer::~FTPTestServer()
{
    Stop();
}

bool FTPTestServer::Start()
{
    dir = MakeTempDir("ftp");
    root = dir + "/root";
    mkdir(root.c_str(), 0700);
    const std::string portFile = dir + "/port";
    const std::string script = SourceDir() + "/tests/support/ftp_server.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, root, user, password,
                                     portFile, dir + "/commands", mode};
    // argv points into the strings of args, so args must not change or go away before posix_spawn
    // has copied them.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        // With pid reset to -1, a later Stop from the destructor does nothing.
        pid = -1;
        error = "cannot start /usr/bin/python3";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (FileExists(portFile)) {
            // The file may exist before its number is written; atoi then gives 0 and the loop
            // keeps polling instead of returning port 0.
            port = std::atoi(ReadFile(portFile).c_str());
            if (port > 0)
                return true;
        }
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has already exited, which
        // means the server died before it listened.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            error = "the FTP server ended before it listened (is python3-pyftpdlib installed?)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "the FTP server did not listen within 20 s";
    // Kills the child that is still running, so a failed start leaves no server behind.
    Stop();
    return false;
}

void FTPTestServer::Stop()
{
    // pid <= 0 means the server never started or was already reaped, so calling Stop twice is
    // harmless.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    // The server gets 100 × 20 ms, about two seconds, to exit on SIGTERM before it is killed.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // The blocking wait reaps the killed child so that no zombie remains.
    waitpid(pid, &status, 0);
    pid = -1;
}

std::vector<std::string> FTPTestServer::Commands() const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir + "/commands"));
    // getline also returns a last line that has no newline, so that command still counts.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tw::test
