#include "TWAppConfig.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/regex.h>
#include <wx/stdpaths.h>
#include <wx/xml/xml.h>

#include <cstdlib>

#include "Certificate.h"
#include "CredentialStore.h"
#include "TWConfig.h"
#include "TWFileUtil.h"

namespace {

const wxString kAppCategoryList[] = {
    "Business",     "Education",    "Entertainment", "Finance", "Healthcare & Fitness",
    "Lifestyle",    "Medical",      "Music",         "News",    "Photography",
    "Productivity", "Reference",    "Sports",        "Travel",  "Utilities",
};
constexpr int kAppCategoryCount = sizeof(kAppCategoryList) / sizeof(kAppCategoryList[0]);

// Keystores made by earlier versions of the program were created with this
// password, so it stays the default of the setting.
const char kKeystorePassDefault[] = "tw4720ks";
const char kKeystoreCredentialKind[] = "keystore";

TWAppConfig::IdentitySha1Lookup g_IdentityLookup;

bool KeychainSha1(const wxString& name, wxString& sha1)
{
    CertificateItem item;
    if (!Certificate::Get()->FindItemByName(name, item))
        return false;
    sha1 = item.sha1;
    return true;
}

bool LookUpIdentitySha1(const wxString& name, wxString& sha1)
{
    return g_IdentityLookup ? g_IdentityLookup(name, sha1) : KeychainSha1(name, sha1);
}

// The version helpers of the Config element: "10.0.1" is major 10 and
// version text "0.1".
int MajorVersionOf(const wxString& text)
{
    wxRegEx digits("[0-9]+", wxRE_ADVANCED);
    if (!digits.Matches(text))
        return 0;
    return std::atoi(digits.GetMatch(text).utf8_str());
}

wxString SubVersionOf(const wxString& text)
{
    const int dot = text.Find('.');
    return dot == wxNOT_FOUND ? wxString() : text.Mid(dot + 1);
}

// Exactly "true" and "false" count; anything else gives the default.
bool ReadBool(const wxXmlNode* node, const wxString& name, bool byDefault)
{
    const wxString value = node->GetAttribute(name, wxString());
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return byDefault;
}

void AddBool(wxXmlNode* node, const wxString& name, bool value)
{
    node->AddAttribute(name, value ? "true" : "false");
}

// The C library's reading of a decimal number: leading blanks and a sign,
// then digits; 0 when there are none.
int DecimalOf(const wxString& text)
{
    return std::atoi(text.utf8_str());
}

// The keystore password for this run, once looked up.
struct KeystorePass
{
    bool known = false;
    wxString value;
};
KeystorePass g_KeystorePass;

} // namespace

const wxString TWAppConfig::NullAppCategory;

bool TWAppConfig::Save(wxXmlNode* parent) const
{
    wxXmlNode* node = new wxXmlNode(wxXML_ELEMENT_NODE, "Config");
    parent->AddChild(node);
    node->AddAttribute("OutputPath", outputPath);
    node->AddAttribute("Android_BundleID", androidInfo.bundleID);
    node->AddAttribute("IOS_BundleID", iosInfo.bundleID);
    node->AddAttribute("IOS_AppCategory", iosInfo.appCategory);
    node->AddAttribute("IOS_TestProvision", iosInfo.testProvision);
    node->AddAttribute("IOS_ReleaseProvision", iosInfo.releaseProvision);
    node->AddAttribute("IOS_TestCA", iosInfo.testCA);
    node->AddAttribute("IOS_ReleaseCA", iosInfo.releaseCA);
    node->AddAttribute("IOS_BundleDisplayName", iosInfo.bundleDisplayName);
    node->AddAttribute("IOS_TestCASha1", iosInfo.testCASha1);
    node->AddAttribute("IOS_ReleaseCASha1", iosInfo.releaseCASha1);
    AddBool(node, "IOS_EnableTestOutput", iosInfo.enableTestOutput);
    AddBool(node, "IOS_EnableAppStoreOutput", iosInfo.enableAppStoreOutput);
    AddBool(node, "EnableIOSExport", enableIOSExport);
    AddBool(node, "EnableAndroidExport", enableAndroidExport);
    node->AddAttribute("VersionString", GetVersionText());
    node->AddAttribute("VersionCode", wxString::Format("%d", androidInfo.versionCode));
    return true;
}

