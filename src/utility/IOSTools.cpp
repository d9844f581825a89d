#include "IOSTools.h"

#include "ShellCommand.h"
#include "TWConfig.h"
#include "TWFileUtil.h"
#include "TWWorkFolder.h"

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A private command object, deleted when the wrapper returns.
struct OwnCommand
{
    ShellCommand* shell = ShellCommand::CreateCommand();
    ~OwnCommand() { delete shell; }
};

// The text of a profile the way the profile checks read it: every line,
// joined without line ends; UTF-8 when the bytes are valid UTF-8, else
// ISO-8859-1 (a profile is a signed binary container: its ASCII markers
// stay readable that way).  Empty when the file cannot be read.
wxString ProfileText(const wxString& profile)
{
    std::string bytes;
    if (!wxFileExists(profile) || !wxReadFileBytes(profile, bytes))
        return wxEmptyString;
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    text.Replace("\r", wxEmptyString);
    text.Replace("\n", wxEmptyString);
    return text;
}

// The text of the profile's first <data> element.
bool FirstCertificate(const wxString& profile, wxString& certificate)
{
    wxString text = ProfileText(profile);
    int begin = text.Find("<data>");
    int end = text.Find("</data>");
    if (begin == wxNOT_FOUND || end == wxNOT_FOUND) {
        wxLogMessage("Fail to find provisioning profile <data>");
        return false;
    }
    certificate = end > begin ? text.Mid(begin, end - begin) : wxString();
    certificate.Replace("<data>", wxEmptyString);
    certificate.Replace("</data>", wxEmptyString);
    return true;
}

} // namespace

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
    return TWConfig::GetResourcesPath() + "/tools/Xcode.app/Contents/Info.plist";
#endif
}

wxString IOS_KeychainFolder()
{
    wxString folder;
    if (wxGetEnv("TOMEWRIGHT_KEYCHAIN", &folder) && !folder.empty())
        return folder;
    return TWConfig::GetDocumentPath() + "/Keychain";
}

bool IOS_CertificateText(const wxString& body, wxString& text)
{
    // A folder of this call alone: another instance reading its keychain at
    // the same time must not have openssl print our file, nor we its.
    const TWWorkFolder work("certificate");
    if (!work.IsOk())
        return false;
    const wxString path = work.Path() + "/tmp.pem";
    wxString pem = "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < body.length(); i += 60)
        pem += body.Mid(i, 60) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    if (!wxSaveFileAtomically(path, std::string(pem.utf8_str())))
        return false;

    ShellCommand* shell = ShellCommand::Get();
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
    type = text.Contains("iPhone Developer") ? PROVISION_DEVELOPMENT : PROVISION_DISTRIBUTION;
    return true;
}

bool IOS_CheckProvisioningTarget(const wxString& profile, ProvisioningTarget& target)
{
    target = ProfileText(profile).Contains("<key>ProvisionedDevices</key>") ? PROVISION_ADHOC
                                                                            : PROVISION_APPSTORE;
    return true;
}

bool IOS_CheckProvisioningBundleID(const wxString& profile, wxString bundleID)
{
    return ProfileText(profile).Contains("<string>" + bundleID + "</string>");
}

bool IOS_CheckProvisioningCertificate(const wxString& profile, wxString pem)
{
    wxString certificate;
    if (!FirstCertificate(profile, certificate))
        return false;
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
    if (command.shell->Run(IOS_ToolPath("plutil"), {"-p", plist}) != 0) {
        wxLogMessage("IOS Fail to check xcode version");
        return XCRUN_CHECK_FAILED;
    }
    // From every line that names CFBundleVersion, its third blank-separated
    // field without its first and last character: the value without quotes.
    wxString version;
    wxStringTokenizer lines(wxString::FromUTF8(command.shell->GetOutputMessage()), "\n");
    while (lines.HasMoreTokens()) {
        wxString line = lines.GetNextToken();
        if (!line.Contains("CFBundleVersion"))
            continue;
        wxArrayString fields = wxStringTokenize(line, " \t", wxTOKEN_STRTOK);
        wxString field = fields.size() >= 3 ? fields[2] : wxString();
        version += (field.length() >= 2 ? field.Mid(1, field.length() - 2) : wxString()) + "\n";
    }
    float number = static_cast<float>(atof(version.utf8_str()));
    if (number < 14161.0f) {
        wxLogMessage("Xcode need upgrade, %s", version);
        return XCRUN_XCODE_OLD;
    }

    int status = command.shell->Run(IOS_ToolPath("xcrun"), {"actool", "-v"});
    wxString answer = wxString::FromUTF8(command.shell->GetOutputMessage());
    if (!answer.empty() && !answer.StartsWith("actool"))
        return XCRUN_READY;
    wxLogMessage("IOS Fail to check xcrun, %d", status);
    return XCRUN_NOT_READY;
}

bool IOS_CreateAssets(const wxString& assetCatalog, const wxString& carFile)
{
    const TWWorkFolder work("assets");
    if (!work.IsOk())
        return false;
    const wxString build = work.Path();

    ShellCommand* shell = ShellCommand::Get();
    int status = shell->Run(IOS_ToolPath("xcrun"),
                            {"actool", assetCatalog, "--compile", build, "--platform", "iphoneos",
                             "--minimum-deployment-target", "8.0", "--app-icon", "AppIcon",
                             "--output-partial-info-plist", build + "/partial.plist"});
    if (status != 0) {
        wxLogMessage("IOS Fail to create assets.car");
        return false;
    }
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
    wxFileName entitlements(appBundle, "archived-expanded-entitlements.xcent");

    OwnCommand command;
    int status = command.shell->Run(IOS_ToolPath("codesign"),
                                    {"-f", "-s", identity, "--entitlements",
                                     entitlements.GetFullPath(), appBundle});
    wxLogMessage("%s", wxString::FromUTF8(command.shell->GetOutputMessage()));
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
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || !isdigit(static_cast<unsigned char>(text[start])))
        return false;
    return static_cast<float>(atof(text.c_str())) < 10.0f;
}

bool IOSMac_IsOS10_5()
{
    struct utsname system;
    if (uname(&system) != 0 || std::string(system.sysname) != "Darwin")
        return false;
    return IOSMac_IsReleaseOS10_5(wxString::FromUTF8(system.release));
}
