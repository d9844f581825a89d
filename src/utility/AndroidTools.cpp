#include "AndroidTools.h"

#include "AndroidSignatureCheck.h"
#include "TWPaths.h"
#include "TWWorkFolder.h"
#include "TWWorkerThread.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <memory>
#include <stdlib.h>
#include <unistd.h>

const char* const kAndroidKeyDistinguishedName =
    "CN=CoraT, OU=tqvnhollo, O=tqvnhollo, L=Syracuse, S=NewYork, C=US";

const char* const kAndroidStorePassVariable = "TW_ANDROID_STOREPASS";
const char* const kAndroidKeyPassVariable = "TW_ANDROID_KEYPASS";

namespace AndroidToolName {
const char* const ZipAlign = "zipalign";
const char* const KeyTool = "keytool";
const char* const JarSigner = "jarsigner";
const char* const ApkTool = "apktool";
}

namespace {

AndroidToolRunner& DefaultRunner()
{
    static AndroidToolRunner runner;
    return runner;
}

AndroidToolRunner* installedRunner = nullptr;

AndroidToolRunner& Runner()
{
    return installedRunner ? *installedRunner : DefaultRunner();
}

bool IsExecutableFile(const wxString& path)
{
    return wxFileName::FileExists(path) && ::access(path.fn_str(), X_OK) == 0;
}

// The store and key password as keytool and jarsigner read them: from the
// environment, never from the command line.
ShellEnvironment PasswordEnvironment(const wxString& password)
{
    ShellCommand::AddSecret(password);
    return {
        {kAndroidStorePassVariable, password, true},
        {kAndroidKeyPassVariable, password, true},
    };
}

ShellArguments PasswordArguments()
{
    return {"-storepass:env", kAndroidStorePassVariable, "-keypass:env", kAndroidKeyPassVariable};
}

void Append(ShellArguments& args, const ShellArguments& more)
{
    args.insert(args.end(), more.begin(), more.end());
}

// apktool runs on the Java runtime in the resources folder when the
// program carries one, else on the system's.
ShellEnvironment ApkToolEnvironment()
{
    wxString jre = TWResourcesPath() + "/jre";
    if (wxFileName::DirExists(jre))
        return {{"JAVA_HOME", jre, false}};
    return {};
}

// What a tool's run came to, for the log; a run that a stop cut short
// is no result of the tool's, and the runner has said that it ended it.
void LogReturn(const char* tool, int status)
{
    if (!ShellCommand::Stopped(status))
        wxLogMessage("%s return %ld", tool, long(status));
}

int RunApkTool(const ShellArguments& args)
{
    wxString tool = Runner().Locate(AndroidToolName::ApkTool);
    if (tool.empty()) {
        wxLogMessage("apktool is not found");
        return -1;
    }
    return Runner().Run(tool, args, ApkToolEnvironment(), nullptr);
}

// The fingerprint after the first "SHA1:" label of keytool's verbose
// listing, when it has the 59-character form.
bool ParseSha1(const wxString& listing, wxString& sha1)
{
    int at = listing.Find("SHA1:");
    if (at == wxNOT_FOUND)
        return false;
    wxString rest = listing.Mid(at + 5);
    rest.Trim(false);
    wxString candidate = rest.Left(59);
    if (candidate.length() != 59)
        return false;
    for (size_t i = 0; i < candidate.length(); ++i) {
        wxUniChar c = candidate[i];
        bool ok = (i % 3 == 2) ? c == ':' : wxIsxdigit(c);
        if (!ok)
            return false;
    }
    if (rest.length() > 59 && !wxIsspace(rest[59]))
        return false;
    sha1 = candidate;
    return true;
}

// Reads one keystore's fingerprint and hands the result to the caller's
// report.
// It owns deep copies of its texts: nothing it holds is shared with the
// thread that started it.
class KeyInfoThread : public TWWorkerThread
{
public:
    KeyInfoThread(const wxString& keystore, const wxString& alias, const wxString& password,
                  AndroidKeyInfoDone done)
        : keystore(keystore.Clone()), alias(alias.Clone()),
          password(password.Clone()), done(std::move(done))
    {
    }

protected:
    ExitCode Entry() override
    {
        // Seen by name in a debugger or top: keytool's Java start takes
        // seconds, and a page may have several reads running.
        SetNameForCurrent("keytool-read");
        AndroidKeyInfo info;
        const bool loaded = Android_LoadKeyInfo(keystore, alias, password, info);
        done(loaded, info);
        return nullptr;
    }

private:
    const wxString keystore;
    const wxString alias;
    const wxString password;
    AndroidKeyInfoDone done;
};

} // namespace

wxString AndroidToolRunner::Locate(const wxString& name)
{
    wxString found = ShellCommand::FindTool(name);
    if (found.Find('/') != wxNOT_FOUND)
        return IsExecutableFile(found) ? found : wxString();

    wxString path;
    if (!wxGetEnv("PATH", &path))
        return wxString();
    wxStringTokenizer folders(path, ":");
    while (folders.HasMoreTokens()) {
        wxString folder = folders.GetNextToken();
        if (folder.empty())
            continue;
        wxString candidate = folder + "/" + name;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return wxString();
}

int AndroidToolRunner::Run(const wxString& tool, const ShellArguments& args,
                           const ShellEnvironment& env, wxString* output)
{
    if (!output)
        return ShellCommand::RunCommand(tool, args, nullptr, env);
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand(nullptr));
    int status = command->Run(tool, args, true, nullptr, env);
    *output = wxString::FromUTF8(command->GetOutputMessage());
    return status;
}

