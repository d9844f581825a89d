// Rewriting a template app's Info.plist and entitlements from an app's iOS
// settings, and reading an Info.plist back into settings.
//
// Every other key of the files keeps its value and type.  A malformed file
// is an ordinary false result: no exception leaves these functions.
#pragma once

#include <wx/string.h>

#include <string>

#include "IOSTools.h" // ProvisioningTarget

struct IOSAppInfo;

// Reads source (either form), sets the version, identifier, name and
// category keys, and writes destination in the binary form.  False when the
// source cannot be read, or the destination cannot be written completely
// (a destination that is not written must never pass for a good one).
bool IOS_UpdateAppInfo(const wxString& source, const wxString& destination, IOSAppInfo& info);
// Reads source (either form), sets the identity keys and writes destination
// in the XML form.  "beta-reports-active" is set on the App Store pass
// (isTest false); the test pass turns a key it finds off and adds none.
bool IOS_UpdateEntitlements(const wxString& source, const wxString& destination,
                            IOSAppInfo& info, bool isTest);
// Makes the entitlements of the app bundle (its
// archived-expanded-entitlements.xcent) fit the profile it is about to be
// signed with, whose kind (IOS_CheckProvisioningTarget) the caller read.
// When the profile's application identifier or team differs from the
// file's, or beta-reports-active is not set exactly for an App Store
// profile, the file is rewritten from the profile as the export writes it
// (IOS_UpdateEntitlements; a profile for any app of its team, "TEAM.*",
// names the bundle's own identifier).  When they agree the file is
// left as it is, byte for byte; a bundle without the file too (the signer
// says what is missing).  False, with why, when the profile, the file or the
// bundle's identifier cannot be read, or the file cannot be written.
bool IOS_FitEntitlementsToProfile(const wxString& bundle, const wxString& profile,
                                  ProvisioningTarget kind, wxString& why);
// Reads an Info.plist into info; false (logged) when a key is missing.
// A value that is not a string throws boost::bad_any_cast.
bool IOS_LoadAppInfo(const wxString& path, IOSAppInfo& info);
// True when the bundle id is set.
bool IOS_CheckAppInfo(IOSAppInfo& info);

// --- The derivations, as pure functions --------------------------------------

// "CFBundleIdentifier" from the App ID as typed: from the first "com." on;
// else what follows the first "."; else empty.
wxString IOS_BundleIdentifierOf(const wxString& bundleID);
// The team identifier: the text before the first "."; empty without one.
wxString IOS_TeamIdentifierOf(const wxString& bundleID);
// "public.app-category.<category>" in lower case.
wxString IOS_CategoryTypeOf(const wxString& category);
// "Books" from "public.app-category.books".
wxString IOS_CategoryNameOf(const wxString& categoryType);
// The display name as the Info.plist holds it: the UTF-8 text when it is
// plain ASCII (wide false); otherwise at most 14 characters, as UTF-16
// (wide true).
void IOS_DisplayNameOf(const wxString& name, std::string& utf8, std::u16string& utf16, bool& wide);
