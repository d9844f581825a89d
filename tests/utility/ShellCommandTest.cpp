// tw-test: timeout=120
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ShellCommand.h"
#include "ShellCommandPlatform.h"
#include "TWAtomicSave.h"
#include "TWDescriptor.h"
#include "TWStop.h"
#include "TWWorkerThread.h"
#include "TestSupport.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tw::test;
using namespace std::chrono_literals;

namespace {

wxString U(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

// A tool of the test's own: a shell script at dir/name.
std::string MakeTool(const std::string& dir, const std::string& name, const std::string& body)
{
    std::string path = dir + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

// The arguments a recording tool wrote, NUL-separated, as a list.
std::vector<std::string> SplitRecord(const std::string& bytes)
{
    return SplitLines(bytes, '\0');
}

// Waits (bounded) for a file a detached tool writes.
std::string WaitForFile(const std::string& path, int seconds = 10)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (FileExists(path)) {
            std::string bytes = ReadFile(path);
            if (!bytes.empty() && bytes.back() == '\n')
                return bytes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return FileExists(path) ? ReadFile(path) : std::string();
}

// The threads of this process now.
size_t ThreadsOfThisProcess()
{
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Waits (twenty seconds at most) until this process runs no more than
// count threads: the hand-offs started since it had count have ended, and
// none can report anything more.
bool ThreadsDownTo(size_t count)
{
    for (int i = 0; i < 400; ++i) {
        if (ThreadsOfThisProcess() <= count)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class ShellCommandTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = MakeTempDir("shell"); }
    std::string dir;
};

} // namespace

TEST_F(ShellCommandTest, ExitStatusOutputFolderAndEnvironment)
{
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    EXPECT_EQ(command->Run("/bin/sh", {"-c", "printf 'one\\ntwo\\n'"}), 0);
    EXPECT_STREQ(command->GetOutputMessage(), "one\ntwo\n");

    EXPECT_EQ(command->Run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}), 3 * 256);
    EXPECT_STREQ(command->GetOutputMessage(), "out\n"); // output of a failing tool is kept
    EXPECT_STREQ(command->GetErrorMessage(), "err\n");

    // Each Run replaces the captured output.
    EXPECT_EQ(command->Run("/bin/true", {}), 0);
    EXPECT_STREQ(command->GetOutputMessage(), "");

    EXPECT_EQ(command->Run("pwd", {}, true, dir.c_str()), 0);
    char* real = realpath(dir.c_str(), nullptr);
    EXPECT_EQ(std::string(command->GetOutputMessage()), std::string(real) + "\n");
    free(real);

    EXPECT_EQ(command->Run("/bin/sh", {"-c", "printf %s \"$TW_A\"; printf %s \"$HOME\""}, true,
                           nullptr, {{"TW_A", "value one", false}}),
              0);
    wxString home;
    wxGetEnv("HOME", &home);
    EXPECT_EQ(U(command->GetOutputMessage()), "value one" + home);

    // A value outside ASCII reaches the tool as its UTF-8 bytes.  This
    // program runs in the "C" locale, where the C library's conversion
    // would turn it into an empty text.
    const std::string utf8 = "p\xC3\xA4sswort \xE5\xAF\x86 \xF0\x9F\x94\x91";
    EXPECT_EQ(command->Run("/bin/sh", {"-c", "printf %s \"$TW_U\""}, true, nullptr,
                           {{"TW_U", U(utf8), false}}),
              0);
    EXPECT_EQ(std::string(command->GetOutputMessage()), utf8);

    EXPECT_EQ(ShellCommand::RunCommand("/bin/sh", {"-c", "exit 7"}), 7 * 256);
}

TEST_F(ShellCommandTest, MissingToolAndUnstartableTool)
{
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    EXPECT_EQ(command->Run("tw-no-such-tool-anywhere", {"x"}), 127 * 256);
    EXPECT_EQ(command->Run(U(dir + "/missing"), {}), 127 * 256);
    EXPECT_STREQ(command->GetOutputMessage(), "");
    EXPECT_TRUE(log.Contains("tw-no-such-tool-anywhere: command not found"));

    // A file that is no program.
    WriteFile(dir + "/plain", "not a program");
    EXPECT_EQ(command->Run(U(dir + "/plain"), {}), 126 * 256);
    EXPECT_EQ(command->Run("", {}), -1);
    EXPECT_EQ(command->Run("/bin/true", {}, true, (dir + "/no-folder").c_str()), -1);
    EXPECT_TRUE(log.Contains("(no folder " + dir + "/no-folder)")) << log.All();
    EXPECT_TRUE(log.Contains("Run command error, "));
}

TEST_F(ShellCommandTest, OutputIsUtf8AndLoggedInPiecesOfAtMost999Bytes)
{
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    std::string text = "Grüße, 中文, ελληνικά\n";
    std::string script = MakeTool(dir, "say", "printf '%s' '" + text + "'\n");
    ASSERT_EQ(command->Run(U(script), {}), 0);
    EXPECT_EQ(std::string(command->GetOutputMessage()), text);
    // The line is one record; the log adds its own line end.
    EXPECT_TRUE(log.HasLine(text.substr(0, text.size() - 1))) << log.All();

    // A line of 2500 bytes: three records, the whole line captured.
    log.Clear();
    ASSERT_EQ(command->Run("/bin/sh", {"-c", "head -c 2500 /dev/zero | tr '\\0' a; echo"}), 0);
    EXPECT_EQ(std::string(command->GetOutputMessage()), std::string(2500, 'a') + "\n");
    std::vector<size_t> sizes;
    for (const std::string& line : log.Lines())
        if (!line.empty() && line[0] == 'a')
            sizes.push_back(line.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{999, 999, 502}));

    // Multi-byte characters are never cut in two for the log.
    log.Clear();
    ASSERT_EQ(command->Run("/bin/sh",
                           {"-c", U("i=0; while [ $i -lt 700 ]; do printf 'ü'; i=$((i+1)); done")}),
              0);
    EXPECT_EQ(strlen(command->GetOutputMessage()), 1400u);
    size_t logged = 0;
    for (const std::string& line : log.Lines())
        if (line.rfind("ü", 0) == 0) {
            EXPECT_LE(line.size(), 999u);
            logged += line.size();
        }
    EXPECT_EQ(logged, 1400u);
}

TEST_F(ShellCommandTest, HostileArgumentsArriveAsOneArgumentEach)
{
    std::string record = dir + "/arguments";
    std::string tool =
        MakeTool(dir, "record", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record + "'\n");
    const std::vector<std::string> hostile = {
        "a b",         "$(touch pwned1)", "`touch pwned2`", ";touch pwned3", "| touch pwned4",
        "&& touch pwned5", "\"quoted\"",   "'single'",       "back\\slash",   "trailing\\",
        "line\nbreak", "tab\there",       "-rf",            "--option=1",     "*",
        "~",           "$HOME",           "Bücher 中文",      "",               "> pwned6",
    };
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    ShellArguments args;
    for (const std::string& text : hostile)
        args.push_back(U(text));
    ASSERT_EQ(command->Run(U(tool), args, true, dir.c_str()), 0);
    EXPECT_EQ(SplitRecord(ReadFile(record)), hostile);
    for (int i = 1; i <= 6; ++i)
        EXPECT_FALSE(FileExists(dir + "/pwned" + std::to_string(i))) << i;

    // One argument at a time as well: nothing merges or splits.
    for (const std::string& text : hostile) {
        ASSERT_EQ(command->Run(U(tool), {U(text)}, true, dir.c_str()), 0);
        EXPECT_EQ(SplitRecord(ReadFile(record)), std::vector<std::string>{text}) << text;
    }
    // A hostile tool name is a file name, not a command line.
    EXPECT_EQ(command->Run("touch pwned7", {}, true, dir.c_str()), 127 * 256);
    EXPECT_FALSE(FileExists(dir + "/pwned7"));
}

TEST_F(ShellCommandTest, CommandLineIsLoggedQuotedOnOneLine)
{
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    command->Run("/bin/true", {"plain", "a b", "it's", "two\nlines", ""});
    EXPECT_TRUE(log.HasLine("MacShellCommand run : /bin/true plain 'a b' 'it'\\''s' $'two\\nlines' ''"))
        << log.All();
}

