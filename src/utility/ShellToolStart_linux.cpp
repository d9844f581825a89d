#include "ShellToolStart_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "TWDescriptor.h"
#include "TWPath.h"

extern char** environ;

namespace tw::shell {

namespace {

// Walking more descriptors than this would cost more than the tool.
constexpr rlim_t kWalkedDescriptors = 65536;

// In the child: marks fd close-on-exec.  Async-signal-safe.
void CloseAtExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// In the child: tells the program why the tool did not start.
[[noreturn]] void ReportAndExit(int reportFd, int error)
{
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// fd itself when it lies above the standard three, else a copy that does
// (closed at the exec); -1 when none can be made.
int AboveStandardDescriptors(int fd)
{
    return fd > 2 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

[[noreturn]] void ExecInChild(const StartPlan& plan, pid_t parent, int reportFd, int gateFd)
{
    // In a program started with one of the standard descriptors closed, a
    // pipe may have got its number; the dup2 calls below would overwrite it.
    reportFd = AboveStandardDescriptors(reportFd);
    if (reportFd < 0)
        ::_exit(127);
    auto fail = [reportFd](int error) { ReportAndExit(reportFd, error); };
    // A process group of its own: the tool and whatever it starts in turn
    // can be told apart from the program and signalled as one.
    ::setpgid(0, 0);
    if (plan.diesWithParent) {
        // The kernel ends the tool when the program ends, however it ends
        // (a crash, "kill -9"); a program that ended before this line ran
        // is caught by the check after it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
    }
    // The program may block or ignore signals (SIGPIPE above all); the tool
    // starts with the defaults.
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int outFd = plan.outFd >= 0 ? AboveStandardDescriptors(plan.outFd) : -1;
    const int errFd = plan.errFd >= 0 ? AboveStandardDescriptors(plan.errFd) : -1;
    const int null = AboveStandardDescriptors(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null < 0 || (plan.outFd >= 0 && outFd < 0) || (plan.errFd >= 0 && errFd < 0) ||
        ::dup2(null, 0) < 0 || ::dup2(outFd >= 0 ? outFd : null, 1) < 0 ||
        (errFd >= 0 && ::dup2(errFd, 2) < 0))
        fail(errno);
    // The tool gets the three standard descriptors and nothing else of the
    // program's: not its pipes, sockets and files, nor those of its other
    // threads and libraries.  Closed at the exec, so that the report pipe
    // still tells of a failed one.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        if (plan.descriptorLimit > 0) {
            for (int fd = 3; fd < plan.descriptorLimit; ++fd)
                CloseAtExec(fd);
        } else {
            for (int fd : plan.openDescriptors)
                CloseAtExec(fd);
        }
    }
    if (plan.folder && ::chdir(plan.folder) != 0)
        fail(errno);
    // The program lists the tool before it runs, so that an end asked for
    // from the tool's first moment finds it.
    if (gateFd >= 0) {
        char go = 0;
        ssize_t got;
        while ((got = ::read(gateFd, &go, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1)
            fail(ECANCELED);
    }
    // As a shell looks a tool up: a missing file lets the search go on, so
    // does one that may not be run (reported when nothing else is found).
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv, plan.envp);
        if (errno == EACCES)
            denied = true;
        else if (errno != ENOENT && errno != ENOTDIR)
            fail(errno);
    }
    ReportAndExit(reportFd, denied ? EACCES : ENOENT);
}

} // namespace

bool MakePipe(int fds[2])
{
    return pipe2(fds, O_CLOEXEC) == 0;
}

std::vector<std::string> BuildEnvironment(const ShellEnvironment& additions)
{
    std::map<std::string, std::string> overrides;
    for (const ShellVariable& variable : additions)
        overrides[TWNative(variable.name)] = TWNative(variable.value);

    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) == 0)
            result.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> ExecutableCandidates(const std::string& tool)
{
    if (tool.find('/') != std::string::npos)
        return {tool};
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> candidates;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        candidates.push_back(folder + "/" + tool);
        start = end + 1;
    }
    return candidates;
}

void PlanDescriptorFallback(StartPlan& plan)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= kWalkedDescriptors) {
        plan.descriptorLimit = static_cast<int>(limit.rlim_cur);
        return;
    }
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = ::dirfd(folder);
    while (dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own && fd <= INT_MAX)
            plan.openDescriptors.push_back(static_cast<int>(fd));
    }
    ::closedir(folder);
}

int StartTool(const StartPlan& plan, pid_t& pid, const std::function<void(pid_t)>& listed,
              const std::function<void(pid_t)>& unlisted)
{
    int report[2];
    if (!MakePipe(report))
        return errno;
    // A socket pair, not a pipe: the go-ahead is sent without SIGPIPE to a
    // child that was ended before it came.
    int gate[2] = {-1, -1};
    if (listed && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    const pid_t parent = ::getpid();
    // Until the child has put its handlers back to the defaults, a signal
    // would run the program's handler in it: it waits, blocked, until then.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    pid = ::fork();
    if (pid == 0) {
        // The child keeps no sending end of its own: should the go-ahead
        // never come, it reads the pair's end and runs nothing.
        if (gate[1] >= 0)
            ::close(gate[1]);
        ExecInChild(plan, parent, report[1], gate[0]);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (gate[0] >= 0)
        ::close(gate[0]);
    if (pid < 0) {
        ::close(report[0]);
        if (gate[1] >= 0)
            ::close(gate[1]);
        return forkError;
    }
    ::setpgid(pid, pid); // the child does the same: whichever runs first
    if (listed) {
        listed(pid);
        ssize_t ignored = ::send(gate[1], "g", 1, MSG_NOSIGNAL);
        (void)ignored;
        ::close(gate[1]);
    }
    // The pipe closes at the exec; before that, the child writes why not.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        if (unlisted)
            unlisted(pid);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error != 0 ? error : ECHILD;
    }
    return 0;
}

int BoundedMemoryFile(const char* name, size_t limit)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, static_cast<off_t>(limit)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReadWritten(int fd, size_t limit)
{
    const off_t written = ::lseek(fd, 0, SEEK_CUR);
    if (written <= 0)
        return std::string();
    limit = std::min(limit, static_cast<size_t>(written));
    std::string head(limit, '\0');
    head.resize(TWReadAt(fd, head.data(), limit, 0));
    return head;
}

} // namespace tw::shell