bool AndroidToolRunner::VerifySignedPackage(const wxString& package, wxString& why)
{
    return Android_VerifyJarSignature(package, nullptr, &why);
}

void Android_SetToolRunner(AndroidToolRunner* runner)
{
    installedRunner = runner;
}

bool Android_ZipAlign(const wxString& source, const wxString& destination)
{
    wxLogMessage("zip align src: \"%s\"\n output: %s\n", source, destination);
    if (!wxFileName::FileExists(source)) {
        wxLogMessage("source file not found");
        return false;
    }
    wxString tool = Runner().Locate(AndroidToolName::ZipAlign);
    if (tool.empty()) {
        wxLogMessage("zip align tool is not found");
        return false;
    }
    if (wxFileName::FileExists(destination))
        wxRemoveFile(destination); // a leftover shows as zipalign's failure

    ShellArguments args{"-v", "4", source, destination};
    int status = Runner().Run(tool, args, {}, nullptr);
    LogReturn("zip align", status);
    return status == 0;
}

bool Android_CreateKey(const wxString& alias, const wxString& password,
                       const wxString& keystore)
{
    wxString tool = Runner().Locate(AndroidToolName::KeyTool);
    if (tool.empty()) {
        wxLogMessage("keytool is not found");
        return false;
    }

    // keytool adds to an existing file, so the new store is made under a
    // fresh name beside the old one and renamed over it on success.
    wxFileName target(keystore);
    wxString folder = target.GetPath();
    if (!folder.empty() && !wxFileName::DirExists(folder))
        wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    wxString fresh = wxString::Format("%s.new-%ld", keystore, long(::getpid()));
    if (wxFileName::FileExists(fresh))
        wxRemoveFile(fresh);

    ShellArguments args{"-genkey", "-alias", alias, "-keysize", "2048", "-keyalg", "RSA",
                        "-keystore", fresh, "--validity", "10000",
                        "-dname", kAndroidKeyDistinguishedName};
    Append(args, PasswordArguments());
    int status = Runner().Run(tool, args, PasswordEnvironment(password), nullptr);
    LogReturn("keytool", status);

    if (status != 0 || !wxFileName::FileExists(fresh)) {
        if (wxFileName::FileExists(fresh))
            wxRemoveFile(fresh);
        return false;
    }
    // keytool makes the file with the usual mode; it holds the private key.
    if (::chmod(fresh.fn_str(), 0600) != 0 || !wxRenameFile(fresh, keystore, true)) {
        wxLogMessage("can not move the new keystore to %s", keystore);
        wxRemoveFile(fresh);
        return false;
    }
    return true;
}

bool Android_LoadKeyInfo(const wxString& keystore, const wxString& alias,
                         const wxString& password, AndroidKeyInfo& info)
{
    wxLogMessage("Load key info");
    wxString tool = Runner().Locate(AndroidToolName::KeyTool);
    if (tool.empty()) {
        wxLogMessage("keytool is not found");
        return false;
    }

    ShellArguments args{"-v", "-list", "-alias", alias, "-keystore", keystore};
    Append(args, PasswordArguments());
    wxString output;
    int status = Runner().Run(tool, args, PasswordEnvironment(password), &output);
    if (status != 0) {
        wxLogMessage("get key info error");
        wxLogMessage("%s", ShellCommand::MaskSecrets(output));
        return false;
    }
    wxLogMessage("%s", ShellCommand::MaskSecrets(output));

    wxString sha1;
    if (!ParseSha1(output, sha1))
        return false;
    info.SHA1 = sha1;
    return true;
}

bool Android_LoadKeyInfoLater(const wxString& keystore, const wxString& alias,
                              const wxString& password, AndroidKeyInfoDone done)
{
    auto* thread = new KeyInfoThread(keystore, alias, password, std::move(done));
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogMessage("Can not start reading the key info");
        delete thread;
        return false;
    }
    return true;
}

bool Android_CodeSign(const wxString& package, const wxString& keystore,
                      const wxString& alias, const wxString& password)
{
    wxString tool = Runner().Locate(AndroidToolName::JarSigner);
    if (tool.empty()) {
        wxLogMessage("codesign tool is not found");
        return false;
    }
    if (!wxFileName::FileExists(package)) {
        wxLogMessage("apk file is not found");
        return false;
    }

    ShellArguments args{"-verbose", "-sigalg", "SHA256withRSA", "-digestalg", "SHA-256",
                        "-keystore", keystore, package, alias};
    Append(args, PasswordArguments());
    int status = Runner().Run(tool, args, PasswordEnvironment(password), nullptr);
    LogReturn("jarsigner", status);
    return status == 0;
}

bool Android_VerifySignedPackage(const wxString& package)
{
    wxString why;
    if (!Runner().VerifySignedPackage(package, why)) {
        wxLogMessage("the signed apk does not verify: %s: %s", package, why);
        return false;
    }
    return true;
}

bool Android_ExtractApp(const wxString& package, const wxString& folder)
{
    const TWWorkFolder framework(TWJob::ApktoolFramework);
    if (!framework.IsOk())
        return false;
    return RunApkTool({"-f", "d", package, "-o", folder, "-p", framework.Path()}) == 0;
}

bool Android_BuildApp(const wxString& folder, const wxString& package)
{
    // The framework folder is made empty for this call, so there is no
    // store to empty first.
    const TWWorkFolder framework(TWJob::ApktoolFramework);
    if (!framework.IsOk())
        return false;
    return RunApkTool({"-f", "b", folder, "-o", package, "-p", framework.Path()}) == 0;
}
