// Small helpers shared by the test programs: private folders, files,
// running the program's own tools.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tw::test {

// Sets HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and TMPDIR to
// folders of a fresh private directory.  Called once by the test main before
// wxWidgets starts; a keyring session's D-Bus address is left as it is.
void EnterPrivateHome();
// Removes the private directory (unless TW_KEEP_TEST_HOME is set).
void LeavePrivateHome();
// The private directory of this test program.
const std::string& PrivateHome();

// A fresh empty folder below the private directory, named after the running
// test and a counter.
std::string MakeTempDir(const std::string& hint = "t");

// Whole-file helpers for fixtures.
bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// An executable script at path that, once it runs, notes its process id
// in the file noted and then waits a minute, as a tool that hangs does.
bool WriteWaitingTool(const std::string& path, const std::string& noted);
// The process id a waiting tool noted, waiting for it seconds at most; 0
// when none came.
pid_t WaitForNotedPid(const std::string& noted, int seconds = 30);
// The bytes of the regular files below folder (links not followed), as
// their sizes say: how far a copy into it has come.
long long BytesBelow(const std::string& folder);
// The lines of text, each without its end ('\n', or another character such
// as '\0' for records); a last line without one is left out (it may still
// be being written).
std::vector<std::string> SplitLines(const std::string& text, char end = '\n');

// An XML document whose root element (with attributes, e.g. "a='1'")
// holds one element in another until depth levels, the root included:
// deep documents for the readers' nesting bound.
std::string NestedXml(const std::string& root, int depth, const std::string& attributes = "");
// A document whose root element uses one internal entity of entitySize
// bytes uses times over, in its title attribute or as its text: small on
// disk, and entitySize * uses once expanded.
std::string EntityXml(const std::string& root, size_t entitySize, int uses, bool inAttribute);
// xml behind a declaration of that encoding (its bytes are left as they are).
std::string DeclaredXml(const std::string& encoding, const std::string& xml);

// Runs reader and tells whether it came back by itself within seconds.  A
// reader that blocks opening or reading the FIFO at fifo (as an open
// without O_NONBLOCK does until a writer comes) is let go after that time:
// the FIFO is opened for writing and closed, and the reader reads its end.
// A regression so fails its row in a few seconds instead of hanging.
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& reader,
                           int seconds = 5);

// A folder nobody may write into while the object lives: immutable
// (chattr +i) for root, whom modes do not stop, else mode 0555.  The folder
// must exist; it is writable again afterwards.
class LockedFolder
{
public:
    explicit LockedFolder(const std::string& path);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    // False when this machine let a file be written into it all the same.
    bool Locked() const { return locked; }

    const std::string path;

private:
    bool locked = false;
};

// Runs body in a forked child and fails the calling test when body fails
// there (its assertions are printed as usual) or has not ended within
// seconds.  asOrdinaryUser: when the tests run as root, as here and in CI,
// the child first becomes OrdinaryUid(), whom modes stop as they stop a
// user of the program; a row about permissions checks nothing as root.
void RunInChild(const std::function<void()>& body, bool asOrdinaryUser = false, int seconds = 120);
// The user the child of RunInChild(body, true) runs as: nobody (65534) when
// the tests run as root, else this user.
uid_t OrdinaryUid();
gid_t OrdinaryGid();

// A folder of OrdinaryUid() that it can reach (the private directory of
// the tests is closed to it), removed with everything in it afterwards.
class OrdinaryUserFolder
{
public:
    OrdinaryUserFolder();
    ~OrdinaryUserFolder();
    OrdinaryUserFolder(const OrdinaryUserFolder&) = delete;
    OrdinaryUserFolder& operator=(const OrdinaryUserFolder&) = delete;

    std::string path; // empty when none could be made
};

// The program's catalogs of this build's resources folder while the object
// lives, so that texts read as the user reads them; afterwards none is
// loaded and every text shows as its key again, as other tests expect.
class ProgramCatalogs
{
public:
    ProgramCatalogs();
    ~ProgramCatalogs();
    ProgramCatalogs(const ProgramCatalogs&) = delete;
    ProgramCatalogs& operator=(const ProgramCatalogs&) = delete;

