/*
 * Reads and writes an app's build settings as a Config XML element, either inside an app list's
 * App element or as the only content of a standalone AppConfig document. It also supplies the App
 * Store category table, the default output folder and the settings new apps start from. The path
 * forms wrap the element forms: Save(path) builds a document around Save(node), and Load(path)
 * checks the file and its root's first child before handing that element to Load(node). Identity
 * SHA-1s that are missing on load are filled in through a replaceable lookup, which falls back to
 * the certificate list.
 */
#include "TWAppConfig.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/xml/xml.h>

#include <cstdlib>

#include "Certificate.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWPath.h"
#include "TWUtils.h"
#include "TWXmlFile.h"

namespace {

// Indices given to GetAppCategoryItem and returned by FindAppCategoryItem follow this order; entry
// 0 is the category that Load and LoadDefault fall back to.
const wxString kAppCategoryList[] = {
    "Business",     "Education",    "Entertainment", "Finance", "Healthcare & Fitness",
    "Lifestyle",    "Medical",      "Music",         "News",    "Photography",
    "Productivity", "Reference",    "Sports",        "Travel",  "Utilities",
};
// Derived from the array's size, so adding a name updates the count (15 here).
constexpr int kAppCategoryCount = sizeof(kAppCategoryList) / sizeof(kAppCategoryList[0]);

// Empty until SetIdentitySha1Lookup installs a function; while it is empty, LookUpIdentitySha1
// uses KeychainSha1.
TWAppConfig::IdentitySha1Lookup g_IdentityLookup;

// Leaves sha1 untouched when no certificate has that name.
bool KeychainSha1(const wxString& name, wxString& sha1)
{
    CertificateItem item;
    if (!Certificate::Get()->FindItemByName(name, item))
        return false;
    sha1 = item.sha1;
    return true;
}

// Load ignores the result, so an identity that is not found keeps its SHA-1 empty, and the lookup
// runs again at the next load.
bool LookUpIdentitySha1(const wxString& name, wxString& sha1)
{
    return g_IdentityLookup ? g_IdentityLookup(name, sha1) : KeychainSha1(name, sha1);
}

// The C library's reading of a decimal number: leading blanks and a sign,
// then digits; 0 when there are none.
int DecimalOf(const wxString& text)
{
    // For example, "  42abc" gives 42 and "abc" gives 0.
    return std::atoi(text.utf8_str());
}

} // namespace

// Returned by reference for out-of-range indices, so it must outlive every caller.
const wxString TWAppConfig::NullAppCategory;

bool TWAppConfig::Save(wxXmlNode* parent) const
{
    // Attribute names must match the ones Load reads. The version is stored as one text and split
    // again on load, so androidInfo's majorVersion and versionString are never written.
    wxXmlNode* node = TWXmlAppender(parent).AppendElement("Config");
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
    wxXmlAddBoolAttribute(node, "IOS_EnableTestOutput", iosInfo.enableTestOutput);
    wxXmlAddBoolAttribute(node, "IOS_EnableAppStoreOutput", iosInfo.enableAppStoreOutput);
    wxXmlAddBoolAttribute(node, "EnableIOSExport", enableIOSExport);
    wxXmlAddBoolAttribute(node, "EnableAndroidExport", enableAndroidExport);
    node->AddAttribute("VersionString", GetVersionText());
    // Written in decimal so that DecimalOf reads it back.
    node->AddAttribute("VersionCode", wxString::Format("%d", androidInfo.versionCode));
    return true;
}

