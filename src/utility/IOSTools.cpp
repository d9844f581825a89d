/*
 * Wraps Apple's command-line tools and reads provisioning profiles as flat byte text. Each profile
 * check loads the file through IOS_ReadProfile into a ProfileText, which has its line ends removed
 * and a recorded encoding, and then searches it for markers encoded the same way. The certificate
 * path takes the first <data> element, writes it as a PEM file in a work folder of its own and has
 * openssl print it. Calls that may run on any thread use a private OwnCommand. IOS_CertificateText
 * and IOS_CreateAssets use the shared ShellCommand::Get() object.
 */
#include "IOSTools.h"

#include "ShellCommand.h"
#include "TWAtomicSave.h"
#include "TWInputFile.h"
#include "TWPaths.h"
#include "TWWorkFolder.h"

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A private command object, deleted when the wrapper returns.
struct OwnCommand
{
    // A command object of its own keeps the output of this call apart from any other caller's,
    // because GetOutputMessage is read after Run.
    ShellCommand* shell = ShellCommand::CreateCommand();
    ~OwnCommand() { delete shell; }
};

// A profile the way the profile checks read it: every line joined without
// line ends.  Its text is UTF-8 when the bytes are valid UTF-8, else
// ISO-8859-1 (a profile is a signed binary container: its ASCII markers stay
// readable that way).  The checks search the bytes for their texts encoded
// the same way, so the profile is held once, as bytes, never as a wide
// text.  Empty when the file cannot be read.
struct ProfileText
{
    std::string bytes;
    bool utf8 = false;

    explicit ProfileText(const wxString& profile)
    {
        if (!IOS_ReadProfile(profile, bytes))
            return;
        // Removing CR and LF makes the base64 in <data> one run, so it can be compared with a PEM
        // body whose line ends were also removed.
        bytes.erase(std::remove_if(bytes.begin(), bytes.end(),
                                   [](char c) { return c == '\r' || c == '\n'; }),
                    bytes.end());
        // A null buffer asks only for the converted length, so this serves purely as a UTF-8
        // validity test of the bytes.
        utf8 = wxConvUTF8.ToWChar(nullptr, 0, bytes.data(), bytes.size()) != wxCONV_FAILED;
    }

    // text in the profile's encoding; false when it has no such form (a
    // character beyond ISO-8859-1 in a profile read as ISO-8859-1).
    bool Encode(const wxString& text, std::string& encoded) const
    {
        if (utf8) {
            encoded = text.utf8_string();
            return true;
        }
        // A failed conversion gives an empty buffer. An empty text still encodes successfully (to
        // nothing), but a non-empty text that yields nothing reports false, so Contains finds
        // nothing.
        const wxCharBuffer latin = text.mb_str(wxConvISO8859_1);
        if (text.empty() || latin.length() == 0)
            return text.empty();
        encoded.assign(latin.data(), latin.length());
        return true;
    }

    bool Contains(const wxString& text) const
    {
        std::string encoded;
        return Encode(text, encoded) && bytes.find(encoded) != std::string::npos;
    }

    // Turns bytes cut from the profile back into text using the same encoding that was chosen for
    // the whole file.
    wxString Decode(const std::string& part) const
    {
        return utf8 ? wxString::FromUTF8(part.data(), part.size())
                    : wxString(part.data(), wxConvISO8859_1, part.size());
    }
};

// The text of the profile's first <data> element.
bool FirstCertificate(const wxString& profile, wxString& certificate)
{
    const ProfileText text(profile);
    // Both tags are searched from the start, so only the first pair counts. If "</data>" comes
    // before "<data>", the certificate is empty.
    const size_t begin = text.bytes.find("<data>");
    const size_t end = text.bytes.find("</data>");
    if (begin == std::string::npos || end == std::string::npos) {
        wxLogMessage("Fail to find provisioning profile <data>");
        return false;
    }
    // The substring starts at the opening tag, so the Replace calls below strip it (and any stray
    // closing tag) to leave only the base64 body.
    certificate = end > begin ? text.Decode(text.bytes.substr(begin, end - begin)) : wxString();
    certificate.Replace("<data>", wxEmptyString);
    certificate.Replace("</data>", wxEmptyString);
    return true;
}

} // namespace

// The TOMEWRIGHT_TOOLS folder wins only when the named file exists there. Otherwise macOS uses
// /usr/bin, and other systems ask FindTool.
wxString IOS_ToolPath(const wxString& name)
{
    wxString override;
    if (wxGetEnv("TOMEWRIGHT_TOOLS", &override) && !override.empty() &&
        wxFileExists(override + "/" + name))
        return override + "/" + name;
#ifdef __APPLE__
    return "/usr/bin/" + name;
#else
    return ShellCommand::FindTool(name);
#endif
}

wxString IOS_XcodeInfoPlist()
{
    wxString xcode;
    if (wxGetEnv("TOMEWRIGHT_XCODE", &xcode) && !xcode.empty())
        return xcode + "/Contents/Info.plist";
#ifdef __APPLE__
    return "/Applications/Xcode.app/Contents/Info.plist";
#else
    return TWResourcesPath() + "/tools/Xcode.app/Contents/Info.plist";
#endif
}

