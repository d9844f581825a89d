/*
 * Gives the test binary its process-level helpers. EnterPrivateHome sets up a private home below a
 * fresh temporary folder at start, LeavePrivateHome removes it, and MakeTempDir names work folders
 * after the running test. RunProcess spawns a command, gathers its output through one pipe under a
 * timeout, and is called by many of the other helpers. Children and re-runs of this same program
 * serve tests that need a fresh process, a lowered user, a display or a private name server, while
 * scoped guards lower resource limits, lock folders or own a folder and undo it in their
 * destructors. MakeTempDir's paths sit below g_home, so EnterPrivateHome must run first.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <wx/translation.h>

#include "TWStartup.h"

// Read by RunProcess to build each child's environment.
extern char** environ;

namespace tw::test {

namespace {
// The root of the private tree; it stays empty until EnterPrivateHome succeeds, which is how
// LeavePrivateHome knows there is nothing to remove.
std::string g_home;

// Mode 0700 keeps each folder to the test user; the result is ignored, so a folder that already
// exists is left as it is.
void MakeDir(const std::string& path)
{
    ::mkdir(path.c_str(), 0700);
}
} // namespace

// Moves every per-user location of this process into a new mkdtemp folder. A failure to make that
// folder ends the whole test binary with exit code 2. Later MakeTempDir calls and spawned children
// inherit the variables set here.
void EnterPrivateHome()
{
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is read before it is replaced below; an unset or empty value falls back to /tmp, e.g.
    // TMPDIR=/var/tmp gives /var/tmp/tw-test.XXXXXX.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tw-test.XXXXXX";
    // mkdtemp rewrites the X characters in place, so it needs a writable, NUL-ended copy rather
    // than the string's own buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        perror("mkdtemp");
        std::exit(2);
    }
    g_home = buf.data();
    // /work holds MakeTempDir's folders, and /tmp becomes the new TMPDIR.
    for (const char* sub : {"/home", "/home/.local", "/home/.local/share", "/home/.config",
                            "/home/.cache", "/tmp", "/work"})
        MakeDir(g_home + sub);
    ::setenv("HOME", (g_home + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_home + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_home + "/home/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (g_home + "/home/.cache").c_str(), 1);
    ::setenv("TMPDIR", (g_home + "/tmp").c_str(), 1);
    // No test reaches the session it was started from: its keyring is the
    // user's.  Outside the keyring wrapper there is no session bus at all:
    // no address, a runtime folder without a bus in it, and no display of
    // the caller's, through which the bus library would find the session
    // (X11 auto-launch) and the keyring would show its prompt.
    if (!std::getenv("TW_PRIVATE_SESSION_BUS")) {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        MakeDir(g_home + "/run");
        ::setenv("XDG_RUNTIME_DIR", (g_home + "/run").c_str(), 1);
    }
    if (!std::getenv("TW_PRIVATE_DISPLAY")) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    // A resources folder given by the caller wins; otherwise the build's resource folder is used,
    // the same fallback ResourcesDir applies.
    if (!std::getenv("TOMEWRIGHT_RESOURCES"))
        ::setenv("TOMEWRIGHT_RESOURCES", TW_RESOURCES_DIR, 1);
}

void LeavePrivateHome()
{
    // TW_KEEP_TEST_HOME set to any value keeps the tree for inspection.
    if (g_home.empty() || std::getenv("TW_KEEP_TEST_HOME"))
        return;
    // Removal is bounded to 60 s by RunProcess, and its exit status is not checked.
    RunProcess({"/bin/rm", "-rf", g_home}, nullptr, 60);
}

const std::string& PrivateHome() { return g_home; }

// Folder names carry the running test's suite and name plus one counter shared by all calls, e.g.
// hint "out" in test Foo.Bar on the third call gives g_home/work/Foo.Bar.out.3; outside a test
// only the hint is used.
std::string MakeTempDir(const std::string& hint)
{
    static int counter = 0;
    std::string name = hint;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(info->test_suite_name()) + "." + info->name() + "." + hint;
    // Slashes and spaces become underscores, so the name stays a single path component.
    for (char& c : name)
        if (c == '/' || c == ' ')
            c = '_';
    std::string path = g_home + "/work/" + name + "." + std::to_string(++counter);
    MakeDir(path);
    return path;
}

// Creates or truncates the file; the result is true only if every byte was written, and an
// unopenable path gives false.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The script notes its own pid and then execs sleep, so the noted pid is the one still running for
// 60 s. The pid is written to noted.new and renamed into place so a reader never sees a
// half-written number.
bool WriteWaitingTool(const std::string& path, const std::string& noted)
{
    return WriteFile(path, "#!/bin/sh\necho $$ > '" + noted + ".new'\nmv '" + noted + ".new' '" +
                               noted + "'\nexec sleep 60\n") &&
           ::chmod(path.c_str(), 0755) == 0;
}

// Polls noted every 20 ms, 50 times per second, e.g. seconds=2 gives 100 tries. A missing or
// partly written file reads as 0 and is tried again, and 0 is returned once the time runs out.
pid_t WaitForNotedPid(const std::string& noted, int seconds)
{
    for (int i = 0; i < seconds * 50; ++i) {
        const int pid = std::atoi(ReadFile(noted).c_str());
        if (pid > 0)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A missing or unreadable file yields an empty string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Sums the sizes of regular files only, without following links. Any iteration error stops the
// walk and returns what was counted so far, so a missing folder gives 0.
long long BytesBelow(const std::string& folder)
{
    long long bytes = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += st.st_size;
    }
    return bytes;
}

// depth counts the root, e.g. root "r" with depth 3 gives <r><n><n></n></n></r>; a depth of 1 or
// less gives the root alone.
std::string NestedXml(const std::string& root, int depth, const std::string& attributes)
{
    std::string xml = "<" + root + (attributes.empty() ? "" : " " + attributes) + ">";
    xml.reserve(static_cast<size_t>(depth) * 8 + 64);
    for (int i = 1; i < depth; ++i)
        xml += "<n>";
    for (int i = 1; i < depth; ++i)
        xml += "</n>";
    return xml + "</" + root + ">";
}

// Declares one internal entity e of entitySize 'x' characters and references it uses times, either
// in the title attribute or as the root's text, e.g. size 1000 with 3 uses expands to 3000
// characters.
std::string EntityXml(const std::string& root, size_t entitySize, int uses, bool inAttribute)
{
    std::string references;
    for (int i = 0; i < uses; ++i)
        references += "&e;";
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n<!ENTITY e \"" +
                      std::string(entitySize, 'x') + "\">\n]>\n";
    if (inAttribute)
        return xml + "<" + root + " title=\"" + references + "\"/>\n";
    return xml + "<" + root + " title=\"t\">" + references + "</" + root + ">\n";
}

// The encoding is only a label in the declaration; xml is not re-encoded.
std::string DeclaredXml(const std::string& encoding, const std::string& xml)
{
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + xml;
}

// Only text followed by end becomes a line, so a trailing part without a terminator is dropped:
// "a\nb" gives just "a", and "a\n\n" gives "a" and an empty line.
std::vector<std::string> SplitLines(const std::string& text, char end)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    return lines;
}

std::string SourceDir() { return TW_SOURCE_DIR; }
std::string BinaryDir() { return TW_BINARY_DIR; }
// A non-empty TOMEWRIGHT_RESOURCES wins over the build's folder, the same rule EnterPrivateHome
// applies.
std::string ResourcesDir()
{
    const char* env = std::getenv("TOMEWRIGHT_RESOURCES");
    return env && *env ? env : TW_RESOURCES_DIR;
}
std::string ProgramPath() { return TW_PROGRAM; }

// When running as root the fixed uid 65534 is used; any other user keeps its own effective uid.
uid_t OrdinaryUid()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// Decided by the effective uid as well, so root gets gid 65534 and others keep their effective
// gid.
gid_t OrdinaryGid()
{
    return ::geteuid() == 0 ? 65534 : ::getegid();
}

// Runs body in a forked child and turns the outcome into one expectation in the parent. The child
// exits 1 if body added gtest results, 4 if it threw, 3 if it could not drop to the ordinary user,
// and 0 otherwise. It must be called inside a running test, since it reads the current test's
// result.
void RunInChild(const std::function<void()>& body, bool asOrdinaryUser, int seconds)
{
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    // Failures recorded in the child land in its own copy of this result object; comparing the
    // part count before and after is how the child learns that body failed.
    const int before = result->total_part_count();
    // What is buffered would be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        // Supplementary groups go first, then the gid, then the uid: once the uid is dropped the
        // process can no longer change its groups.
        if (asOrdinaryUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGid()) != 0 ||
             ::setuid(OrdinaryUid()) != 0)) {
            std::fprintf(stderr, "cannot become the ordinary user: %s\n", std::strerror(errno));
            ::_exit(3);
        }
        int status = 0;
        try {
            body();
            status = result->total_part_count() > before ? 1 : 0;
        } catch (...) {
            status = 4;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls every 10 ms rather than blocking. A child still running at the deadline is killed with
    // SIGKILL, reaped, and reported as a timeout failure.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the child did not end within " << seconds << " s";
            return;
        }
        ::usleep(10000);
    }
    // A death by signal fails here too, because WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child failed (status " << status << ")";
}

// Makes a /tmp folder owned by the ordinary user, outside the private home. On any failure path
// the path stays empty, and the destructor then skips removal.
OrdinaryUserFolder::OrdinaryUserFolder()
{
    char name[] = "/tmp/tw-user.XXXXXX";
    if (!::mkdtemp(name))
        return;
    if (::chown(name, OrdinaryUid(), OrdinaryGid()) != 0) {
        ::rmdir(name);
        return;
    }
    path = name;
}

OrdinaryUserFolder::~OrdinaryUserFolder()
{
    if (!path.empty())
        RunProcess({"/bin/rm", "-rf", path}, nullptr, 60);
}

// Root is not stopped by permission bits, so as root the immutable attribute is set with chattr;
// other users drop write permission instead. locked records whether a probe write really failed,
// so a test can tell when the lock did not hold.
LockedFolder::LockedFolder(const std::string& path) : path(path)
{
    if (geteuid() == 0)
        RunProcess({"chattr", "+i", path}, nullptr, 30);
    else
        chmod(path.c_str(), 0555);
    const std::string probe = path + "/.locked-probe";
    locked = !WriteFile(probe, "x");
    if (!locked)
        unlink(probe.c_str());
}

// Undoes the constructor by the same euid test; the non-root branch sets 0755 whatever the
// folder's earlier mode was.
LockedFolder::~LockedFolder()
{
    if (geteuid() == 0)
        RunProcess({"chattr", "-i", path}, nullptr, 30);
    else
        chmod(path.c_str(), 0755);
}

// Returns the one-letter state from /proc/pid/stat, or 0 when the process is gone or the line is
// too short. Parsing starts from the last ')' because the command name inside the parentheses may
// hold spaces or ')'. The state sits at end+2, the parent pid at end+4, and the group follows it.
char ProcessState(pid_t pid, pid_t* group)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size())
        return 0;
    if (group) {
        int parent = 0, pgrp = 0;
        std::sscanf(stat.c_str() + end + 4, "%d %d", &parent, &pgrp);
        *group = pgrp;
    }
    return stat[end + 2];
}

// A zombie counts as ended, since it no longer runs and only waits to be reaped. The state is
// polled every 50 ms until timeout.
bool WaitUntilProcessEnds(pid_t pid, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const char state = ProcessState(pid);
        if (state == 0 || state == 'Z')
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

namespace {
// Shared by the SIGXFSZ handler and Exceeded; sig_atomic_t lets the handler write it.
volatile sig_atomic_t writesPastTheLimit = 0;
void CountWritePastTheLimit(int) { writesPastTheLimit = writesPastTheLimit + 1; }
} // namespace

// Sets the soft address-space limit to the current mapped size plus headroom; statm's first field
// is the total size in pages. For example, 50000 pages of 4096 bytes plus 1 MiB of headroom gives
// 205848576 bytes. The soft value is kept within the unchanged hard limit, because setting it
// above that fails.
AddressSpaceLimit::AddressSpaceLimit(unsigned long long headroom)
{
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    oldSoft = old.rlim_cur;
    unsigned long long pages = 0;
    std::istringstream(ReadFile("/proc/self/statm")) >> pages;
    rlimit next = old;
    next.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + headroom);
    if (old.rlim_max != RLIM_INFINITY && next.rlim_cur > old.rlim_max)
        next.rlim_cur = old.rlim_max;
    setrlimit(RLIMIT_AS, &next);
}

// Only the soft limit is put back; the hard limit is read fresh.
AddressSpaceLimit::~AddressSpaceLimit()
{
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    old.rlim_cur = static_cast<rlim_t>(oldSoft);
    setrlimit(RLIMIT_AS, &old);
}

// SIGXFSZ ends the process by default. With this handler, a write past the limit fails with EFBIG
// and is counted instead, and Exceeded reports whether any such write happened. The count is reset
// whenever a guard is made.
FileSizeLimit::FileSizeLimit(unsigned long long limit)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    oldSoft = old.rlim_cur;
    oldHard = old.rlim_max;
    writesPastTheLimit = 0;
    previous = signal(SIGXFSZ, CountWritePastTheLimit);
    rlimit next = old;
    next.rlim_cur = static_cast<rlim_t>(limit);
    setrlimit(RLIMIT_FSIZE, &next);
}

// Restores both the soft and hard values saved at construction, then the earlier handler.
FileSizeLimit::~FileSizeLimit()
{
    rlimit old{static_cast<rlim_t>(oldSoft), static_cast<rlim_t>(oldHard)};
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
}

bool FileSizeLimit::Exceeded() const { return writesPastTheLimit != 0; }

namespace {

// Gives the path of the running test binary. One byte of the buffer is kept spare, and an empty
// result means the link could not be read.
std::string ThisProgram()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, size_t(length)) : std::string();
}

} // namespace

int RunThisProgram(const std::string& filter, const std::string& variable, std::string& output)
{
    return RunThisProgram(filter, variable, output, {});
}

// Re-runs this test binary with only the tests matching filter, prefixed by launcher (e.g. a
// namespace wrapper), with variable (NAME=value) added to its environment. It returns the child's
// exit code, or -1 when this program cannot be found or the run fails or passes 60 s.
int RunThisProgram(const std::string& filter, const std::string& variable, std::string& output,
                   const std::vector<std::string>& launcher)
{
    const std::string self = ThisProgram();
    if (self.empty())
        return -1;
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {self, "--gtest_filter=" + filter});
    return RunProcess(argv, &output, 60, {variable});
}

namespace {

// The launcher of SilentNameServerLauncher and SlowNameServerLauncher:
// answerAfter below 0 answers nothing.
std::vector<std::string> NameServerLauncher(double answerAfter, std::string& why)
{
    // Each launcher gets its own resolv.conf in a test folder; it is bind-mounted over
    // /etc/resolv.conf inside the new mount namespace only.
    const std::string resolv = MakeTempDir("resolver") + "/resolv.conf";
    // Five tries of 30 s each: the system's look-up outlasts every bound of
    // the program's.
    if (!WriteFile(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n")) {
        why = "cannot write " + resolv;
        return {};
    }
    // The loopback of a new network namespace is down: it is brought up
    // (SIOCSIFFLAGS with IFF_UP, IFF_LOOPBACK and IFF_RUNNING on a 40-byte
    // ifreq), the port is bound and handed on to the program, which the
    // process becomes.  An answering server is a child of its own that
    // dies with the program (PR_SET_PDEATHSIG) and holds none of its
    // output open: each question gets its
    // question back with one address record, 127.0.0.1.
    const std::string server =
        "import ctypes, fcntl, os, socket, struct, sys, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "fcntl.ioctl(s, 0x8914, struct.pack('16sH22x', b'lo', 0x49))\n"
        "s.bind(('127.0.0.1', 53))\n"
        "delay = float(sys.argv[1])\n"
        "parent = os.getpid()\n"
        "if delay >= 0 and os.fork() == 0:\n"
        "    ctypes.CDLL('libc.so.6').prctl(1, 9)\n"
        "    if os.getppid() != parent:\n"
        "        os._exit(0)\n"
        "    quiet = os.open(os.devnull, os.O_RDWR)\n"
        "    for fd in (0, 1, 2):\n"
        "        os.dup2(quiet, fd)\n"
        "    while True:\n"
        "        query, peer = s.recvfrom(512)\n"
        "        end = 12\n"
        "        while end < len(query) and query[end]:\n"
        "            end += 1 + query[end]\n"
        "        question = query[12:end + 5]\n"
        "        time.sleep(delay)\n"
        "        s.sendto(query[:2] + struct.pack('>HHHHH', 0x8180, 1, 1, 0, 0) + question +\n"
        "                 struct.pack('>HHHIH', 0xc00c, 1, 1, 60, 4) + bytes([127, 0, 0, 1]), peer)\n"
        "os.set_inheritable(s.fileno(), True)\n"
        "os.execv(sys.argv[2], sys.argv[2:])\n";
    // The shell gets the Python text as $0 and the resolv.conf path as $1, and exits 90 if the
    // mount fails. After shift, the delay and the program's command become Python's sys.argv[1]
    // and onward.
    const std::string script = "mount --bind \"$1\" /etc/resolv.conf || exit 90\n"
                               "shift\nexec /usr/bin/python3 -c \"$0\" \"$@\"\n";
    // Without root, -r maps the caller to root in a new user namespace, which the mount and the
    // bind to port 53 need.
    std::vector<std::string> launcher =
        ::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/unshare", "-m", "-n", "--"}
                         : std::vector<std::string>{"/usr/bin/unshare", "-r", "-m", "-n", "--"};
    launcher.insert(launcher.end(),
                    {"/bin/sh", "-c", script, server, resolv, std::to_string(answerAfter)});
    // A trial run of /bin/true shows at once whether the namespaces can be made here, so the
    // caller gets why rather than a launcher that fails later.
    std::vector<std::string> probe = launcher;
    probe.push_back("/bin/true");
    std::string output;
    if (RunProcess(probe, &output, 30) != 0) {
        why = "no network and mount namespace of its own can be made here: " + output;
        return {};
    }
    return launcher;
}

} // namespace

std::vector<std::string> SilentNameServerLauncher(std::string& why)
{
    // A delay of -1 makes the script skip the fork, so port 53 is bound but nothing answers and
    // look-ups wait out the resolver's tries.
    return NameServerLauncher(-1, why);
}

std::vector<std::string> SlowNameServerLauncher(double seconds, std::string& why)
{
    // Each answer waits seconds before it is sent, e.g. 2.5 delays every question by 2.5 s.
    return NameServerLauncher(seconds, why);
}

// Works like RunThisProgram but goes through the source tree's with-display.sh, with any number of
// NAME=value variables and a caller-chosen timeout.
int RunThisProgramOnADisplay(const std::string& filter, const std::vector<std::string>& variables,
                             std::string& output, int timeoutSeconds)
{
    const std::string self = ThisProgram();
    if (self.empty())
        return -1;
    return RunProcess(
        {SourceDir() + "/tests/support/with-display.sh", self, "--gtest_filter=" + filter},
        &output, timeoutSeconds, variables);
}

// Installs a seccomp filter, on every thread of the process through TSYNC, that makes system call
// number fail with error. The filter cannot be removed, so it lasts as long as the process, and
// calls made through another architecture's ABI pass untouched. no_new_privs must be set before an
// unprivileged process may install a filter.
bool RefuseSystemCall(long number, int error, std::string& why)
{
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#else
    why = "no seccomp filter written for this architecture";
    return false;
    const unsigned arch = 0;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// Spawns argv, looked up on PATH, with stdin from /dev/null and stdout and stderr merged into one
// pipe, then reads until every writer closes or timeoutSeconds pass. It returns the exit code, or
// -1 for an empty argv, a failed spawn, a kill at the timeout or a death by signal; output, when
// given, receives what was read in every case.
int RunProcess(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds,
               const std::vector<std::string>& extraEnv)
{
    if (argv.empty())
        return -1;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the exec'd program; dup2 gives it copies on 1 and 2 that
    // lack the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // An inherited variable that extraEnv sets is left out: with two
    // entries of one name the child would see the first, the inherited one.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // name keeps the '=', so e.g. PATH= matches an extraEnv entry for PATH but not one for
        // PATHEXT.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool overridden = false;
        for (const auto& x : extraEnv)
            overridden = overridden || x.compare(0, name.size(), name) == 0;
        if (!overridden)
            envStore.push_back(entry);
    }
    for (const auto& e : extraEnv)
        envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }

    std::string collected;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool killed = false;
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The deadline counts from the spawn, and each poll waits at most 1 s, e.g. a 30 s timeout
        // with 29.5 s gone waits 500 ms.
        long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        long leftMs = timeoutSeconds * 1000L - elapsedMs;
        if (leftMs <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min(leftMs, 1000L)));
        // An interrupted poll is retried; any other poll error stops reading and moves on to the
        // wait.
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        char buf[4096];
        ssize_t got = ::read(fds[0], buf, sizeof buf);
        // 0 means end of file: every writer has closed the pipe.
        if (got <= 0)
            break;
        collected.append(buf, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    // waitpid is retried on EINTR; after a kill this reaps the child, whose status is then not
    // used.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = collected;
    if (killed)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Loads the program's message catalogs from ResourcesDir for the guard's lifetime; loaded holds
// the result.
ProgramCatalogs::ProgramCatalogs()
    : loaded(TWLoadCatalogs(wxString::FromUTF8(ResourcesDir())))
{
}

ProgramCatalogs::~ProgramCatalogs()
{
    // Clearing the global translations undoes the load for the tests that follow.
    wxTranslations::Set(nullptr);
}

// Returns true when reader finishes within seconds on its own. Otherwise a watcher thread opens
// the FIFO for writing and closes it every 50 ms until reader returns, releasing a reader blocked
// on it; false then reports that this was needed.
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& reader,
                           int seconds)
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool released = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> held(lock);
        if (finished.wait_for(held, std::chrono::seconds(seconds), [&] { return done; }))
            return;
        released = true;
        // Whoever waits on the FIFO now is a reader: a writer's open that
        // does not wait succeeds only then, and its close ends the read.
        while (!finished.wait_for(held, std::chrono::milliseconds(50), [&] { return done; })) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    });
    reader();
    {
        std::lock_guard<std::mutex> held(lock);
        // done is set under the lock so the watcher cannot miss it between its check and its wait.
        done = true;
    }
    finished.notify_all();
    watch.join();
    return !released;
}

// Binding port 0 lets the kernel pick a free loopback port, which is read back before the socket
// closes; the result is -1 on failure.
int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd); // never listened: nothing accepts on it
    return port;
}

// ftruncate sets the length without writing any data. The file is made with mode 0600, and any
// earlier content is dropped.
bool MakeSparseFile(const std::string& path, long long size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

// Binds a Unix socket by changing into path's folder and binding the bare name, so only the last
// component must fit sun_path. The working folder is restored through a descriptor afterwards.
// Returns the socket, which is not yet listening, or -1.
int BoundSocket(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte of sun_path stays zero as the terminator, so a name as long as sun_path is
    // refused.
    if (name.size() >= sizeof address.sun_path)
        return -1;
    name.copy(address.sun_path, name.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool bound = listener >= 0 && here >= 0 &&
                       ::chdir(slash == std::string::npos ? "." : path.substr(0, slash).c_str()) == 0 &&
                       ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (here >= 0) {
        (void)::fchdir(here);
        ::close(here);
    }
    if (!bound && listener >= 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// VmHWM is the peak resident size in kB; -1 means the line was not found.
long PeakMemoryKB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void ResetPeakMemory()
{
    // "5" sets the peak back to what is held now.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace tw::test