bool TWAppConfig::Load(wxXmlNode* node)
{
    outputPath = node->GetAttribute("OutputPath", wxString());
    androidInfo.bundleID = node->GetAttribute("Android_BundleID", wxString());
    iosInfo.bundleID = node->GetAttribute("IOS_BundleID", wxString());
    iosInfo.appCategory = node->GetAttribute("IOS_AppCategory", wxString());
    iosInfo.testProvision = node->GetAttribute("IOS_TestProvision", wxString());
    iosInfo.releaseProvision = node->GetAttribute("IOS_ReleaseProvision", wxString());
    iosInfo.testCA = node->GetAttribute("IOS_TestCA", wxString());
    iosInfo.releaseCA = node->GetAttribute("IOS_ReleaseCA", wxString());
    iosInfo.bundleDisplayName = node->GetAttribute("IOS_BundleDisplayName", wxString());
    iosInfo.testCASha1 = node->GetAttribute("IOS_TestCASha1", wxString());
    iosInfo.releaseCASha1 = node->GetAttribute("IOS_ReleaseCASha1", wxString());
    iosInfo.enableTestOutput = ReadBool(node, "IOS_EnableTestOutput", true);
    iosInfo.enableAppStoreOutput = ReadBool(node, "IOS_EnableAppStoreOutput", true);
    enableIOSExport = ReadBool(node, "EnableIOSExport", true);
    enableAndroidExport = ReadBool(node, "EnableAndroidExport", true);

    // Older lists named the identities only; the SHA-1 is what signing
    // needs, and it is written back at the next save.
    if (iosInfo.testCASha1.empty() && !iosInfo.testCA.empty())
        LookUpIdentitySha1(iosInfo.testCA, iosInfo.testCASha1);
    if (iosInfo.releaseCASha1.empty() && !iosInfo.releaseCA.empty())
        LookUpIdentitySha1(iosInfo.releaseCA, iosInfo.releaseCASha1);

    if (outputPath.empty())
        outputPath = GetDefaultOutputPath();
    if (iosInfo.appCategory.empty())
        iosInfo.appCategory = kAppCategoryList[0];

    const wxString version = node->GetAttribute("VersionString", "1.0.1");
    iosInfo.bundleVersion = MajorVersionOf(version);
    iosInfo.versionString = SubVersionOf(version);
    androidInfo.majorVersion = iosInfo.bundleVersion;
    androidInfo.versionString = iosInfo.versionString;

    androidInfo.versionCode = DecimalOf(node->GetAttribute("VersionCode", "1"));
    return true;
}

bool TWAppConfig::Save(const wxString& path) const
{
    wxLogMessage("AppConfig save to %s", path);
    wxXmlDocument doc;
    doc.SetFileEncoding("UTF-8");
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, "AppConfig");
    doc.SetRoot(root);
    Save(root);
    if (!wxSaveXmlAtomically(doc, path, 2)) {
        wxLogMessage("AppConfig save file error");
        return false;
    }
    return true;
}

bool TWAppConfig::Load(const wxString& path)
{
    wxLogMessage("AppConfig load from %s", path);
    wxXmlDocument doc;
    bool parsed = false;
    if (wxFileExists(path)) {
        wxLogNull quiet; // the parser's own complaint would reach the user
        parsed = doc.Load(path, "UTF-8");
    }
    if (!parsed) {
        wxLogMessage("AppConfig can't parse file");
        return false;
    }
    wxXmlNode* root = doc.GetRoot();
    if (!root) {
        wxLogMessage("AppConfig can't get root node");
        return false;
    }
    wxXmlNode* first = root->GetChildren();
    if (!first || first->GetType() != wxXML_ELEMENT_NODE || first->GetName() != "Config") {
        wxLogMessage("AppConfig get config node error");
        return false;
    }
    return Load(first);
}

