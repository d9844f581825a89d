// Checks the JAR signature (APK signature scheme v1) of a signed package the
// way Android's package verifier does, in-process: every entry's SHA-256
// digest against the signed manifest, the manifest against the signature
// file, and the signature file against the PKCS#7 signature block, which
// must be SHA-256 with RSA.
//
// jarsigner exits with 0 for signatures that Android treats as absent (an
// MD5 or SHA-1 signature, for one), so its status alone proves nothing.
// Checking here rather than with a second Java tool keeps the check at
// the cost of reading the package once.
#pragma once

#include <wx/string.h>

// True when package carries exactly one v1 signature that covers every
// entry and verifies.  signerSha1, when given, receives the SHA-1
// fingerprint of the signing certificate in keytool's form (colon-separated
// upper-case pairs); why, on failure, what is wrong.
bool Android_VerifyJarSignature(const wxString& package, wxString* signerSha1 = nullptr,
                                wxString* why = nullptr);