bool TWAppConfig::Load(wxXmlNode* node)
{
    wxXmlReadAttribute(node, L"OutputPath", outputPath);
    wxXmlReadAttribute(node, L"Android_BundleID", androidInfo.bundleID);
    wxXmlReadAttribute(node, L"IOS_BundleID", iosInfo.bundleID);
    wxXmlReadAttribute(node, L"IOS_AppCategory", iosInfo.appCategory);
    wxXmlReadAttribute(node, L"IOS_TestProvision", iosInfo.testProvision);
    wxXmlReadAttribute(node, L"IOS_ReleaseProvision", iosInfo.releaseProvision);
    wxXmlReadAttribute(node, L"IOS_TestCA", iosInfo.testCA);
    wxXmlReadAttribute(node, L"IOS_ReleaseCA", iosInfo.releaseCA);
    wxXmlReadAttribute(node, L"IOS_BundleDisplayName", iosInfo.bundleDisplayName);
    wxXmlReadAttribute(node, L"IOS_TestCASha1", iosInfo.testCASha1);
    wxXmlReadAttribute(node, L"IOS_ReleaseCASha1", iosInfo.releaseCASha1);
    // An absent flag reads as true, unlike the struct's starting value of false.
    iosInfo.enableTestOutput = wxXmlGetBoolAttribute(node, L"IOS_EnableTestOutput", true);
    iosInfo.enableAppStoreOutput = wxXmlGetBoolAttribute(node, L"IOS_EnableAppStoreOutput", true);
    enableIOSExport = wxXmlGetBoolAttribute(node, L"EnableIOSExport", true);
    enableAndroidExport = wxXmlGetBoolAttribute(node, L"EnableAndroidExport", true);

    // Older lists named the identities only; the SHA-1 is what signing
    // needs, and it is written back at the next save.
    if (iosInfo.testCASha1.empty() && !iosInfo.testCA.empty())
        LookUpIdentitySha1(iosInfo.testCA, iosInfo.testCASha1);
    if (iosInfo.releaseCASha1.empty() && !iosInfo.releaseCA.empty())
        LookUpIdentitySha1(iosInfo.releaseCA, iosInfo.releaseCASha1);

    // Missing values become the Documents folder and the first category, so later steps never see
    // them empty.
    if (outputPath.empty())
        outputPath = GetDefaultOutputPath();
    if (iosInfo.appCategory.empty())
        iosInfo.appCategory = kAppCategoryList[0];

    wxString version;
    // An absent version reads as "1.0.1". The two parts it is split into are the ones
    // GetVersionText joins again, and the Android fields copy them so that both platforms share
    // one version.
    wxXmlReadAttribute(node, L"VersionString", version, L"1.0.1");
    iosInfo.bundleVersion = wxGetMajorVersion(version);
    iosInfo.versionString = wxGetSubVersion(version);
    androidInfo.majorVersion = iosInfo.bundleVersion;
    androidInfo.versionString = iosInfo.versionString;

    const wxString* versionCode = wxXmlFindAttribute(node, L"VersionCode");
    // An absent VersionCode gives 1; a present but non-numeric one gives 0.
    androidInfo.versionCode = DecimalOf(versionCode ? *versionCode : wxString(wxS("1")));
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
    // A failed write is logged and reported as false; the in-memory settings are unchanged.
    if (!wxSaveXmlAtomically(doc, path, 2)) {
        wxLogMessage("AppConfig save file error");
        return false;
    }
    return true;
}

bool TWAppConfig::Load(const wxString& path)
{
    wxLogMessage("AppConfig load from %s", path);
    // What a fresh start finds: nothing is damaged.
    if (TWIsAbsent(path)) {
        wxLogMessage("AppConfig file does not exist yet");
        return false;
    }
    wxXmlDocument doc;
    if (!wxLoadXmlBounded(doc, path)) {
        wxString why;
        // When TWCanReplace refuses, its reason is logged; otherwise the file was readable but did
        // not parse.
        if (!TWCanReplace(path, &why))
            wxLogMessage("AppConfig can't read file: %s", why);
        else
            wxLogMessage("AppConfig can't parse file");
        return false;
    }
    wxXmlNode* root = doc.GetRoot();
    if (!root) {
        wxLogMessage("AppConfig can't get root node");
        return false;
    }
    wxXmlNode* first = root->GetChildren();
    // Only the first child is examined, so any other node placed before Config makes the load
    // fail.
    if (!first || first->GetType() != wxXML_ELEMENT_NODE || first->GetName() != wxS("Config")) {
        wxLogMessage("AppConfig get config node error");
        return false;
    }
    return Load(first);
}

wxString TWAppConfig::GetVersionText() const
{
    // bundleVersion 1 with versionString "0.1" gives "1.0.1".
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
    // Linear and case-sensitive; "business" is not found and gives -1.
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
    // Never null; the caller owns and deletes it.
    TWAppConfig* config = new TWAppConfig;
    if (!config->Load(TWConfig::GetDefaultAppConfigFile().GetFullPath())) {
        // Only what the file would have given is set here; the Android
        // version fields keep their starting values on this road.
        wxLogMessage("AppConfig built-in defaults used");
        *config = TWAppConfig();
        config->outputPath = GetDefaultOutputPath();
        config->iosInfo.bundleVersion = 1;
        config->iosInfo.versionString = "0.1";
        // Test output starts off on this path, whereas an absent attribute in Load turns it on.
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
    // Makes every missing parent folder; neither a failed Mkdir nor a failed Save reaches the
    // caller.
    if (!wxDirExists(file.GetPath()))
        wxFileName::Mkdir(file.GetPath(), 0777, wxPATH_MKDIR_FULL);
    config->Save(file.GetFullPath());
}

void TWAppConfig::SetIdentitySha1Lookup(IdentitySha1Lookup lookup)
{
    // An empty function brings back the certificate-list lookup.
    g_IdentityLookup = std::move(lookup);
}