wxString IOS_KeychainFolder()
{
    wxString folder;
    if (wxGetEnv("TOMEWRIGHT_KEYCHAIN", &folder) && !folder.empty())
        return folder;
    return TWDocumentPath() + "/Keychain";
}

// A missing file (ENOENT) fills why but is not logged. Other open failures, read failures and
// oversize files are both logged and reported.
bool IOS_ReadProfile(const wxString& profile, std::string& bytes, wxString* why)
{
    wxString reason;
    TWInputFile file(profile, TWLinks::Follow);
    if (!file.IsOpened()) {
        reason = wxString::Format("Cannot read the profile %s: %s", profile, file.Reason());
        if (file.Error() == ENOENT) {
            if (why)
                *why = reason;
            return false;
        }
    } else if (!file.ReadAll(bytes, kMaxProfileSize)) {
        // EFBIG from ReadAll means the file is larger than kMaxProfileSize, which gets its own
        // "refused" wording.
        reason = file.Error() == EFBIG
                     ? wxString::Format("The profile %s is refused: %s, more than any "
                                        "provisioning profile",
                                        profile, file.Reason())
                     : wxString::Format("Cannot read the profile %s: %s", profile, file.Reason());
        // Clearing the bytes means a partial read is never left behind for a caller to use.
        bytes.clear();
    } else
        return true;
    wxLogMessage("%s", reason);
    if (why)
        *why = reason;
    return false;
}

bool IOS_CertificateText(const wxString& body, wxString& text)
{
    // A folder of this call alone: another instance reading its keychain at
    // the same time must not have openssl print our file, nor we its.
    const TWWorkFolder work(TWJob::Certificate);
    if (!work.IsOk())
        return false;
    const wxString path = work.Path() + "/tmp.pem";
    wxString pem = "-----BEGIN CERTIFICATE-----\n";
    // Splits the body into 60-character lines. For example, a 130-character body becomes lines of
    // 60, 60 and 10 characters.
    for (size_t i = 0; i < body.length(); i += 60)
        pem += body.Mid(i, 60) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    if (!wxSaveFileAtomically(path, std::string(pem.utf8_str())))
        return false;

    ShellCommand* shell = ShellCommand::Get();
    // A non-zero exit from openssl leaves text unchanged and returns false.
    if (shell->Run(IOS_ToolPath("openssl"), {"x509", "-text", "-in", path}) != 0)
        return false;
    text = wxString::FromUTF8(shell->GetOutputMessage());
    return true;
}

bool IOS_ExtractProvisionInfomation(const wxString& profile, wxString& text)
{
    wxString certificate;
    if (!FirstCertificate(profile, certificate))
        return false;
    if (!IOS_CertificateText(certificate, text)) {
        wxLogMessage("Fail to decrypt base64 code");
        return false;
    }
    return true;
}

bool IOS_CheckProvisioningType(const wxString& profile, ProvisioningType& type)
{
    wxString text;
    if (!IOS_ExtractProvisionInfomation(profile, text))
        return false;
    // Any occurrence of "iPhone Developer" anywhere in the printed certificate text decides
    // DEVELOPMENT.
    type = text.Contains("iPhone Developer") ? PROVISION_DEVELOPMENT : PROVISION_DISTRIBUTION;
    return true;
}

bool IOS_CheckProvisioningTarget(const wxString& profile, ProvisioningTarget& target)
{
    // A profile that cannot be read gives empty bytes, has no device list and so counts as
    // APPSTORE. The function still returns true.
    target = ProfileText(profile).Contains("<key>ProvisionedDevices</key>") ? PROVISION_ADHOC
                                                                            : PROVISION_APPSTORE;
    return true;
}

bool IOS_CheckProvisioningBundleID(const wxString& profile, wxString bundleID)
{
    // Matches only a whole element. For example, "com.x.app" must appear as
    // "<string>com.x.app</string>", so "com.x.app2" does not match.
    return ProfileText(profile).Contains("<string>" + bundleID + "</string>");
}

bool IOS_CheckProvisioningCertificate(const wxString& profile, wxString pem)
{
    wxString certificate;
    if (!FirstCertificate(profile, certificate))
        return false;
    // Line ends are removed from pem so that it can be compared with the certificate, which
    // ProfileText already read without them.
    pem.Replace("\r", wxEmptyString);
    pem.Replace("\n", wxEmptyString);
    return certificate == pem;
}