wxString TWAppConfig::GetVersionText() const
{
    return wxString::Format("%d.%s", iosInfo.bundleVersion, iosInfo.versionString);
}

int TWAppConfig::GetAppCategoryCount()
{
    return kAppCategoryCount;
}

const wxString& TWAppConfig::GetAppCategoryItem(int index)
{
    if (index < 0 || index >= kAppCategoryCount)
        return NullAppCategory;
    return kAppCategoryList[index];
}

int TWAppConfig::FindAppCategoryItem(const wxString& name)
{
    for (int i = 0; i < kAppCategoryCount; ++i)
        if (kAppCategoryList[i] == name)
            return i;
    return -1;
}

wxString TWAppConfig::GetDefaultOutputPath()
{
    return wxStandardPaths::Get().GetDocumentsDir();
}

TWAppConfig* TWAppConfig::LoadDefault()
{
    TWAppConfig* config = new TWAppConfig;
    if (!config->Load(TWConfig::GetDefaultAppConfigFile().GetFullPath())) {
        // Only what the file would have given is set here; the Android
        // version fields keep their starting values on this road.
        *config = TWAppConfig();
        config->outputPath = GetDefaultOutputPath();
        config->iosInfo.bundleVersion = 1;
        config->iosInfo.versionString = "0.1";
        config->iosInfo.enableTestOutput = false;
        config->iosInfo.enableAppStoreOutput = true;
        config->iosInfo.appCategory = kAppCategoryList[0];
        config->enableIOSExport = true;
        config->enableAndroidExport = true;
    }
    return config;
}

void TWAppConfig::SaveDefault(TWAppConfig* config)
{
    if (!config)
        return;
    const wxFileName file = TWConfig::GetDefaultAppConfigFile();
    if (!wxDirExists(file.GetPath()))
        wxFileName::Mkdir(file.GetPath(), 0777, wxPATH_MKDIR_FULL);
    config->Save(file.GetFullPath());
}

wxString TWAppConfig::GetDefaultKeystoreFile()
{
    const wxString folder = TWConfig::GetDocumentPath() + "/android";
    if (!wxDirExists(folder))
        wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    return folder + "/Tomewright.keystore";
}

wxString TWAppConfig::GetDefaultKeystoreAlias()
{
    return "Tomewright";
}

wxString TWAppConfig::GetDefaultKeystorePass()
{
    if (!g_KeystorePass.known) {
        wxString stored;
        CredentialStore* store = CredentialStore::Get();
        if (store && store->Lookup(kKeystoreCredentialKind, GetDefaultKeystoreFile(),
                                   GetDefaultKeystoreAlias(), stored) &&
            !stored.empty())
            g_KeystorePass.value = stored;
        else
            g_KeystorePass.value = kKeystorePassDefault;
        g_KeystorePass.known = true;
    }
    return g_KeystorePass.value;
}

bool TWAppConfig::SetDefaultKeystorePass(const wxString& password)
{
    CredentialStore* store = CredentialStore::Get();
    const wxString file = GetDefaultKeystoreFile();
    bool kept;
    if (password.empty() || password == kKeystorePassDefault) {
        kept = !store || store->Clear(kKeystoreCredentialKind, file, GetDefaultKeystoreAlias());
        g_KeystorePass.value = kKeystorePassDefault;
    } else {
        kept = store && store->Store(kKeystoreCredentialKind, file, GetDefaultKeystoreAlias(), password);
        g_KeystorePass.value = password;
    }
    g_KeystorePass.known = true;
    if (!kept)
        wxLogMessage("The keystore password could not be kept in the credential store; "
                     "it is used for this run only");
    return kept;
}

void TWAppConfig::SetIdentitySha1Lookup(IdentitySha1Lookup lookup)
{
    g_IdentityLookup = std::move(lookup);
}
