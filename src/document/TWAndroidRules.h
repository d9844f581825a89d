// What Android and its tools accept of the values a user gives an app and
// the keystore.  The editing pages and the Android export check with the
// same functions, so a value a page lets through is one the build can use.
#pragma once

#include <wx/string.h>

// True when name is a package name Android installs: two or more parts
// separated by single dots, each beginning with a letter and holding only
// letters, digits and underscores (ASCII).  Otherwise false, and *why (when
// given) receives the catalog text that says how to write one
// ("VLD_AndroidBundleIDBad"): in the characters the Android page's field
// lets be typed, which a stored name with digits or underscores still
// passes here.
bool TWIsAndroidPackageName(const wxString& name, wxString* why = nullptr);

// True when keytool can protect a keystore and its key with password: at
// least 6 characters, all of them ASCII.  Otherwise false, and *why (when
// given) receives the catalog text that says why
// ("VLD_AndroidKeystorePasswordNotASCII", "VLD_AndroidKeystorePasswordShort").
bool TWIsKeystorePassword(const wxString& password, wxString* why = nullptr);