int IOS_CheckXCRun()
{
    wxString plist = IOS_XcodeInfoPlist();
    if (!wxFileExists(plist)) {
        wxLogMessage("Can not find xcode plist");
        return XCRUN_NO_XCODE;
    }

    OwnCommand command;
    // The command is checked before the version is parsed. A status that ShellCommand::Stopped
    // accepts still returns CHECK_FAILED but is not logged.
    const int checked = command.shell->Run(IOS_ToolPath("plutil"), {"-p", plist});
    if (checked != 0) {
        if (!ShellCommand::Stopped(checked))
            wxLogMessage("IOS Fail to check xcode version");
        return XCRUN_CHECK_FAILED;
    }
    // From every line that names CFBundleVersion, its third blank-separated
    // field without its first and last character: the value without quotes.
    wxString version;
    // For example, the line "CFBundleVersion" => "14161" splits into three fields, and the third
    // field without its quotes gives 14161.
    wxStringTokenizer lines(wxString::FromUTF8(command.shell->GetOutputMessage()), "\n");
    while (lines.HasMoreTokens()) {
        wxString line = lines.GetNextToken();
        if (!line.Contains("CFBundleVersion"))
            continue;
        wxArrayString fields = wxStringTokenize(line, " \t", wxTOKEN_STRTOK);
        wxString field = fields.size() >= 3 ? fields[2] : wxString();
        version += (field.length() >= 2 ? field.Mid(1, field.length() - 2) : wxString()) + "\n";
    }
    // atof reads only the leading number of the joined text, so the first matching line decides.
    // Without any match the text is empty, which gives 0 and XCRUN_XCODE_OLD.
    float number = static_cast<float>(atof(version.utf8_str()));
    if (number < 14161.0f) {
        wxLogMessage("Xcode need upgrade, %s", version);
        return XCRUN_XCODE_OLD;
    }

    // The same private command object is reused, so its output now belongs to actool.
    int status = command.shell->Run(IOS_ToolPath("xcrun"), {"actool", "-v"});
    wxString answer = wxString::FromUTF8(command.shell->GetOutputMessage());
    // READY depends only on the printed answer being non-empty and not beginning with "actool",
    // whatever the exit status was.
    if (!answer.empty() && !answer.StartsWith("actool"))
        return XCRUN_READY;
    if (!ShellCommand::Stopped(status))
        wxLogMessage("IOS Fail to check xcrun, %d", status);
    return XCRUN_NOT_READY;
}

bool IOS_CreateAssets(const wxString& assetCatalog, const wxString& carFile)
{
    // A work folder of its own keeps concurrent builds from compiling into, or copying from, the
    // same folder.
    const TWWorkFolder work(TWJob::Assets);
    if (!work.IsOk())
        return false;
    const wxString build = work.Path();

    ShellCommand* shell = ShellCommand::Get();
    int status = shell->Run(IOS_ToolPath("xcrun"),
                            {"actool", assetCatalog, "--compile", build, "--platform", "iphoneos",
                             "--minimum-deployment-target", "8.0", "--app-icon", "AppIcon",
                             "--output-partial-info-plist", build + "/partial.plist"});
    if (status != 0) {
        if (!ShellCommand::Stopped(status))
            wxLogMessage("IOS Fail to create assets.car");
        return false;
    }
    // The true argument lets an existing carFile be overwritten.
    if (!wxCopyFile(build + "/Assets.car", carFile, true)) {
        wxLogMessage("IOS Fail to copy assets.car");
        return false;
    }
    return true;
}

bool IOS_Codesign(const wxString& appBundle, const wxString& identity, wxString* why)
{
    wxLogMessage("IOS codesign %s\n cert: %s", appBundle, identity);
    if (!wxDirExists(appBundle)) {
        wxLogMessage("IOS app bundle is not exist");
        if (why)
            *why = wxString::Format("The app bundle %s does not exist", appBundle);
        return false;
    }
    // The entitlements always come from the bundle's own archived-expanded-entitlements.xcent,
    // which IOS_FitEntitlementsToProfile may rewrite before signing.
    wxFileName entitlements(appBundle, "archived-expanded-entitlements.xcent");

    OwnCommand command;
    int status = command.shell->Run(IOS_ToolPath("codesign"),
                                    {"-f", "-s", identity, "--entitlements",
                                     entitlements.GetFullPath(), appBundle});
    wxLogMessage("%s", wxString::FromUTF8(command.shell->GetOutputMessage()));
    // A stopped run returns false without filling why, so a stop is not reported as a signing
    // error.
    if (ShellCommand::Stopped(status))
        return false;
    if (status != 0) {
        wxLogMessage("IOS codesign error");
        if (why) {
            *why = wxString::FromUTF8(command.shell->GetErrorMessage()).Trim();
            if (why->empty())
                *why = "codesign failed and said nothing";
        }
        return false;
    }
    return true;
}

bool IOSMac_IsReleaseOS10_5(const wxString& release)
{
    // A text without a leading number is no Darwin release we know.
    std::string text(release.utf8_str());
    // Examples: " 9.8.0" gives 9.8, which is below 10, so true. "10.8.0" gives false, and "abc" is
    // refused before atof.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || !isdigit(static_cast<unsigned char>(text[start])))
        return false;
    return static_cast<float>(atof(text.c_str())) < 10.0f;
}

bool IOSMac_IsOS10_5()
{
    struct utsname system;
    // A failed uname, or any sysname other than "Darwin", gives false before the release is looked
    // at.
    if (uname(&system) != 0 || std::string(system.sysname) != "Darwin")
        return false;
    return IOSMac_IsReleaseOS10_5(wxString::FromUTF8(system.release));
}
