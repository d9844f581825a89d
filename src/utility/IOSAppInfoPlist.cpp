/*
 * Reads, rebuilds and writes the property lists of an iOS package being re-signed: its Info.plist
 * and its entitlements. The derivation functions split a bundle id such as
 * "ABCDE12345.com.example.app" into its parts and convert category names to and from category
 * types. IOS_UpdateAppInfo and IOS_UpdateEntitlements both read a source list through
 * ReadPlistFile, set their keys and write the destination whole through SaveBytes.
 * IOS_FitEntitlementsToProfile compares a bundle's archived entitlements with what its
 * provisioning profile grants, and rewrites them in place through IOS_UpdateEntitlements only when
 * they disagree. IOS_LoadAppInfo reads an Info.plist back into an IOSAppInfo.
 */
#include "IOSAppInfoPlist.h"

#include <wx/filefn.h>
#include <wx/log.h>

#include <exception>
#include <sstream>
#include <stdexcept>

#include "IOSProfilePlist.h"
#include "IOSTools.h"
#include "TWAppConfig.h"
#include "TWAtomicSave.h"
#include "TWInputFile.h"
#include "plist/Plist.hpp"

namespace {

std::string Utf8(const wxString& text)
{
    return text.utf8_string();
}

// Plist::readPlist of a file, read as a TWInputFile: the property lists of
// a package to re-sign are the package's own files.  Throws as readPlist
// does when the file cannot be read.
void ReadPlistFile(const wxString& path, Plist::dictionary_type& plist)
{
    TWInputFile file(path, TWLinks::Follow);
    std::string bytes;
    // The read is capped at kMaxDataFileSize; a failure throws with the file's reason appended
    // when it gives one, so each caller's catch logs a single message.
    if (!file.ReadAll(bytes, kMaxDataFileSize))
        throw std::runtime_error("Can't open file: " + Utf8(path) +
                                 (file.Reason().empty() ? "" : ": " + Utf8(file.Reason())));
    // An empty file throws here instead of being handed to the parser as zero bytes.
    if (bytes.empty())
        throw std::runtime_error("Can't read zero length data");
    Plist::readPlist(bytes.data(), static_cast<long long>(bytes.size()), plist);
}

// The destination is written whole or not at all: a half-written or
// missing file must never be copied into a bundle as if it were the new one.
bool SaveBytes(const wxString& destination, const std::string& bytes)
{
    return wxSaveFileAtomically(destination, bytes);
}

// The text of a string value of the dictionary; empty when the key is
// missing or holds something else.
std::string TextOf(const Plist::dictionary_type& plist, const char* key)
{
    auto it = plist.find(key);
    // Checking the held type first keeps any_cast from throwing when the key holds a number, a
    // date or a dictionary.
    if (it == plist.end() || it->second.type() != typeid(std::string))
        return std::string();
    return boost::any_cast<const std::string&>(it->second);
}

// The property list the profile file carries.
bool ReadProfilePlist(const wxString& profile, Plist::dictionary_type& plist, wxString& why)
{
    std::string bytes;
    if (!IOS_ReadProfile(profile, bytes, &why))
        return false;
    std::string problem;
    // The profile is read in two steps, first its bytes and then the list inside them; the
    // parser's problem text is appended to the profile's path in why.
    if (!IOS_ReadProfilePlist(bytes, plist, problem)) {
        why = wxString::Format("The profile %s %s", profile, wxString::FromUTF8(problem));
        return false;
    }
    return true;
}

} // namespace

// --- The derivations -----------------------------------------------------------

wxString IOS_BundleIdentifierOf(const wxString& bundleID)
{
    // "ABCDE12345.com.example.app" finds "com." at 11 and gives "com.example.app";
    // "ABCDE12345.example.app" has no "com." and gives "example.app", what follows the first dot;
    // a text with no dot gives empty.
    const size_t com = bundleID.find("com.");
    if (com != wxString::npos)
        return bundleID.Mid(com);
    const size_t dot = bundleID.find('.');
    if (dot != wxString::npos)
        return bundleID.Mid(dot + 1);
    return wxString();
}