TEST_F(ShellCommandTest, SecretsAreMaskedInEveryLogRecord)
{
    struct Case {
        const char* name;
        wxString tool;
        ShellArguments args;
        ShellEnvironment env;
    };
    const std::string secret = "s3cr3t-Pa55 'q\"";
    const std::string envSecret = "env-only-Secret-9";
    ShellCommand::AddSecret(U(secret));
    std::string echoTool = MakeTool(dir, "echo-all", "printf '%s\\n' \"$@\"; printf '%s\\n' \"$@\" >&2; printf '%s\\n' \"$TW_PASS\"; exit ${TW_EXIT:-0}\n");
    const std::vector<Case> cases = {
        {"own argument", U(echoTool), {"-storepass", U(secret)}, {}},
        {"inside an option", U(echoTool), {U("--ks-pass=pass:" + secret)}, {}},
        {"failing tool", U(echoTool), {U(secret)}, {{"TW_EXIT", "4", false}}},
        {"missing tool", U(dir + "/none"), {U(secret)}, {}},
        {"secret tool path", U(dir + "/" + secret), {}, {}},
        {"environment", U(echoTool), {"x"}, {{"TW_PASS", U(envSecret), true}}},
        {"environment, failing", U(echoTool), {}, {{"TW_PASS", U(envSecret), true}, {"TW_EXIT", "2", false}}},
        {"plain environment value", U(echoTool), {}, {{"TW_OTHER", U(secret), false}}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        command->Run(c.tool, c.args, true, nullptr, c.env);
        std::string all = log.All();
        EXPECT_EQ(all.find(secret), std::string::npos) << c.name << "\n" << all;
        EXPECT_EQ(all.find(envSecret), std::string::npos) << c.name << "\n" << all;
        EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << c.name << "\n" << all;
        EXPECT_NE(all.find("********"), std::string::npos) << c.name << "\n" << all;
    }
}

TEST_F(ShellCommandTest, ASecretIsMaskedWhereverTheLogCutsTheStream)
{
    // The tool prints `before` bytes, then the secret: a secret cut by the
    // end of a record, or by the bound of what is logged, is still masked
    // as one, and neither part shows.  With split, the tool writes the
    // first split characters of the secret, and the rest 0.3 s later: the
    // runner reads them apart, and what may begin a secret is held back
    // until the rest has come.
    const std::string secret = "Straddle-0123456789-Secret";
    struct Case {
        const char* name;
        size_t before;
        size_t split;
    };
    const Case cases[] = {
        {"within one record", 10, 0},
        {"across the end of a record", 999 - 7, 0},
        {"across the end of a record, in two writes", 999 - 7, 10},
        {"across the end of the second record", 2 * 999 - 20, 0},
        {"across the bound of what is logged", (size_t(1) << 20) - 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        // The shell cuts the secret itself: only the whole is registered.
        const std::string tail = "${TW_SECRET#" + std::string(c.split, '?') + "}";
        const std::string print =
            c.split == 0 ? std::string("printf '%s\\n' \"$TW_SECRET\"")
                         : "printf '%s' \"${TW_SECRET%\"" + tail + "\"}\"; sleep 0.3; printf '%s\\n' \"" +
                               tail + "\"";
        ASSERT_EQ(command->Run("/bin/sh",
                               {"-c", U("head -c " + std::to_string(c.before) +
                                        " /dev/zero | tr '\\0' a; " + print)},
                               true, nullptr, {{"TW_SECRET", U(secret), true}}),
                  0);
        EXPECT_EQ(std::string(command->GetOutputMessage()), std::string(c.before, 'a') + secret + "\n")
            << "the tool's output is kept as it was";
        const std::string all = log.All();
        EXPECT_EQ(all.find(secret.substr(0, 5)), std::string::npos) << all.substr(all.size() - 300);
        EXPECT_EQ(all.find(secret.substr(secret.size() - 5)), std::string::npos)
            << all.substr(all.size() - 300);
        EXPECT_NE(all.find("********"), std::string::npos);
    }
}

// An address in a tool's output is masked by its form, also where the line
// is too long for one record: the record ends at a blank before it.
TEST_F(ShellCommandTest, AnAddressIsMaskedWhereverTheLogCutsTheLine)
{
    for (const size_t before : {size_t(10), size_t(999 - 12), size_t(2 * 999 - 30)}) {
        SCOPED_TRACE(before);
        LogCapture log;
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        const std::string script = "head -c " + std::to_string(before) +
                                   " /dev/zero | tr '\\0' a; printf ' http://bob:Cut/Pass-word9@host/b1/ end\\n'";
        ASSERT_EQ(command->Run(U(MakeTool(dir, "address", script + "\n")), {}), 0);
        const std::string all = log.All();
        EXPECT_EQ(all.find("Pass-word9"), std::string::npos) << all.substr(all.size() - 300);
        EXPECT_EQ(all.find("Cut/"), std::string::npos) << all.substr(all.size() - 300);
        EXPECT_NE(all.find("http://bob:****@host/b1/ end"), std::string::npos) << all.substr(all.size() - 300);
    }
}

TEST_F(ShellCommandTest, EscapeSequencesAndBidirectionalOverridesAreTakenOutOfTheLog)
{
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    // A colour, a window title, a screen clear and a right-to-left override,
    // on standard output and error; then a colour and three window titles
    // (ended by BEL, by ESC \, and one begun by the C1 introducer) that
    // the end of a record would cut.
    const std::string script =
        "printf 'red \\033[1;31mALERT\\033[0m done\\n'; "
        "printf '\\033]0;a title\\007titled\\n'; "
        "printf 'cleared\\033[2J\\033[H here\\n' >&2; "
        "printf 'file \\342\\200\\256gpj.exe\\n'; "
        "head -c 995 /dev/zero | tr '\\0' b; printf '\\033[31mcoloured\\n'; "
        "head -c 993 /dev/zero | tr '\\0' c; printf '\\033]0;WINDOWNAME\\007shown\\n'; "
        "head -c 993 /dev/zero | tr '\\0' d; printf '\\033]2;OTHERTITLE\\033\\\\shown two\\n'; "
        "head -c 993 /dev/zero | tr '\\0' e; printf '\\302\\2350;CONTROLNAME\\007shown three\\n'; "
        // A title longer than a record goes whole.
        "printf 'prefix\\033]0;'; head -c 3000 /dev/zero | tr '\\0' Z; printf '\\007after it\\n'";
    // In a file of its own, so that the logged command line holds none of it.
    ASSERT_EQ(command->Run(U(MakeTool(dir, "colours", script + "\n")), {}), 0);
    EXPECT_NE(std::string(command->GetOutputMessage()).find("\x1b[1;31m"), std::string::npos)
        << "the output is kept as the tool wrote it";
    EXPECT_TRUE(log.HasLine("red ALERT done")) << log.All();
    EXPECT_TRUE(log.HasLine("titled")) << log.All();
    EXPECT_TRUE(log.HasLine("stderr: cleared here")) << log.All();
    EXPECT_TRUE(log.HasLine("file gpj.exe")) << log.All();
    EXPECT_TRUE(log.HasLine("coloured")) << log.All();
    EXPECT_TRUE(log.HasLine("shown")) << log.All();
    EXPECT_TRUE(log.HasLine("shown two")) << log.All();
    EXPECT_TRUE(log.HasLine("shown three")) << log.All();
    EXPECT_TRUE(log.HasLine(std::string(993, 'c'))) << log.All();
    EXPECT_TRUE(log.HasLine("prefix")) << log.All();
    EXPECT_TRUE(log.HasLine("after it")) << log.All();
    const std::string all = log.All();
    EXPECT_EQ(all.find("NAME"), std::string::npos) << all;
    EXPECT_EQ(all.find("TITLE"), std::string::npos) << all;
    EXPECT_EQ(all.find("ZZ"), std::string::npos) << all;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
    EXPECT_EQ(all.find("\xe2\x80\xae"), std::string::npos) << all;
    EXPECT_EQ(all.find("[31m"), std::string::npos) << all;
}

TEST(ShellCommandSecrets, MaskingTable)
{
    ShellCommand::AddSecret("abc");
    ShellCommand::AddSecret("abcdef"); // contains the one before: masked whole
    ShellCommand::AddSecret("");        // never masks everything
    const std::vector<std::pair<std::string, std::string>> table = {
        {"abcdef", "********"},
        {"x abc y", "x ******** y"},
        {"abcabc", "****************"},
        {"-storepass abcdef -keypass abc", "-storepass ******** -keypass ********"},
        {"nothing here", "nothing here"},
        {"", ""},
        // Addresses, by the rule TWMaskedAddress has: a blank, a tab or a
        // line end in a password is still the password.
        {"open http://user:pa ss@host/x now", "open http://user:****@host/x now"},
        {"open http://user:pa\tss@host/x now", "open http://user:****@host/x now"},
        {"open http://user:pa\nss@host/x now", "open http://user:****@host/x now"},
        {"open http://user:pa\r\nss@host/x", "open http://user:****@host/x"},
        // A mailbox carries no password.
        {"xdg-email mailto:support@example.org", "xdg-email mailto:support@example.org"},
    };
    for (const auto& [text, masked] : table)
        EXPECT_EQ(ShellCommand::MaskSecrets(U(text)), U(masked)) << text;

    // Registering from many threads at once while others mask.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] {
            for (int k = 0; k < 200; ++k) {
                ShellCommand::AddSecret(wxString::Format("thread-%d-%d", i, k));
                ShellCommand::MaskSecrets("some text thread-1-1");
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ShellCommand::MaskSecrets("thread-3-150"), "********");
}

TEST(ShellCommandTools, FindToolOrder)
{
    std::string toolsDir = MakeTempDir("tools");
    MakeTool(toolsDir, "tw-probe", "exit 0\n");
    std::string resources = ResourcesDir();
    wxString old;
    bool hadOld = wxGetEnv("TOMEWRIGHT_TOOLS", &old);

    wxSetEnv("TOMEWRIGHT_TOOLS", U(toolsDir));
    EXPECT_EQ(ShellCommand::FindTool("tw-probe"), U(toolsDir + "/tw-probe"));
    EXPECT_EQ(ShellCommand::FindTool("tw-not-there"), "tw-not-there");
    EXPECT_EQ(ShellCommand::FindTool("/bin/sh"), "/bin/sh");
    wxUnsetEnv("TOMEWRIGHT_TOOLS");
    EXPECT_EQ(ShellCommand::FindTool("tw-probe"), "tw-probe");
    if (hadOld)
        wxSetEnv("TOMEWRIGHT_TOOLS", old);
}

TEST_F(ShellCommandTest, NoWaitStartsAndReturns)
{
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    std::string marker = dir + "/started";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(command->Run("/bin/sh", {"-c", "echo yes > \"$0\"; sleep 2", U(marker)}, false), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(WaitForFile(marker), "yes\n");
}

// A shell command line that writes "fds:" and the numbers of the
// descriptors its shell holds, found by the shell's built-in test alone,
// which opens none of its own.  Where the line goes is up to the caller.
const std::string kListDescriptors =
    "l=; n=0; while [ $n -lt 1024 ]; do [ -e /proc/self/fd/$n ] && l=\"$l $n\"; n=$((n+1)); done; "
    "echo \"fds:$l\"";

TEST_F(ShellCommandTest, AToolSeesOnlyTheStandardDescriptors)
{
    // The program holds descriptors a child would inherit, as the toolkit's
    // and the libraries' own may be.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    const int high = ::dup2(inheritable, 900);
    ASSERT_EQ(high, 900);

    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    ASSERT_EQ(command->Run("/bin/sh", {"-c", U(kListDescriptors)}), 0);
    EXPECT_STREQ(command->GetOutputMessage(), "fds: 0 1 2\n") << "a tool waited for";

    const std::string detached = dir + "/detached";
    ASSERT_EQ(command->Run("/bin/sh", {"-c", U(kListDescriptors + " > \"$0\""), U(detached)}, false),
              0);
    EXPECT_EQ(WaitForFile(detached), "fds: 0 1 2\n") << "a tool left running";

    const std::string launched = dir + "/launched";
    const std::string app =
        MakeTool(dir, "app", "exec /bin/sh -c '" + kListDescriptors + " > \"$0\"' '" + launched + "'\n");
    command->OpenApplication(U(app));
    EXPECT_EQ(WaitForFile(launched), "fds: 0 1 2\n") << "an application";

    ::close(high);
    ::close(inheritable);
}

// Where close_range is refused (a kernel without it, a container's seccomp
// profile), as a filter of this process makes it: for good, so in a process
// of its own, this program started again with only the test below.
// TW_NO_CLOSE_RANGE is "<errno name> <walk|list>": the error the call gets,
// and whether the descriptor limit is low enough to be walked.
TEST(ShellCommandNoCloseRangeChild, AToolStartsAndSeesOnlyTheStandardDescriptors)
{
    const char* setting = getenv("TW_NO_CLOSE_RANGE");
    if (!setting)
        GTEST_SKIP() << "runs only as the child of WithoutCloseRangeAToolStillGetsOnlyTheStandardDescriptors";
    char errorName[16] = {}, mode[16] = {};
    ASSERT_EQ(std::sscanf(setting, "%15s %15s", errorName, mode), 2) << setting;
    const int error = std::string(errorName) == "EPERM" ? EPERM : ENOSYS;
    if (std::string(mode) == "list") {
        // Too many to walk: the runner reads which are open instead.
        const rlimit many{rlim_t(1) << 18, rlim_t(1) << 18};
        if (::setrlimit(RLIMIT_NOFILE, &many) != 0)
            GTEST_SKIP() << "the descriptor limit cannot be raised here: " << strerror(errno);
    }

    // Every thread of the program, as a container's profile would.
    std::string why;
    if (!RefuseSystemCall(__NR_close_range, error, why))
        GTEST_SKIP() << "no seccomp filter here: " << why;
    ASSERT_NE(::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC), 0);
    ASSERT_EQ(errno, error) << "the filter is in force";

    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    ASSERT_EQ(::dup2(inheritable, 900), 900);
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    ASSERT_EQ(command->Run("/bin/sh", {"-c", U(kListDescriptors)}), 0) << log.All();
    EXPECT_STREQ(command->GetOutputMessage(), "fds: 0 1 2\n");
    EXPECT_FALSE(log.Contains("Run command error")) << log.All();
}

TEST_F(ShellCommandTest, WithoutCloseRangeAToolStillGetsOnlyTheStandardDescriptors)
{
    for (const char* setting : {"ENOSYS walk", "EPERM walk", "ENOSYS list"}) {
        SCOPED_TRACE(setting);
        std::string output;
        EXPECT_EQ(RunThisProgram("ShellCommandNoCloseRangeChild.*",
                                 std::string("TW_NO_CLOSE_RANGE=") + setting, output),
                  0)
            << output;
        if (std::string(setting).find("list") == std::string::npos)
            EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
    }
}

TEST_F(ShellCommandTest, ABackgroundChildDoesNotHoldTheRunNorOutliveIt)
{
    struct Case {
        const char* name;
        bool holdsOutput; // else its output goes to /dev/null
        bool ignoresTerm;
        const char* logged;
    };
    const Case cases[] = {
        {"holding the output", true, false, "left a process holding its output"},
        {"holding the output, deaf to SIGTERM", true, true, "left a process holding its output"},
        {"quiet", false, false, "left a process running"},
        {"quiet, deaf to SIGTERM", false, true, "left a process running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string childFile = dir + "/child";
        std::remove(childFile.c_str());
        const std::string child = std::string(c.ignoresTerm ? "(trap '' TERM; exec sleep 60)" : "sleep 60") +
                                  (c.holdsOutput ? " &\n" : " >/dev/null 2>&1 &\n");
        const std::string tool = MakeTool(dir, "leaves-a-child",
                                          "echo before\n" + child + "echo $! > '" + childFile +
                                              "'\necho after\necho on error >&2\n");
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        auto run = std::async(std::launch::async, [&] { return command->Run(U(tool), {}); });
        const bool returned = run.wait_for(30s) == std::future_status::ready;
        const pid_t pid = std::atoi(ReadFile(childFile).c_str());
        if (!returned && pid > 1)
            ::kill(pid, SIGKILL); // lets the held run end
        ASSERT_TRUE(returned) << "the run waited for the tool's background child";
        EXPECT_EQ(run.get(), 0) << "the tool itself ended well";
        EXPECT_STREQ(command->GetOutputMessage(), "before\nafter\n");
        EXPECT_STREQ(command->GetErrorMessage(), "on error\n");
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        ASSERT_GT(pid, 1);
        // Ended before the run returned; its parent gone, it may wait a
        // while for the system to reap it.
        const char state = ProcessState(pid);
        EXPECT_TRUE(state == 0 || state == 'Z') << "the tool's child outlived its run: " << state;
        ::kill(pid, SIGKILL);
    }

    // A tool that leaves nothing behind is not held up, and nothing is said.
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    ASSERT_EQ(command->Run("/bin/sh", {"-c", "sleep 0.1 & wait; echo done"}), 0);
    EXPECT_STREQ(command->GetOutputMessage(), "done\n");
    EXPECT_FALSE(log.Contains("left a process")) << log.All();
}

// A tool that notes its process id and that of a child it leaves in its
// group ("<tool> <child>"), then waits for the child.
std::string MakeWaitingTool(const std::string& dir, bool ignoresTerm)
{
    const std::string pids = dir + "/pids";
    return MakeTool(dir, ignoresTerm ? "deaf" : "obedient",
                    std::string(ignoresTerm ? "trap '' TERM\n" : "") + "sleep 60 &\necho \"$$ $!\" > '" +
                        pids + ".new'\nmv '" + pids + ".new' '" + pids + "'\nwait\n");
}

// The two process ids a waiting tool noted; both 0 when it noted none in
// time.
std::pair<pid_t, pid_t> WaitForPids(const std::string& dir)
{
    const std::string text = WaitForFile(dir + "/pids");
    int tool = 0, child = 0;
    std::sscanf(text.c_str(), "%d %d", &tool, &child);
    return {tool, child};
}

// The two ways to end one Run's tool: through its command, and through
// the thread that runs it.
struct Ender {
    const char* name;
    std::function<void(ShellCommand&, wxThreadIdType)> end;
};
std::vector<Ender> ToolEnders()
{
    return {
        {"ForceQuit", [](ShellCommand& command, wxThreadIdType) { command.ForceQuit(); }},
        {"EndToolsOfThread",
         [](ShellCommand&, wxThreadIdType thread) { ShellCommand::EndToolsOfThread(thread); }},
    };
}

// Runs tool through command on a thread of its own: the Run's result to
// come, and that thread's id once it runs.
std::pair<std::future<int>, wxThreadIdType> RunAside(ShellCommand& command, const std::string& tool)
{
    auto runner = std::make_shared<std::promise<wxThreadIdType>>();
    std::future<wxThreadIdType> thread = runner->get_future();
    std::future<int> run = std::async(std::launch::async, [&command, tool, runner] {
        runner->set_value(wxThread::GetCurrentId());
        return command.Run(U(tool), {});
    });
    return {std::move(run), thread.get()};
}

TEST_F(ShellCommandTest, EndingAToolEndsItsWholeGroupAndTheRunFails)
{
    const std::vector<Ender> enders = ToolEnders();
    for (const Ender& ender : enders)
        for (bool ignoresTerm : {false, true}) {
            SCOPED_TRACE(std::string(ender.name) + (ignoresTerm ? ", ignores SIGTERM" : ""));
            const std::string folder = MakeTempDir("ending");
            const std::string tool = MakeWaitingTool(folder, ignoresTerm);
            LogCapture log;
            std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
            auto [run, thread] = RunAside(*command, tool);
            const auto [pid, child] = WaitForPids(folder);
            ASSERT_GT(pid, 1);
            ASSERT_GT(child, 1);
            ender.end(*command, thread);
            const bool returned = run.wait_for(30s) == std::future_status::ready;
            EXPECT_TRUE(WaitUntilProcessEnds(pid)) << "the tool";
            EXPECT_TRUE(WaitUntilProcessEnds(child)) << "the tool's child";
            ::kill(-pid, SIGKILL); // what is left must not hold the test
            ASSERT_TRUE(returned);
            EXPECT_EQ(run.get(), -1);
            EXPECT_TRUE(log.Contains("ended by the program")) << log.All();
        }
}

// Where a test meets a Run with an end: the moment, and what the end does
// there.  An end met at the fork comes from a thread of its own, the Run's
// being held; one met after the tool's exit is seen holds the ender until
// then, the tool signalled and its Run not yet woken.
struct MomentMeeting {
    ToolMoment endAt;
    std::function<void()> end;
    std::thread ender;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false, waited = false;

    MomentMeeting(ToolMoment endAt) : endAt(endAt)
    {
        g_toolMomentHook = Meet;
        Current() = this;
    }
    ~MomentMeeting()
    {
        g_toolMomentHook = nullptr;
        Current() = nullptr;
        if (ender.joinable())
            ender.join();
    }
    static MomentMeeting*& Current()
    {
        static MomentMeeting* meeting = nullptr;
        return meeting;
    }
    static void Meet(ToolMoment moment);

    void Note(bool& flag)
    {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
        changed.notify_all();
    }
    void WaitFor(const bool& flag)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 5s, [&] { return flag; });
    }
};
void MomentMeeting::Meet(ToolMoment moment)
{
    MomentMeeting& meeting = *Current();
    switch (moment) {
    case ToolMoment::Forked:
        if (meeting.endAt == ToolMoment::Forked && !meeting.ender.joinable()) {
            meeting.ender = std::thread(meeting.end);
            meeting.WaitFor(meeting.asked);
        }
        break;
    case ToolMoment::Asked:
        meeting.Note(meeting.asked);
        if (meeting.endAt == ToolMoment::Waited)
            meeting.WaitFor(meeting.waited);
        break;
    case ToolMoment::Waited:
        meeting.Note(meeting.waited);
        break;
    }
}

// An end that arrives while the tool starts, before it is listed, or so
// soon after that the tool has gone, by the signal, before its Run has seen
// the end asked for.  The tool dies at once on SIGTERM, and the Run must
// still tell the end on request from the tool's own failure.
TEST_F(ShellCommandTest, AToolEndedWhileItStartsFailsAsEnded)
{
    const std::string pidFile = dir + "/pid";
    const std::string tool = MakeTool(dir, "short-lived", "echo $$ > '" + pidFile + "'\nexec sleep 60 >&- 2>&-\n");
    const struct {
        const char* name;
        ToolMoment endAt;
    } moments[] = {
        {"between the fork and the listing", ToolMoment::Forked},
        {"after the tool's exit, before its Run saw the end", ToolMoment::Waited},
    };
    for (const auto& moment : moments)
        for (const Ender& ender : ToolEnders()) {
            SCOPED_TRACE(std::string(ender.name) + ", " + moment.name);
            LogCapture log;
            std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
            MomentMeeting meeting(moment.endAt);
            wxThreadIdType thread = 0;
            std::atomic<bool> started{false};
            meeting.end = [&] {
                while (!started)
                    std::this_thread::yield();
                ender.end(*command, thread);
            };
            auto [run, runner] = RunAside(*command, tool);
            thread = runner;
            started = true;
            if (moment.endAt == ToolMoment::Waited) {
                ASSERT_FALSE(WaitForFile(pidFile).empty());
                meeting.end();
            }
            const bool returned = run.wait_for(10s) == std::future_status::ready;
            if (!returned) {
                const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
                if (pid > 1)
                    ::kill(pid, SIGKILL); // it must not hold the test
            }
            ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
            EXPECT_TRUE(returned) << "the end was lost";
            EXPECT_TRUE(meeting.asked) << "the end found no tool";
            EXPECT_EQ(run.get(), -1) << log.All();
            EXPECT_TRUE(log.Contains("ended by the program")) << log.All();
            ::unlink(pidFile.c_str());
        }
}

TEST_F(ShellCommandTest, AToolThatLeftItsGroupIsStillEndedThroughItsPidfd)
{
    // The tool joins the group of the program that started it, then waits:
    // signalled through its group alone, it would never be reached.
    const std::string folder = MakeTempDir("leaving");
    const std::string pids = folder + "/pids";
    const std::string tool = MakeTool(
        folder, "leaving",
        "exec /usr/bin/python3 -c 'import os, sys, time\n"
        "os.setpgid(0, os.getpgid(os.getppid()))\n"
        "open(sys.argv[1] + \".new\", \"w\").write(\"%d 0\\n\" % os.getpid())\n"
        "os.rename(sys.argv[1] + \".new\", sys.argv[1])\n"
        "time.sleep(60)' '" + pids + "'\n");
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    auto run = std::async(std::launch::async, [&] { return command->Run(U(tool), {}); });
    const pid_t pid = WaitForPids(folder).first;
    ASSERT_GT(pid, 1);
    EXPECT_EQ(::getpgid(pid), ::getpgrp()) << "the tool left its own group";
    command->ForceQuit();
    const bool returned = run.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(WaitUntilProcessEnds(pid)) << "the tool";
    if (!returned)
        ::kill(pid, SIGKILL); // it must not hold the test
    ASSERT_TRUE(returned);
    EXPECT_EQ(run.get(), -1);
    EXPECT_TRUE(log.Contains("ended by the program")) << log.All();
}

// Ending every tool is for good, so it runs in a process of its own: this
// program, started again with only the test below.
TEST(ShellCommandEndAllChild, EndsEveryToolAndStartsNoMore)
{
    if (!getenv("TW_END_ALL_CHILD"))
        GTEST_SKIP() << "runs only as the child of EndAllToolsEndsEveryToolAndStartsNoMore";
    std::vector<std::string> folders;
    std::vector<std::future<int>> runs;
    for (bool ignoresTerm : {false, true}) {
        folders.push_back(MakeTempDir("all"));
        const std::string tool = MakeWaitingTool(folders.back(), ignoresTerm);
        runs.push_back(std::async(std::launch::async,
                                  [tool] { return ShellCommand::RunCommand(U(tool), {}); }));
    }
    // The mail program a message was handed to is the user's: a draft in
    // it must outlive the program.
    const std::string mail = MakeTempDir("mail");
    MakeTool(mail, "xdg-email", "sleep 60 &\necho \"$$ $!\" > '" + mail + "/pids.new'\nmv '" + mail +
                                    "/pids.new' '" + mail + "/pids'\nwait\n");
    setenv("TOMEWRIGHT_TOOLS", mail.c_str(), 1);
    ShellCommand::Get()->SendMail("support@example.org", "Publish Failed", "", wxFileName());
    const auto [mailer, draft] = WaitForPids(mail);
    ASSERT_GT(mailer, 1);
    std::vector<pid_t> pids;
    for (const std::string& folder : folders) {
        const auto [pid, child] = WaitForPids(folder);
        ASSERT_GT(pid, 1);
        ASSERT_GT(child, 1);
        pids.insert(pids.end(), {pid, child});
    }
    ShellCommand::EndAllTools();
    for (pid_t pid : pids)
        EXPECT_TRUE(WaitUntilProcessEnds(pid)) << pid;
    for (pid_t pid : {mailer, draft}) {
        const char state = ProcessState(pid);
        EXPECT_TRUE(state != 0 && state != 'Z') << "the mail hand-off ended with the tools";
    }
    ::kill(-mailer, SIGKILL);
    for (auto& run : runs) {
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(run.get(), -1);
    }
    const std::string marker = folders[0] + "/started";
    EXPECT_EQ(ShellCommand::RunCommand("/bin/sh", {"-c", "echo > \"$0\"", U(marker)}), -1);
    EXPECT_FALSE(FileExists(marker)) << "a tool started after the end of all tools";
}

TEST_F(ShellCommandTest, EndAllToolsEndsEveryToolAndStartsNoMore)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("ShellCommandEndAllChild.*", "TW_END_ALL_CHILD=1", output), 0) << output;
}