    bool Loaded() const { return loaded; }

private:
    bool loaded = false;
};

// While it lives, no file of the process can grow beyond limit bytes: a
// write error on demand ("File too large"), also for root.  The kernel
// raises SIGXFSZ for every write that would take a file past the limit, so
// Exceeded() tells whether anything tried to put more than limit bytes into
// one file.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long long limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Exceeded() const;

private:
    unsigned long long oldSoft = 0, oldHard = 0;
    void (*previous)(int) = nullptr;
};

// While it lives, the process can map no more than headroom bytes beyond
// what it maps already: an allocation an input talks a reader into fails
// at once with std::bad_alloc, in place of taking the machine's memory
// (and seconds of zero-filling) first.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(unsigned long long headroom);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    unsigned long long oldSoft = 0;
};

// The source tree, the build tree and the resources folder of this build.
std::string SourceDir();
std::string BinaryDir();
std::string ResourcesDir();
std::string ProgramPath();

// Runs argv without a shell, returns the exit status (or -1) and fills
// output with what it printed on stdout and stderr.  timeoutSeconds bounds
// the run: the child is killed when it runs longer.
int RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeoutSeconds = 120,
               const std::vector<std::string>& extraEnv = {});

// Runs this test program again with only the tests filter names and one
// more environment variable ("NAME=value"): for tests whose effects last for
// good, or that need a fresh process.
int RunThisProgram(const std::string& filter, const std::string& variable, std::string& output);
// The same, started through launcher (a command that runs the program whose
// path and arguments follow it, as SilentNameServerLauncher gives).
int RunThisProgram(const std::string& filter, const std::string& variable, std::string& output,
                   const std::vector<std::string>& launcher);
// RunThisProgram on a private display of its own (tests/support/with-display.sh),
// with those variables: TW_WM=1 or 0 for a window manager or none, TW_SCREEN.
int RunThisProgramOnADisplay(const std::string& filter, const std::vector<std::string>& variables,
                             std::string& output, int timeoutSeconds = 120);

// A command that runs a program (its path and arguments follow) where every
// look-up of a host name waits on a name server that never answers: the
// program runs in a network namespace of its own, whose loopback holds a
// bound UDP port 53 that reads nothing, and in a mount namespace whose
// /etc/resolv.conf names it alone, with long time-outs.  Nothing outside
// the program is touched.  Empty, with why, when this machine allows no
// such namespaces.
std::vector<std::string> SilentNameServerLauncher(std::string& why);
// The same with a name server that answers every question for a host's
// address with 127.0.0.1 (the namespace's own loopback), seconds after it
// came.
std::vector<std::string> SlowNameServerLauncher(double seconds, std::string& why);

// From now on, for good and in every thread of this process, the system
// call number fails with error, as a container's seccomp profile (or a
// failing disk) makes it fail: for a child that RunThisProgram starts.
// False, with why, where no filter can be put in place.
bool RefuseSystemCall(long number, int error, std::string& why);

// The state letter of a process in /proc ('Z' for one that has ended but
// is not reaped yet), or 0 when there is no such process; group, when
// given, receives its process group.
char ProcessState(pid_t pid, pid_t* group = nullptr);
// Waits (bounded) until the process has ended: gone, or a zombie (here
// orphans are reaped late, and a zombie runs no more).  False when it still
// ran at the time-out.
bool WaitUntilProcessEnds(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(10));

// A TCP port of 127.0.0.1 on which nothing listens (one the system gave out
// and that was closed again): a connection to it is refused.
int ClosedLoopbackPort();

// A file of size bytes that takes no room on the disk (as truncate makes).
bool MakeSparseFile(const std::string& path, long long size);

// A UNIX socket bound at path: its listening descriptor, or -1.  It is
// bound from its own folder, as the full path may be longer than an
// address holds.
int BoundSocket(const std::string& path);

// The most memory this process has held (VmHWM, in kB) since the last
// ResetPeakMemory(); -1 when it cannot be read.
long PeakMemoryKB();
void ResetPeakMemory();

} // namespace tw::test