wxString IOS_TeamIdentifierOf(const wxString& bundleID)
{
    // "ABCDE12345.com.example.app" gives "ABCDE12345", the text before the first dot; no dot gives
    // empty.
    const size_t dot = bundleID.find('.');
    if (dot == wxString::npos)
        return wxString();
    return bundleID.Left(dot);
}

wxString IOS_CategoryTypeOf(const wxString& category)
{
    // The whole result is lowercased: "Games" becomes "public.app-category.games".
    return wxString::Format("public.app-category.%s", category).Lower();
}

wxString IOS_CategoryNameOf(const wxString& categoryType)
{
    wxString name = categoryType;
    // Reverses IOS_CategoryTypeOf: "public.app-category.games" becomes "Games"; Capitalize also
    // lowercases the rest, so "social-networking" becomes "Social-networking".
    name.Replace("public.app-category.", "");
    return name.Capitalize();
}

void IOS_DisplayNameOf(const wxString& name, std::string& utf8, std::u16string& utf16, bool& wide)
{
    utf8 = name.utf8_string();
    utf16.clear();
    wide = false;
    // Every UTF-8 byte of a non-ASCII character is at least 0x80 and every lead byte at least
    // 0xC2, so any non-ASCII character sets wide; a pure ASCII name leaves utf16 empty and utf8
    // whole.
    for (unsigned char byte : utf8)
        if (byte > 0x9F) {
            wide = true;
            break;
        }
    if (!wide)
        return;

    // The viewer's home screen shows no more than 14 characters.
    const size_t kMaxCharacters = 14;
    size_t count = 0;
    for (wxString::const_iterator it = name.begin(); it != name.end() && count < kMaxCharacters;
         ++it, ++count) {
        const char32_t cp = static_cast<char32_t>((*it).GetValue());
        // Characters beyond the BMP become surrogate pairs: U+1F600 gives v = 0xF600, so 0xD83D
        // then 0xDE00; such a character uses two units but counts once toward the 14.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            utf16.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            utf16.push_back(static_cast<char16_t>(cp));
        }
    }
}

bool IOS_CheckAppInfo(IOSAppInfo& info)
{
    wxLogMessage("IOS check app info");
    // The bundle id is the only field checked.
    if (info.bundleID.empty()) {
        wxLogMessage("IOS bundle id is empty");
        return false;
    }
    return true;
}

// --- Reading and rewriting -----------------------------------------------------