// A signal to the program's process group (Ctrl+C in its terminal) that
// arrives while a tool is being started must not run the program's handler
// in the new process.  In a process of its own, with a group of its own
// that another thread keeps signalling while tools start.
std::atomic<pid_t> g_programPid{0};
std::atomic<int> g_strayHandlerFd{-1};

void NoteWhereTheHandlerRan(int)
{
    if (::getpid() != g_programPid.load()) {
        ssize_t ignored = ::write(g_strayHandlerFd.load(), "x", 1);
        (void)ignored;
    }
}

TEST(ShellCommandForkChild, NoHandlerOfTheProgramRunsInAStartingTool)
{
    if (!getenv("TW_FORK_CHILD"))
        GTEST_SKIP() << "runs only as the child of ASignalWhileAToolStartsStaysWithTheProgram";
    ASSERT_EQ(::setpgid(0, 0), 0);
    int marks[2];
    ASSERT_EQ(::pipe2(marks, O_CLOEXEC | O_NONBLOCK), 0);
    g_programPid = ::getpid();
    g_strayHandlerFd = marks[1];
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = NoteWhereTheHandlerRan;
    handler.sa_flags = SA_RESTART;
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, nullptr), 0);

    std::atomic<bool> starting{true};
    std::thread sender([&] {
        for (int i = 0; i < 2000000 && starting; ++i)
            ::kill(-::getpgrp(), SIGUSR1);
    });
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    // Until the first stray handler shows, at most this many starts.
    char mark = 0;
    for (int i = 0; i < 60 && ::read(marks[0], &mark, 1) < 1; ++i)
        command->Run("/bin/true", {}); // a tool the signal reaches may end by it
    starting = false;
    sender.join();
    EXPECT_TRUE(mark == 0 && ::read(marks[0], &mark, 1) < 1)
        << "the program's handler ran in a starting tool";
}

