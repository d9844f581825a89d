// Wrappers around Apple's command-line tools: provisioning-profile checks,
// the Xcode check, asset-catalog compilation and code signing.
//
// Every tool runs through ShellCommand with an argument list.  Where a tool
// lives comes from one table (IOS_ToolPath): on macOS the system's own
// tools, elsewhere the stand-ins in the resources folder's "tools" folder;
// $TOMEWRIGHT_TOOLS overrides both (tests).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>


// The kind of a profile, judged by its first embedded certificate.
enum ProvisioningType
{
    PROVISION_DEVELOPMENT = 0,
    PROVISION_DISTRIBUTION = 1,
};

// Which profile list is meant.  The inspection below produces only ADHOC
// (the profile lists devices) and APPSTORE; ALL is the profile store's
// "both lists as one".
enum ProvisioningTarget
{
    PROVISION_ADHOC = 0,
    PROVISION_APPSTORE = 1,
    PROVISION_ALL = 2,
};

// The state of the Xcode tools, the result of IOS_CheckXCRun.
enum
{
    XCRUN_NO_XCODE = 0,     // Xcode's Info.plist does not exist
    XCRUN_XCODE_OLD = 1,    // its bundle version is below 14161
    XCRUN_NOT_READY = 2,    // the asset-catalog compiler gives no usable answer
    XCRUN_CHECK_FAILED = 3, // reading Xcode's version failed
    XCRUN_READY = 4,
};

// --- Provisioning profiles (GUI thread) -------------------------------------
// profile is the path of a ".mobileprovision" file.

// The bytes of a profile file: every reader of a profile (the checks below,
// the plist extraction, the import into the store, the copies into a
// bundle) reads it through here.  The file is opened as a TWInputFile and
// judged by its opened size.  False, with why naming the file (and logged,
// but for a missing file), when it cannot be read, is no regular file or is
// larger than kMaxProfileSize.  Any thread.
bool IOS_ReadProfile(const wxString& profile, std::string& bytes, wxString* why = nullptr);

// The certificate text (openssl x509 -text) of the profile's first embedded
// certificate.
bool IOS_ExtractProvisionInfomation(const wxString& profile, wxString& text);
// DEVELOPMENT when that certificate's text holds "iPhone Developer", else
// DISTRIBUTION; false (type unchanged) when it cannot be read.
bool IOS_CheckProvisioningType(const wxString& profile, ProvisioningType& type);
// ADHOC when the profile lists devices, else APPSTORE; always true.
bool IOS_CheckProvisioningTarget(const wxString& profile, ProvisioningTarget& target);
// True when bundleID is the whole text of some <string> element of the
// profile (literal, case-sensitive, no wildcards).
bool IOS_CheckProvisioningBundleID(const wxString& profile, wxString bundleID);
// True when the profile's first <data> equals pem with its line ends removed.
bool IOS_CheckProvisioningCertificate(const wxString& profile, wxString pem);

// --- Xcode, assets, signing --------------------------------------------------

// One of the XCRUN_* states.  Any thread (private command objects).
int IOS_CheckXCRun();
// Compiles the asset catalog folder into carFile (created or overwritten),
// in a build folder of the call's own.  Export thread only: it uses the
// shared command object.
bool IOS_CreateAssets(const wxString& assetCatalog, const wxString& carFile);
// Signs the ".app" folder with identity (a SHA-1 or a name) and the bundle's
// own archived-expanded-entitlements.xcent.  Any thread.  why, when given,
// receives what the signer said when it failed.
bool IOS_Codesign(const wxString& appBundle, const wxString& identity, wxString* why = nullptr);
// True on Mac OS X 10.5 or older; false on every system that is not Darwin.
bool IOSMac_IsOS10_5();

// --- The tool-path table -----------------------------------------------------

// The path of an Apple tool ("security", "codesign", "xcrun", "plutil",
// "openssl"): $TOMEWRIGHT_TOOLS/<name> when it exists; on macOS the system
// path (/usr/bin/<name>); elsewhere ShellCommand::FindTool (the stand-ins in
// the resources folder, then PATH).
wxString IOS_ToolPath(const wxString& name);
// Xcode's Info.plist: $TOMEWRIGHT_XCODE/Contents/Info.plist when that
// variable is set; on macOS /Applications/Xcode.app/Contents/Info.plist;
// elsewhere the stand-in Xcode.app in the resources folder's tools folder.
wxString IOS_XcodeInfoPlist();
// The keychain folder the stand-in tools read identities from (not used
// on macOS, whose tools have the system's keychain): $TOMEWRIGHT_KEYCHAIN,
// else the folder "Keychain" of the document folder.  The tools follow the
// same rule (tools/support/Keychain.cpp).
wxString IOS_KeychainFolder();
// Writes a certificate's base64 body (line ends already removed) as the
// PEM file tmp.pem in a work folder of the call's own, in lines of 60
// characters, and has openssl print it as text ("x509 -text").  GUI
// thread: it uses the shared command object.
bool IOS_CertificateText(const wxString& body, wxString& text);
// Parses a kernel release text ("9.8.0", "6.1.0-13-amd64") as IOSMac_IsOS10_5
// does: its leading number below 10.  Only meaningful on Darwin.
bool IOSMac_IsReleaseOS10_5(const wxString& release);
