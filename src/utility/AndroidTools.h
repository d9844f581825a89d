// The Android and Java command-line tools the Android export runs: apktool
// (decode, build), keytool (create the keystore, read its fingerprint),
// jarsigner (sign) and zipalign (align).
//
// Each wrapper runs its tool through ShellCommand with an argument list and
// reports the outcome as a bool; the reason of a failure goes to the log.
// Passwords reach keytool and jarsigner only through secret environment
// variables (-storepass:env / -keypass:env), never on a command line, and
// are masked in every log line.
#pragma once

#include <wx/string.h>

#include <functional>

#include "ShellCommand.h"

struct AndroidManifestInfo;

// The fingerprint of the shared keystore's key as keytool prints it: twenty
// bytes as colon-separated pairs of upper-case hexadecimal digits (59
// characters).
struct AndroidKeyInfo
{
    wxString SHA1;
};

// The key that Android_CreateKey makes: a 2048-bit RSA key valid for 10000
// days under this distinguished name.
extern const char* const kAndroidKeyDistinguishedName;

// source -> destination, aligned to 4 bytes.  An existing destination is
// replaced.  False when the source or zipalign is missing or zipalign fails.
bool Android_ZipAlign(const wxString& source, const wxString& destination);

// A new keystore at keystore holding one key under alias, store and key both
// protected by password.  The keystore is made under a temporary name beside
// the file and moved over it only once keytool has succeeded, so a failing
// keytool leaves the former keystore (the only signing key) as it was.
bool Android_CreateKey(const wxString& alias, const wxString& password,
                       const wxString& keystore);

// Reads the SHA-1 fingerprint of the key under alias.  False when keytool is
// missing or fails (wrong password, unknown alias, missing file) or prints no
// fingerprint; info is left unchanged then.
bool Android_LoadKeyInfo(const wxString& keystore, const wxString& alias,
                         const wxString& password, AndroidKeyInfo& info);

// Android_LoadKeyInfo on a detached worker thread, so that no window waits
// for keytool (a Java start takes seconds).  done is the caller's report of
// the end: it runs on the worker thread with the outcome and the
// fingerprint, and takes them to the GUI thread itself (whatever it
// touches there may be gone by then).  Call it on the GUI thread.  False,
// and done is never called, when the worker cannot start.
using AndroidKeyInfoDone = std::function<void(bool loaded, const AndroidKeyInfo& info)>;
bool Android_LoadKeyInfoLater(const wxString& keystore, const wxString& alias,
                              const wxString& password, AndroidKeyInfoDone done);

// Signs package in place (SHA256withRSA, SHA-256 digests: what Android and
// apksigner accept from API level 18 on).  jarsigner's status alone proves
// nothing (it exits with 0 for signatures that Android treats as absent),
// and later tools rewrite the package: the caller checks the package it
// finally delivers with Android_VerifySignedPackage.
bool Android_CodeSign(const wxString& package, const wxString& keystore,
                      const wxString& alias, const wxString& password);

// Whether package carries a signature that Android accepts, through the
// runner's VerifySignedPackage; the reason of a failure goes to the log.
bool Android_VerifySignedPackage(const wxString& package);

// Decodes package into folder (replacing it) with apktool.
bool Android_ExtractApp(const wxString& package, const wxString& folder);

// Builds folder into package with apktool, with a framework folder that is
// new and private to this call, below the program's temporary root: the
// user's apktool store is never touched and parallel runs share none.
bool Android_BuildApp(const wxString& folder, const wxString& package);

// How the wrappers reach their tools.  The default finds a tool with
// ShellCommand::FindTool and the system path and runs it on a private
// ShellCommand; tests install a recorder in its place.
class AndroidToolRunner
{
public:
    virtual ~AndroidToolRunner() = default;
    // The full path of the tool called name, or empty when there is none.
    virtual wxString Locate(const wxString& name);
    // Runs tool and returns the wait status (0 = success); output, when
    // given, receives the tool's standard output.
    virtual int Run(const wxString& tool, const ShellArguments& args,
                    const ShellEnvironment& env, wxString* output);
    // Whether a package that jarsigner has signed carries a signature that
    // Android accepts (Android_VerifyJarSignature); why says what is wrong.
    virtual bool VerifySignedPackage(const wxString& package, wxString& why);
};
// Installs runner for every later wrapper call (null: the default).  The
// caller keeps ownership.  Not for use while a wrapper runs.
void Android_SetToolRunner(AndroidToolRunner* runner);

// The tool names the wrappers ask their runner for.
namespace AndroidToolName {
extern const char* const ZipAlign;  // "zipalign"
extern const char* const KeyTool;   // "keytool"
extern const char* const JarSigner; // "jarsigner"
extern const char* const ApkTool;   // "apktool"
}

// The environment variables that carry the keystore password.
extern const char* const kAndroidStorePassVariable;
extern const char* const kAndroidKeyPassVariable;