TEST_F(ShellCommandTest, ASignalWhileAToolStartsStaysWithTheProgram)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("ShellCommandForkChild.*", "TW_FORK_CHILD=1", output), 0) << output;
}

// What the program does when its main loop ends while a worker thread
// still waits for a tool (a desktop hand-off, a re-signing run): it ends
// every tool, the worker gets on at once, and the program exits.  The tool
// and its child both ignore SIGTERM.
TEST(ShellCommandEndAllChild, AToolOnAWorkerThreadEndsAndTheProgramExits)
{
    if (!getenv("TW_END_ON_EXIT_CHILD"))
        GTEST_SKIP() << "runs only as the child of AToolOnAWorkerThreadEndsWhenTheProgramDoes";
    class Worker : public wxThread
    {
    public:
        explicit Worker(const std::string& tool) : wxThread(wxTHREAD_JOINABLE), tool(tool) {}
        std::promise<int> result;

    protected:
        ExitCode Entry() override
        {
            std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
            result.set_value(command->Run(U(tool), {}));
            return nullptr;
        }

    private:
        std::string tool;
    };
    const std::string folder = MakeTempDir("worker");
    Worker worker(MakeWaitingTool(folder, true));
    std::future<int> result = worker.result.get_future();
    ASSERT_EQ(worker.Run(), wxTHREAD_NO_ERROR);
    const auto [pid, child] = WaitForPids(folder);
    std::printf("pids: %d %d\n", int(pid), int(child));
    std::fflush(stdout);
    ShellCommand::EndAllTools();
    const bool returned = result.wait_for(30s) == std::future_status::ready;
    if (!returned)
        ::kill(-pid, SIGKILL); // lets the worker end
    worker.Wait();
    ASSERT_TRUE(returned) << "the worker still waited for its tool";
    EXPECT_EQ(result.get(), -1);
    ASSERT_GT(pid, 1);
    ASSERT_GT(child, 1);
}

