#include "ShellDesktop_linux.h"

#include <wx/log.h>
#include <wx/tokenzr.h>

#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "ShellCommand.h"
#include "ShellCommandPlatform.h"
#include "ShellToolOutput.h"
#include "TWAddress.h"
#include "TWStop.h"
#include "TWShowableText.h"
#include "TWWorkerThread.h"

namespace tw::shell {

namespace {

// A file URI with every byte outside the unreserved set percent-encoded, so
// that the text handed to D-Bus holds no quote, bracket or blank whatever
// the file is called.
wxString FileURI(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return "file://" + TWPercentEncode(name.GetFullPath(), "/");
}

// Desktop work that waits for a tool runs on a detached toolkit thread of
// its own (the toolkit's log expects its threads), so a window never waits.
class DesktopThread : public TWWorkerThread
{
public:
    explicit DesktopThread(std::function<void()> work) : work(std::move(work)) {}

    static void Start(std::function<void()> work)
    {
        auto* thread = new DesktopThread(std::move(work));
        if (thread->Run() != wxTHREAD_NO_ERROR) {
            wxLogMessage("Can not start a desktop hand-off");
            delete thread;
        }
    }

protected:
    ExitCode Entry() override
    {
        work();
        return nullptr;
    }

private:
    std::function<void()> work;
};

// Whether a desktop tool's wait status says that no program was there to
// take the request: xdg-utils end with 3 where a tool they need is missing
// and with 4 where the action failed (no handler for the address, file or
// mail); 126 and 127 are a tool that cannot run or is not there.
bool NoProgramWasThere(int status)
{
    if (status == -1)
        return true;
    if (!WIFEXITED(status))
        return false;
    const int code = WEXITSTATUS(status);
    return code == 3 || code == 4 || code == 126 || code == 127;
}

// What a desktop tool that refused a request said, as a message may show
// it: its standard error line by line, masked and without controls; its
// status when it said nothing.
wxString ToolAnswer(ShellCommand& command, int status)
{
    wxString answer;
    wxStringTokenizer lines(DecodeOutput(command.GetErrorMessage()), "\n");
    while (lines.HasMoreTokens()) {
        wxString line = ShellCommand::MaskSecrets(TWShowableText(lines.GetNextToken())).Trim();
        if (!line.empty())
            answer << (answer.empty() ? "" : "\n") << line;
    }
    if (!answer.empty())
        return answer;
    if (WIFSIGNALED(status))
        return wxString::Format("(ended by signal %d)", WTERMSIG(status));
    return wxString::Format("(status %d)", WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

// Hands a request to a desktop tool and watches it until it ends: a tool
// that ended with a failure took nothing.  The failure, or nothing when the
// tool took the request (or still ran when the program began to end).
std::optional<ShellCommand::HandOffFailed> HandOffWatched(ShellCommand& command, const char* tool,
                                                          const ShellArguments& args,
                                                          ShellCommand::HandOffFailed failed)
{
    const int status = command.StartAndWatch(ShellCommand::FindTool(tool), args);
    if (status == 0)
        return std::nullopt;
    if (NoProgramWasThere(status)) {
        wxLogMessage("No program took the hand-off to %s: %s", tool, failed.target);
    } else {
        failed.toolAnswer = ToolAnswer(command, status);
        wxLogMessage("%s refused the hand-off of %s: %s", tool, failed.target, failed.toolAnswer);
    }
    return failed;
}

// A hand-off of what to target (and, for a mail, the attachment), for
// HandOffWatched to fill in when it fails.  An address is kept as it may be
// logged and shown: without its password.
ShellCommand::HandOffFailed Request(ShellCommand::HandOff what, const wxString& target,
                                    const wxString& attachment = wxString())
{
    const wxString shown = what == ShellCommand::HandOff::OpenAddress ? TWMaskedAddress(target) : target;
    return {what, shown, attachment, wxString()};
}

// Tells the user of a failed hand-off, unless the program is ending.
void ReportUnlessClosing(const ShellCommand::HandOffFailed& failed)
{
    if (!TWAllWorkStopped())
        TWReportHandOffFailure(failed);
}

// Set while a mail is being handed off and once a mail program took one.
std::atomic<bool> isSend{false};

class SendMailThread : public TWWorkerThread
{
public:
    SendMailThread(const wxString& to, const wxString& subject, const wxFileName& attachment)
        : to(to), subject(subject), attachment(attachment)
    {
    }

protected:
    ExitCode Entry() override
    {
        // xdg-email refuses an empty subject ("text argument missing").
        ShellArguments args;
        if (!subject.empty())
            args.insert(args.end(), {"--subject", subject});
        const bool attached = attachment.FileExists();
        if (attached)
            args.insert(args.end(), {"--attach", attachment.GetFullPath()});
        args.push_back(to);
        // Handed off, not waited for by the caller: xdg-email may run the
        // mail program itself, and the draft in it is the user's, to
        // outlive the program.  Only the hand-off's failure is waited for.
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        if (auto failed =
                HandOffWatched(*command, "xdg-email", args,
                               Request(ShellCommand::HandOff::SendMail, to,
                                       attached ? attachment.GetFullPath() : wxString()))) {
            // No mail program has the message: the next request may try.
            isSend = false;
            ReportUnlessClosing(*failed);
        }
        return nullptr;
    }

private:
    wxString to;
    wxString subject;
    wxFileName attachment;
};

} // namespace

void DesktopOpenFile(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    wxString full = name.GetFullPath();
    // gdbus waits for the file manager's answer; the caller (a window) must
    // not wait with it.
    DesktopThread::Start([full] {
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        int result = command->Run(
            ShellCommand::FindTool("gdbus"),
            {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
             "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
             "['" + FileURI(full) + "']", ""});
        if (result != 0) {
            const bool isFolder = wxFileName::DirExists(full);
            wxString folder = isFolder ? full : wxFileName(full).GetPath();
            if (auto failed = HandOffWatched(
                    *command, "xdg-open", {FileURI(folder)},
                    Request(isFolder ? ShellCommand::HandOff::ShowFolder
                                     : ShellCommand::HandOff::ShowFile,
                            full)))
                ReportUnlessClosing(*failed);
        }
    });
}

void DesktopOpenURL(const wxString& url)
{
    // An address that begins with a dash would be read as an option.
    if (url.empty() || url.StartsWith("-")) {
        wxLogMessage("Not opening the address %s", TWMaskedAddress(url));
        return;
    }
    // The tool is handed the address whole.  Its password is masked by the
    // address's form in the logged command line and in whatever the tool
    // says about it, not registered as a secret: a short one would be
    // masked in every later line of the log.
    // Watched for a failure on a thread of its own: the caller (a window)
    // does not wait.
    DesktopThread::Start([url] {
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        if (auto failed =
                HandOffWatched(*command, "xdg-open", {url}, Request(ShellCommand::HandOff::OpenAddress, url)))
            ReportUnlessClosing(*failed);
    });
}

void DesktopOpenApplication(const wxString& nameOrPath)
{
    if (nameOrPath.empty())
        return;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    command->Run(ShellCommand::FindTool(nameOrPath), {}, false);
}

void DesktopSendMail(const wxString& to, const wxString& subject, const wxFileName& attachment)
{
    // A recipient that begins with a dash would be read as an option.
    if (to.empty() || to.StartsWith("-")) {
        wxLogMessage("Not sending mail to %s", to);
        return;
    }
    if (isSend.exchange(true))
        return;
    auto* thread = new SendMailThread(to, subject, attachment);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogMessage("Can not start the mail hand-off");
        delete thread;
        isSend = false;
    }
}

} // namespace tw::shell