bool IOS_UpdateAppInfo(const wxString& source, const wxString& destination, IOSAppInfo& info)
{
    wxLogMessage("IOS update plist file: %s", source);
    try {
        Plist::dictionary_type plist;
        ReadPlistFile(source, plist);

        // "%0.1d" prints at least one digit: bundleVersion 3 with versionString "2.1" gives
        // "3.2.1", used for both CFBundleVersion and CFBundleShortVersionString, while AppVersion
        // gets "3" alone.
        const std::string version = Utf8(wxString::Format("%0.1d.%s", info.bundleVersion, info.versionString));
        plist["AppVersion"] = Utf8(wxString::Format("%0.1d", info.bundleVersion));
        plist["CFBundleVersion"] = version;
        plist["CFBundleShortVersionString"] = version;
        plist["CFBundleIdentifier"] = Utf8(IOS_BundleIdentifierOf(info.bundleID));

        std::string name;
        std::u16string wideName;
        bool wide = false;
        IOS_DisplayNameOf(info.bundleDisplayName, name, wideName, wide);
        // A non-ASCII name is stored as its UTF-16 form cut to 14 characters; an ASCII name is
        // stored whole as UTF-8.
        if (wide) {
            plist["CFBundleDisplayName"] = wideName;
            plist["CFBundleName"] = wideName;
        } else {
            plist["CFBundleDisplayName"] = name;
            plist["CFBundleName"] = name;
        }
        plist["LSApplicationCategoryType"] = Utf8(IOS_CategoryTypeOf(info.appCategory));

        // Info.plist is written in binary form; the entitlements below are written as XML.
        Plist::PlistHelperData binary;
        Plist::writePlistBinary(binary, plist);
        const std::string bytes(binary.objectBytes.begin(), binary.objectBytes.end());
        if (!SaveBytes(destination, bytes)) {
            wxLogError("IOS cannot write plist file: %s", destination);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        wxLogError("IOS cannot rewrite plist file %s: %s", source, wxString::FromUTF8(e.what()));
        return false;
    }
}

bool IOS_UpdateEntitlements(const wxString& source, const wxString& destination,
                            IOSAppInfo& info, bool isTest)
{
    try {
        Plist::dictionary_type plist;
        ReadPlistFile(source, plist);

        plist["application-identifier"] = Utf8(info.bundleID);
        plist["com.apple.developer.team-identifier"] = Utf8(IOS_TeamIdentifierOf(info.bundleID));
        plist["com.apple.developer.ubiquity-kvstore-identifier"] = Utf8(info.bundleID);
        // aps-environment and get-task-allow get the same values whether or not isTest is set.
        plist["aps-environment"] = std::string("production");
        // Only an App Store package takes part in beta testing; a test
        // package made from one must not keep the key set.
        if (!isTest)
            plist["beta-reports-active"] = true;
        else if (plist.count("beta-reports-active"))
            plist["beta-reports-active"] = false;
        plist["get-task-allow"] = false;

        std::ostringstream xml;
        Plist::writePlistXML(xml, plist);
        if (!SaveBytes(destination, xml.str())) {
            wxLogError("IOS cannot write entitlements file: %s", destination);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        wxLogError("IOS cannot rewrite entitlements file %s: %s", source, wxString::FromUTF8(e.what()));
        return false;
    }
}

bool IOS_FitEntitlementsToProfile(const wxString& bundle, const wxString& profile,
                                  ProvisioningTarget kind, wxString& why)
{
    const wxString file = bundle + "/archived-expanded-entitlements.xcent";
    // A bundle without archived entitlements has nothing to fit, which counts as success.
    if (!wxFileExists(file))
        return true;

    Plist::dictionary_type provision;
    if (!ReadProfilePlist(profile, provision, why))
        return false;
    Plist::dictionary_type granted;
    auto entitlements = provision.find("Entitlements");
    // A missing or non-dictionary Entitlements leaves granted empty, which fails just below for
    // lack of an identifier.
    if (entitlements != provision.end() &&
        entitlements->second.type() == typeid(Plist::dictionary_type))
        granted = boost::any_cast<const Plist::dictionary_type&>(entitlements->second);
    std::string identifier = TextOf(granted, "application-identifier");
    std::string team = TextOf(granted, "com.apple.developer.team-identifier");
    // With no team key, the team is taken from the identifier's prefix: "ABCDE12345.*" gives
    // "ABCDE12345".
    if (team.empty())
        team = Utf8(IOS_TeamIdentifierOf(wxString::FromUTF8(identifier)));
    if (identifier.empty() || team.empty()) {
        why = wxString::Format("The profile %s names no application identifier and team", profile);
        return false;
    }

    Plist::dictionary_type current;
    try {
        ReadPlistFile(file, current);
        if (identifier.back() == '*') {
            // The profile serves every app of its team: the signature names
            // the bundle's own identifier.
            Plist::dictionary_type infoPlist;
            ReadPlistFile(bundle + "/Info.plist", infoPlist);
            const std::string own = TextOf(infoPlist, "CFBundleIdentifier");
            if (own.empty()) {
                why = wxString::Format("%s/Info.plist names no CFBundleIdentifier", bundle);
                return false;
            }
            // "ABCDE12345.*" with a CFBundleIdentifier of "com.example.app" becomes
            // "ABCDE12345.com.example.app".
            identifier = team + "." + own;
        }
    } catch (const std::exception& e) {
        why = wxString::Format("Cannot read %s: %s", file, wxString::FromUTF8(e.what()));
        return false;
    }

    const bool appStore = kind == PROVISION_APPSTORE;
    const std::string currentIdentifier = TextOf(current, "application-identifier");
    std::string currentTeam = TextOf(current, "com.apple.developer.team-identifier");
    if (currentTeam.empty())
        currentTeam = Utf8(IOS_TeamIdentifierOf(wxString::FromUTF8(currentIdentifier)));
    auto beta = current.find("beta-reports-active");
    // A missing or non-boolean key counts as false.
    const bool betaReports = beta != current.end() && beta->second.type() == typeid(bool) &&
                             boost::any_cast<bool>(beta->second);
    // An App Store profile needs beta-reports-active true and any other kind needs it false or
    // absent; when that and both identifiers agree, the file is left untouched.
    if (currentIdentifier == identifier && currentTeam == team && betaReports == appStore) {
        wxLogMessage("IOS entitlements agree with the profile %s", profile);
        return true;
    }

    wxLogMessage("IOS rewrite entitlements %s for %s", file, wxString::FromUTF8(identifier));
    // A fresh IOSAppInfo carries only the identifier; IOS_UpdateEntitlements rewrites the file in
    // place, deriving the team from the identifier's prefix and passing !appStore as isTest, so
    // the beta key ends up true for the App Store and false, if present, otherwise.
    IOSAppInfo info;
    info.bundleID = wxString::FromUTF8(identifier);
    if (!IOS_UpdateEntitlements(file, file, info, !appStore)) {
        why = wxString::Format("Cannot rewrite %s", file);
        return false;
    }
    return true;
}

bool IOS_LoadAppInfo(const wxString& path, IOSAppInfo& info)
{
    wxLogMessage("IOS Load plist file: %s", path);
    Plist::dictionary_type plist;
    ReadPlistFile(path, plist);
    // A list with no keys at all is rejected before any field is read.
    if (plist.empty()) {
        wxLogMessage("IOS can't parse plist");
        return false;
    }

    // Gives false when key is absent; a present key is cast to a string.
    auto text = [&plist](const char* key, wxString& out) {
        auto it = plist.find(key);
        if (it == plist.end())
            return false;
        out = wxString::FromUTF8(boost::any_cast<const std::string&>(it->second));
        return true;
    };

    wxString value;
    if (!text("AppVersion", value)) {
        wxLogMessage("IOS can't find AppVersion");
        return false;
    }
    long major = 0;
    size_t digits = 0;
    // Only the leading digits count: "12b" gives 12, and "x1" gives an empty text whose ToLong
    // fails, leaving 0.
    while (digits < value.length() && wxIsdigit(value[digits]))
        ++digits;
    value.Left(digits).ToLong(&major);
    info.bundleVersion = static_cast<int>(major);
    wxLogMessage("AppVersion : %d", info.bundleVersion);

    // Each required key that is missing returns false, leaving info filled with the fields read
    // before it.
    if (!text("CFBundleIdentifier", info.bundleID)) {
        wxLogMessage("IOS can't find CFBundleIdentifier");
        return false;
    }
    wxLogMessage("bundle ID: %s", info.bundleID);
    if (!text("CFBundleShortVersionString", info.versionString)) {
        wxLogMessage("IOS can't find CFBundleShortVersionString");
        return false;
    }
    wxLogMessage("VersionString : %s", info.versionString);
    if (!text("CFBundleDisplayName", info.bundleDisplayName)) {
        wxLogMessage("IOS can't find CFBundleDisplayName");
        return false;
    }
    wxLogMessage("bundleDisplayName : %s", info.bundleDisplayName);
    if (!text("LSApplicationCategoryType", value)) {
        wxLogMessage("IOS can't find LSApplicationCategoryType");
        return false;
    }
    wxLogMessage("LSApplicationCategoryType : %s", value);
    // The category is kept in name form, so IOS_UpdateAppInfo can turn it back into the same type.
    info.appCategory = IOS_CategoryNameOf(value);
    if (!text("CFBundleName", info.bundleName)) {
        wxLogMessage("IOS can't find CFBundleName");
        return false;
    }
    wxLogMessage("CFBundleName : %s", info.bundleName);
    return true;
}