TEST_F(ShellCommandTest, AToolOnAWorkerThreadEndsWhenTheProgramDoes)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("ShellCommandEndAllChild.AToolOnAWorkerThread*", "TW_END_ON_EXIT_CHILD=1",
                             output),
              0)
        << output;
    const size_t at = output.find("pids: ");
    ASSERT_NE(at, std::string::npos) << output;
    int pid = 0, child = 0;
    std::sscanf(output.c_str() + at, "pids: %d %d", &pid, &child);
    ASSERT_GT(pid, 1);
    ASSERT_GT(child, 1);
    EXPECT_TRUE(WaitUntilProcessEnds(pid)) << "the tool outlived the program";
    EXPECT_TRUE(WaitUntilProcessEnds(child)) << "the tool's child outlived the program";
    ::kill(-pid, SIGKILL);
}

// A worker that sees the stop still tidies up (takes its work folder
// away, say): the program's end returns only once it has, or the process
// would exit in the middle of it.  For good, so in a process of its own.
TEST(ShellCommandEndAllChild, TheProgramsEndWaitsForAWorkerToTidyUp)
{
    if (!getenv("TW_TIDY_CHILD"))
        GTEST_SKIP() << "runs only as the child of TheProgramsEndWaitsForAWorkerToTidyUp";
    static std::atomic<bool> started{false};
    static std::atomic<bool> tidied{false};
    class Tidying : public TWWorkerThread
    {
    protected:
        ExitCode Entry() override
        {
            started = true;
            for (int i = 0; i < 1000 && !TWStopRequested(); ++i)
                std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(300ms);
            tidied = true;
            return nullptr;
        }
    };
    ASSERT_EQ((new Tidying)->Run(), wxTHREAD_NO_ERROR);
    for (int i = 0; i < 1000 && !started; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(started);
    ShellCommand::EndAllTools();
    EXPECT_TRUE(tidied) << "the program's end came before the worker had tidied up";
    EXPECT_TRUE(TWWorkerThread::WaitForNone(10s));
}

TEST_F(ShellCommandTest, TheProgramsEndWaitsForAWorkerToTidyUp)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("ShellCommandEndAllChild.TheProgramsEndWaitsForAWorkerToTidyUp",
                             "TW_TIDY_CHILD=1", output),
              0)
        << output;
}

// The GUI thread's own saves at the program's end (the settings, the book
// that is open) are made after every tool and worker was stopped: a stop
// ends a worker's copy, never the GUI thread's.  For good, so in a process
// of its own.
TEST(ShellCommandEndAllChild, AfterTheEndTheGUIThreadStillCopiesAndAWorkerIsStopped)
{
    if (!getenv("TW_END_COPY_CHILD"))
        GTEST_SKIP() << "runs only as the child of AfterTheEndTheGUIThreadStillCopiesAndAWorkerIsStopped";
    const std::string folder = MakeTempDir("endcopy");
    const std::string source = folder + "/settings.xml";
    ASSERT_TRUE(WriteFile(source, std::string(1 << 20, 'x'))); // more than one chunk
    ShellCommand::EndAllTools();
    const struct
    {
        const char* what;
        bool onTheGUIThread;
    } rows[] = {{"the GUI thread", true}, {"a worker", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string target = folder + (row.onTheGUIThread ? "/gui.xml" : "/worker.xml");
        bool stopped = false;
        bool copied = false;
        auto copy = [&] {
            stopped = TWStopRequested();
            copied = wxCopyFileAtomically(U(source), U(target));
        };
        if (row.onTheGUIThread)
            copy();
        else
            std::thread(copy).join();
        EXPECT_EQ(stopped, !row.onTheGUIThread);
        EXPECT_EQ(copied, row.onTheGUIThread);
        EXPECT_EQ(FileExists(target), row.onTheGUIThread);
        if (row.onTheGUIThread)
            EXPECT_EQ(ReadFile(target), ReadFile(source));
    }
}

TEST_F(ShellCommandTest, AfterTheEndTheGUIThreadStillCopiesAndAWorkerIsStopped)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("ShellCommandEndAllChild.AfterTheEnd*", "TW_END_COPY_CHILD=1", output), 0)
        << output;
}

void LetTheProcessGoOn(int) {}

// A signal that ends the program stops every worker at once, not only the
// tools: the main loop, which ends the rest, may be slow to come to it.
// Here no main loop runs at all, and the worker copies without end, with
// no tool.  For good, so in a process of its own for each signal.
TEST(ShellCommandSignalChild, ASignalStopsEveryWorkerNotOnlyTheTools)
{
    const char* which = getenv("TW_SIGNAL_STOP_CHILD");
    if (!which)
        GTEST_SKIP() << "runs only as the child of ASignalThatEndsTheProgramStopsEveryWorker";
    const int signal = std::atoi(which);
    // The program's own handler, which the end of the tools runs after
    // itself: this one lets the process go on, as the program's hands the
    // end to its main loop.
    struct sigaction own;
    std::memset(&own, 0, sizeof own);
    own.sa_handler = LetTheProcessGoOn;
    ASSERT_EQ(::sigaction(signal, &own, nullptr), 0);
    ShellCommand::EndToolsOnSignal(signal);
    std::promise<int> copy;
    std::future<int> result = copy.get_future();
    std::atomic<bool> copying{false};
    std::thread worker([&] {
        const int in = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        copying = true;
        const int error = in < 0 || out < 0 ? EBADF : TWCopyData(in, out) ? 0 : errno;
        ::close(in);
        ::close(out);
        copy.set_value(error);
    });
    for (int i = 0; i < 1000 && !copying; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    const bool ended = result.wait_for(2s) == std::future_status::ready;
    if (!ended)
        TWStopAllWork(); // lets the worker end
    worker.join();
    EXPECT_TRUE(ended) << "the signal ended the tools only: the worker's copy ran on";
    EXPECT_EQ(result.get(), ECANCELED);
}

TEST_F(ShellCommandTest, ASignalThatEndsTheProgramStopsEveryWorker)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        std::string output;
        EXPECT_EQ(RunThisProgram("ShellCommandSignalChild.*", "TW_SIGNAL_STOP_CHILD=" + std::to_string(signal),
                                 output),
                  0)
            << output;
    }
}

TEST_F(ShellCommandTest, WhatIsKeptAndLoggedOfAFloodOfOutputIsBounded)
{
    // 50 MB on each stream at once, without a line end.
    LogCapture log;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    ASSERT_EQ(command->Run("/bin/sh",
                           {"-c", "head -c 52428800 /dev/zero | tr '\\0' a & "
                                  "head -c 52428800 /dev/zero | tr '\\0' b >&2; wait"}),
              0);
    const std::string out = command->GetOutputMessage();
    const std::string err = command->GetErrorMessage();
    for (const std::string* kept : {&out, &err}) {
        EXPECT_GE(kept->size(), 1u << 20);
        EXPECT_LE(kept->size(), 8u << 20);
        EXPECT_EQ(kept->find_first_not_of(kept == &out ? 'a' : 'b'), std::string::npos)
            << "the head of the stream is kept";
    }
    size_t logged = 0;
    for (const std::string& line : log.Lines())
        logged += line.size();
    EXPECT_LE(logged, 8u << 20);
    EXPECT_TRUE(log.Contains("standard output: 52428800 bytes")) << log.All().substr(0, 2000);
    EXPECT_TRUE(log.Contains("standard error: 52428800 bytes"));
}

// The desktop tools are recording stand-ins first on PATH: nothing opens a
// real browser, file manager or mail program.  The environment is set once
// for all of these tests, since the hand-offs run on threads of their own
// that read it; each test starts with no records.
class DesktopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bin = MakeTempDir("bin");
        records = MakeTempDir("records");
        std::string body = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$TW_RECORDS/$(basename \"$0\")\"\n"
                           "printf '\\n' >> \"$TW_RECORDS/$(basename \"$0\")\"\n";
        // As the real tools: an empty subject is refused ("text argument
        // missing", status 1).  With a file "<tool>-fails" among the
        // records, or for an argument that says "unhandled", the tool ends
        // as the real one does where nothing on the desktop handles the
        // request (status 3); "refused" in an argument makes it refuse
        // that argument (status 2, as for a file that is not there); "slow"
        // makes it take five seconds first; "chatty" makes it take the
        // request and leave a program running that writes 100,000 bytes to
        // the standard error it inherited, then records how large that file
        // has grown.
        const std::string noMethod =
            "me=$(basename \"$0\")\n"
            "echo $$ > \"$TW_RECORDS/$me.pid\"\n"
            "prev=\n"
            "for a in \"$@\"; do\n"
            "  if [ \"$prev\" = --subject ] && [ -z \"$a\" ]; then\n"
            "    echo \"$me: text argument missing for --subject option\" >&2\n"
            "    echo \"Try '$me --help' for more information.\" >&2; exit 1\n"
            "  fi\n"
            "  prev=$a\n"
            "done\n"
            "last=$(for a in \"$@\"; do :; done; printf %s \"$a\")\n"
            "case \"$last\" in *slow*) sleep 5;; esac\n"
            "case \"$last\" in *chatty*) (head -c 100000 /dev/zero >&2;"
            " stat -L -c %s /proc/self/fd/2 > \"$TW_RECORDS/$me-stderr.tmp\";"
            " mv \"$TW_RECORDS/$me-stderr.tmp\" \"$TW_RECORDS/$me-stderr\") & exit 0;; esac\n"
            "case \"$last\" in *refused*) echo \"$me: file '$last' does not exist\" >&2; exit 2;; esac\n"
            "case \"$last\" in *unhandled*) unhandled=1;; esac\n"
            "if [ -n \"$unhandled\" ] || [ -e \"$TW_RECORDS/$me-fails\" ]; then\n"
            "  echo \"$me: no method available for opening '$last'\" >&2; exit 3\nfi\nexit 0\n";
        MakeTool(bin, "xdg-open", body + noMethod);
        MakeTool(bin, "xdg-email", body + noMethod);
        MakeTool(bin, "gdbus", body + "[ -e \"$TW_RECORDS/gdbus-fails\" ] && exit 1\nexit 0\n");
        wxString path;
        wxGetEnv("PATH", &path);
        wxSetEnv("PATH", U(bin) + ":" + path);
        wxSetEnv("TW_RECORDS", U(records));
        wxUnsetEnv("TOMEWRIGHT_TOOLS");
    }
    void SetUp() override
    {
        for (const char* name : {"xdg-open", "xdg-email", "gdbus", "gdbus-fails", "xdg-open-fails",
                                 "xdg-email-fails", "app", "xdg-open.pid", "xdg-email.pid", "xdg-open-stderr"})
            std::remove((records + "/" + name).c_str());
        failures.Clear();
        ShellCommand::SetHandOffFailure(
            [this](const ShellCommand::HandOffFailed& failed) { failures.Add(failed); });
        threads = ThreadsOfThisProcess();
    }
    void TearDown() override
    {
        // The hand-off threads of this test end before the next one starts,
        // so that none of them reports into it or meets its tools.
        EXPECT_TRUE(ThreadsDownTo(threads)) << "a hand-off is still running";
        ShellCommand::SetHandOffFailure(nullptr);
    }
    size_t threads = 0;
    std::vector<std::string> Record(const std::string& tool)
    {
        std::string bytes = WaitForFile(records + "/" + tool);
        if (!bytes.empty() && bytes.back() == '\n')
            bytes.pop_back();
        return SplitRecord(bytes);
    }

    // The hand-offs that failed, as the report heard of them (on the
    // hand-offs' threads).
    struct Failures
    {
        struct Failure
        {
            ShellCommand::HandOff what;
            std::string target, attachment;
            std::string answer; // empty: no program was there
            bool operator==(const Failure& other) const
            {
                return what == other.what && target == other.target &&
                       attachment == other.attachment && answer == other.answer;
            }
        };
        void Add(const ShellCommand::HandOffFailed& failed)
        {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back({failed.what, failed.target.utf8_string(), failed.attachment.utf8_string(),
                            failed.toolAnswer.utf8_string()});
        }
        void Clear()
        {
            std::lock_guard<std::mutex> lock(mutex);
            list.clear();
        }
        // The list once it holds count reports (twenty seconds at most).
        std::vector<Failure> WaitFor(size_t count)
        {
            for (int i = 0; i < 400; ++i) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (list.size() >= count)
                        return list;
                }
                std::this_thread::sleep_for(50ms);
            }
            std::lock_guard<std::mutex> lock(mutex);
            return list;
        }
        std::mutex mutex;
        std::vector<Failure> list;
    };
    Failures failures;

    static std::string bin, records;
};

std::string DesktopTest::bin;
std::string DesktopTest::records;

// What a hand-off tool leaves running keeps the tool's standard error for
// its whole life: the program keeps no more of it than it would show.
TEST_F(DesktopTest, WhatAToolLeavesRunningCannotGrowItsStandardError)
{
    ShellCommand::Get()->OpenURL("https://example.org/chatty.html");
    const std::string size = WaitForFile(records + "/xdg-open-stderr");
    ASSERT_FALSE(size.empty());
    EXPECT_LE(std::stoul(size), 4096u) << size;
    std::lock_guard<std::mutex> lock(failures.mutex);
    EXPECT_TRUE(failures.list.empty());
}

TEST_F(DesktopTest, AFailedHandOffIsReportedWithWhatItWasForAndWhy)
{
    using HandOff = ShellCommand::HandOff;
    const std::string folder = MakeTempDir("show");
    const std::string shown = folder + "/Demo.apk";
    WriteFile(shown, "x");
    struct Case
    {
        const char* what;
        std::vector<const char*> failing; // the tools that find no program
        std::function<void()> handOff;
        std::vector<Failures::Failure> reported;
    };
    const std::vector<Case> cases = {
        {"an address", {"xdg-open"}, [] { ShellCommand::Get()->OpenURL("https://example.org/help.html"); },
         {{HandOff::OpenAddress, "https://example.org/help.html", "", ""}}},
        {"a file, neither the file manager nor its folder", {"gdbus", "xdg-open"},
         [&] { ShellCommand::Get()->OpenFile(U(shown)); }, {{HandOff::ShowFile, shown, "", ""}}},
        // A program took the first: only the second is reported.
        {"an address taken, then one not", {},
         [&] {
             ShellCommand::Get()->OpenURL("https://example.org/taken.html");
             ShellCommand::Get()->OpenURL("https://example.org/unhandled.html");
         },
         {{HandOff::OpenAddress, "https://example.org/unhandled.html", "", ""}}},
        {"a folder", {"gdbus", "xdg-open"}, [&] { ShellCommand::Get()->OpenFile(U(folder)); },
         {{HandOff::ShowFolder, folder, "", ""}}},
        // The tool's own answer, not "no program".
        {"an address the tool refuses", {},
         [] { ShellCommand::Get()->OpenURL("https://example.org/refused.html"); },
         {{HandOff::OpenAddress, "https://example.org/refused.html", "",
           "xdg-open: file 'https://example.org/refused.html' does not exist"}}},
        // However long the tool takes to fail.
        {"an address the tool fails after five seconds", {},
         [] { ShellCommand::Get()->OpenURL("https://example.org/slow-unhandled.html"); },
         {{HandOff::OpenAddress, "https://example.org/slow-unhandled.html", "", ""}}},
        // The tool gets the address whole; the report and the log, the
        // command line and the tool's own words included, not its password.
        {"an address with a password", {"xdg-open"},
         [] { ShellCommand::Get()->OpenURL("http://bob:hand0ffPW@example.org/b1/"); },
         {{HandOff::OpenAddress, "http://bob:****@example.org/b1/", "", ""}}},
        {"an address with a password the tool refuses", {},
         [] { ShellCommand::Get()->OpenURL("http://bob:hand0ffPW@example.org/refused.html"); },
         {{HandOff::OpenAddress, "http://bob:****@example.org/refused.html", "",
           "xdg-open: file 'http://bob:****@example.org/refused.html' does not exist"}}},
        // A password of one letter is masked where the address stands, and
        // nowhere else.
        {"an address with a short password the tool refuses", {},
         [] { ShellCommand::Get()->OpenURL("http://reader:a@books.example.org/shelf/refused/"); },
         {{HandOff::OpenAddress, "http://reader:****@books.example.org/shelf/refused/", "",
           "xdg-open: file 'http://reader:****@books.example.org/shelf/refused/' does not exist"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        LogCapture log;
        for (const char* tool : c.failing)
            WriteFile(records + "/" + tool + "-fails", "");
        c.handOff();
        EXPECT_EQ(failures.WaitFor(c.reported.size()).size(), c.reported.size());
        // Nothing more comes once the hand-offs' threads have ended; the
        // next case's tools fail only for its own hand-offs.
        EXPECT_TRUE(ThreadsDownTo(threads)) << "a hand-off is still running";
        std::lock_guard<std::mutex> lock(failures.mutex);
        EXPECT_TRUE(failures.list == c.reported);
        EXPECT_EQ(log.All().find("hand0ffPW"), std::string::npos) << log.All();
        EXPECT_EQ(log.All().find("reader:a@"), std::string::npos) << log.All();
        EXPECT_EQ(ShellCommand::MaskSecrets("Export of app Alpha started").utf8_string(),
                  "Export of app Alpha started");
    }
}

TEST_F(DesktopTest, OpenFileAsksTheFileManagerWithAnEscapedUri)
{
    std::string folder = MakeTempDir("show");
    std::string file = folder + "/it's a [book] ü.txt";
    WriteFile(file, "x");
    ShellCommand::Get()->OpenFile(U(file));
    std::vector<std::string> args = Record("gdbus");
    std::string encoded = "it%27s%20a%20%5Bbook%5D%20%C3%BC.txt";
    EXPECT_EQ(args, (std::vector<std::string>{
                        "call", "--session", "--dest", "org.freedesktop.FileManager1",
                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                        "org.freedesktop.FileManager1.ShowItems",
                        "['file://" + folder + "/" + encoded + "']", ""}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(FileExists(records + "/xdg-open")); // no fallback when the call worked
}

TEST_F(DesktopTest, OpenFileFallsBackToOpeningTheFolder)
{
    WriteFile(records + "/gdbus-fails", "");
    std::string parent = MakeTempDir("show");
    std::string folder = parent + "/a folder";
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/f.txt", "x");
    ShellCommand::Get()->OpenFile(U(folder + "/f.txt"));
    EXPECT_EQ(Record("xdg-open"), std::vector<std::string>{"file://" + parent + "/a%20folder"});
}

TEST_F(DesktopTest, OpenUrlAndApplication)
{
    ShellCommand::Get()->OpenURL("https://example.org/a b?x=1&y='2'");
    EXPECT_EQ(Record("xdg-open"), std::vector<std::string>{"https://example.org/a b?x=1&y='2'"});

    // An address that would read as an option is not handed on.
    std::remove((records + "/xdg-open").c_str());
    ShellCommand::Get()->OpenURL("--help");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(FileExists(records + "/xdg-open"));

    std::string marker = records + "/app";
    std::string app = MakeTool(bin, "tw-app", "echo started > \"$TW_RECORDS/app\"\n");
    ShellCommand::Get()->OpenApplication(U(app));
    EXPECT_EQ(WaitForFile(marker), "started\n");
}

TEST_F(DesktopTest, SendMailHandsTheFirstMessageOnlyToTheMailProgram)
{
    std::string log = MakeTempDir("mail") + "/Tomewright log.txt";
    WriteFile(log, "log");
    ShellCommand::Get()->SendMail("support@example.org", "Publish Failed", "ignored body",
                                  wxFileName(U(log)));
    EXPECT_EQ(Record("xdg-email"),
              (std::vector<std::string>{"--subject", "Publish Failed", "--attach", log,
                                        "support@example.org"}));
    ShellCommand::Get()->SendMail("other@example.org", "Again", "", wxFileName(U(log)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ReadFile(records + "/xdg-email").find("other@"), std::string::npos);
}

TEST(ShellCommandQuoting, LogQuotingTable)
{
    const std::vector<std::pair<std::string, std::string>> table = {
        {"plain-1.0_x/y:z", "plain-1.0_x/y:z"},
        {"", "''"},
        {"a b", "'a b'"},
        {"$(x)", "'$(x)'"},
        {"it's", "'it'\\''s'"},
        {"a\nb", "$'a\\nb'"},
        {"q'\n", "$'q\\'\\n'"},
        {"Bücher", "Bücher"},
    };
    for (const auto& [argument, shown] : table)
        EXPECT_EQ(QuoteArgumentForLog(U(argument)), U(shown)) << argument;
}

// The mail hand-off acts once per process, so the case of a missing
// attachment runs in a process of its own: this program, started again
// with only the test below.
TEST(DesktopChild, SendMailWithoutAnAttachmentFile)
{
    if (!getenv("TW_DESKTOP_CHILD"))
        GTEST_SKIP() << "runs only as the child of MissingAttachmentIsLeftOut";
    std::string records = getenv("TW_RECORDS");
    ShellCommand::Get()->SendMail("support@example.org", "Publish Failed", "",
                                  wxFileName("/nonexistent/Tomewright.log"));
    EXPECT_FALSE(WaitForFile(records + "/xdg-email").empty());
    // The hand-off's thread may watch on: the program's end waits for it.
}

// Once a mail program took a message, the mail hand-off does nothing for
// the rest of the process: the cases below run in a process of their own,
// this program started again with only them.
TEST(DesktopNoMailChild, NoMailProgramIsReportedWithTheAddressAndTheAttachment)
{
    if (!getenv("TW_NO_MAIL_CHILD"))
        GTEST_SKIP() << "runs only as the child of NoMailProgramIsReported";
    std::string records = getenv("TW_RECORDS");
    const std::string log = MakeTempDir("mail") + "/Tomewright.log";
    WriteFile(log, "log");
    std::promise<ShellCommand::HandOffFailed> reported;
    ShellCommand::SetHandOffFailure(
        [&](const ShellCommand::HandOffFailed& failed) { reported.set_value(failed); });
    ShellCommand::Get()->SendMail("support@example.org", "Publish Failed", "", wxFileName(U(log)));
    auto report = reported.get_future();
    ASSERT_EQ(report.wait_for(10s), std::future_status::ready);
    const ShellCommand::HandOffFailed failed = report.get();
    EXPECT_EQ(failed.what, ShellCommand::HandOff::SendMail);
    EXPECT_EQ(failed.target, "support@example.org");
    EXPECT_EQ(failed.attachment, U(log));
    EXPECT_EQ(failed.toolAnswer, "") << "no program: the tool's answer is not the reason";
    ShellCommand::SetHandOffFailure(nullptr);
}

// Each mail's recipient and what the report heard of it.
TEST(DesktopMailChild, MailsOfOneProcess)
{
    if (!getenv("TW_MAIL_CHILD"))
        GTEST_SKIP() << "runs only as the child of MailsOfOneProcess";
    const std::string records = getenv("TW_RECORDS");
    const std::string kind = getenv("TW_MAIL_CHILD");
    std::mutex mutex;
    std::vector<std::string> reports;
    ShellCommand::SetHandOffFailure([&](const ShellCommand::HandOffFailed& failed) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(failed.target.utf8_string() + " | " + failed.toolAnswer.utf8_string());
    });
    auto reportCount = [&](size_t count) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (reports.size() >= count)
                    return reports.size();
            }
            std::this_thread::sleep_for(50ms);
        }
        std::lock_guard<std::mutex> lock(mutex);
        return reports.size();
    };
    auto mail = [](const char* to, const char* subject) {
        ShellCommand::Get()->SendMail(to, subject, "", wxFileName());
    };
    // The recipients xdg-email was run for so far, once n of them have come.
    auto recipients = [&](size_t n) {
        std::vector<std::string> found;
        for (int i = 0; i < 400; ++i) {
            found.clear();
            std::string bytes = ReadFile(records + "/xdg-email");
            size_t start = 0;
            while (start < bytes.size()) {
                // A record without its line end is still being written.
                const size_t end = bytes.find('\n', start);
                if (end == std::string::npos)
                    break;
                const std::vector<std::string> args = SplitRecord(bytes.substr(start, end - start));
                if (!args.empty())
                    found.push_back(args.back());
                start = end + 1;
            }
            if (found.size() >= n)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return found;
    };
    if (kind == "no subject") {
        mail("support@example.org", "");
        const std::vector<std::string> args = SplitRecord([&] {
            std::string bytes = WaitForFile(records + "/xdg-email");
            return bytes.substr(0, bytes.find('\n'));
        }());
        EXPECT_EQ(args, std::vector<std::string>{"support@example.org"});
        std::this_thread::sleep_for(300ms); // a refusal would be reported by now
        EXPECT_EQ(reportCount(0), 0u) << reports.front();
    } else if (kind == "failed, then taken") {
        // No mail program; then one that takes the second; a third is not
        // handed on, a mail program having taken one.
        WriteFile(records + "/xdg-email-fails", "");
        mail("first@example.org", "Publish Failed");
        ASSERT_EQ(reportCount(1), 1u);
        std::remove((records + "/xdg-email-fails").c_str());
        mail("second@example.org", "Publish Failed");
        EXPECT_EQ(recipients(2),
                  (std::vector<std::string>{"first@example.org", "second@example.org"}));
        std::this_thread::sleep_for(300ms);
        mail("third@example.org", "Publish Failed");
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(recipients(2).size(), 2u) << "a third mail was handed on";
        EXPECT_EQ(reportCount(1), 1u);
    } else if (kind == "refused, then taken") {
        mail("refused@example.org", "Publish Failed");
        ASSERT_EQ(reportCount(1), 1u);
        EXPECT_EQ(reports.front(),
                  "refused@example.org | xdg-email: file 'refused@example.org' does not exist");
        mail("second@example.org", "Publish Failed");
        EXPECT_EQ(recipients(2).size(), 2u);
    } else if (kind == "an option, then taken") {
        // A recipient that would read as an option is not handed on, and
        // uses up no mail.
        mail("-x", "Publish Failed");
        mail("second@example.org", "Publish Failed");
        EXPECT_EQ(recipients(1), std::vector<std::string>{"second@example.org"});
        EXPECT_EQ(reportCount(0), 0u);
    } else if (kind == "slow failure, then taken") {
        mail("slow-unhandled@example.org", "Publish Failed");
        // While the first is handed off, another request does nothing.
        mail("meanwhile@example.org", "Publish Failed");
        ASSERT_EQ(reportCount(1), 1u) << "the failure after five seconds was not reported";
        mail("second@example.org", "Publish Failed");
        EXPECT_EQ(recipients(2),
                  (std::vector<std::string>{"slow-unhandled@example.org", "second@example.org"}));
    } else {
        ADD_FAILURE() << kind;
    }
    ShellCommand::SetHandOffFailure(nullptr);
    // The hand-offs' threads may watch on: the program's end waits for
    // them, as the program's own does.
}

// The program's end cuts the watch of a hand-off short; the tool (and the
// program it would start) is left to run on.  In a process of its own:
// the end is for good.
TEST(DesktopEndChild, TheProgramsEndCutsTheWatchShort)
{
    if (!getenv("TW_DESKTOP_END_CHILD"))
        GTEST_SKIP() << "runs only as the child of TheProgramsEndCutsTheWatchShort";
    const std::string records = getenv("TW_RECORDS");
    std::atomic<int> reports{0};
    ShellCommand::SetHandOffFailure([&](const ShellCommand::HandOffFailed&) { ++reports; });
    // The threads of this process: the hand-off's own, and the one that
    // waits for the tool it leaves running, come and go.
    const size_t before = ThreadsOfThisProcess();
    // Fails after five seconds.
    ShellCommand::Get()->OpenURL("https://example.org/slow-unhandled.html");
    const std::string pidText = WaitForFile(records + "/xdg-open.pid");
    const pid_t tool = static_cast<pid_t>(std::atoi(pidText.c_str()));
    ASSERT_GT(tool, 1) << pidText;
    // Returns once the hand-off's thread has left, well before the grace
    // of two seconds it would wait for a thread that watches on.
    const auto start = std::chrono::steady_clock::now();
    ShellCommand::EndAllTools();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count(),
              1500);
    // Only the tool's waiter is left (a thread ends just after it leaves).
    size_t left = ThreadsOfThisProcess();
    for (int i = 0; i < 20 && left > before + 1; ++i) {
        std::this_thread::sleep_for(50ms);
        left = ThreadsOfThisProcess();
    }
    EXPECT_LE(left, before + 1) << "the hand-off's thread still runs";
    const char state = ProcessState(tool);
    EXPECT_TRUE(state != 0 && state != 'Z') << "the tool did not outlive the watch: " << state;
    EXPECT_TRUE(WaitUntilProcessEnds(tool, std::chrono::seconds(20)));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reports.load(), 0) << "a failure was reported while the program ended";
    ShellCommand::SetHandOffFailure(nullptr);
}

TEST_F(DesktopTest, TheProgramsEndCutsTheWatchShort)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("DesktopEndChild.*", "TW_DESKTOP_END_CHILD=1", output), 0) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

TEST_F(DesktopTest, MailsOfOneProcess)
{
    for (const char* kind :
         {"no subject", "failed, then taken", "refused, then taken", "an option, then taken",
          "slow failure, then taken"}) {
        SCOPED_TRACE(kind);
        SetUp();
        std::string output;
        EXPECT_EQ(RunThisProgram("DesktopMailChild.*", std::string("TW_MAIL_CHILD=") + kind, output), 0)
            << output;
        EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
    }
}

TEST_F(DesktopTest, NoMailProgramIsReported)
{
    WriteFile(records + "/xdg-email-fails", "");
    std::string output;
    ASSERT_EQ(RunThisProgram("DesktopNoMailChild.*", "TW_NO_MAIL_CHILD=1", output), 0) << output;
    EXPECT_FALSE(Record("xdg-email").empty());
}

TEST_F(DesktopTest, MissingAttachmentIsLeftOut)
{
    std::string output;
    ASSERT_EQ(RunThisProgram("DesktopChild.*", "TW_DESKTOP_CHILD=1", output), 0) << output;
    EXPECT_EQ(Record("xdg-email"),
              (std::vector<std::string>{"--subject", "Publish Failed", "support@example.org"}));
}
