// The keychain folder of our stand-in tools: a folder of signing identities
// and certificates that `security` lists and `codesign` signs with.
//
// Layout (every file directly in the folder, read in name order):
//   NAME.p12            a PKCS#12 bundle without password: certificate + key
//   NAME.pem / .crt     PEM text: one or more certificates, and optionally
//                       the private key of one of them
//   NAME.cer            one DER certificate
//   NAME.key            the PEM private key of NAME.pem / .crt / .cer
// The folder must belong to the user and have no group or other access
// (0700).  A file that holds a private key (.p12, .key, a .pem with a key)
// must be a regular file of the user with mode 0600 or stricter; any other
// is refused with a warning and not read.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tw::tools {

struct KeychainCertificate
{
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key; // null for a certificate without its key
    std::string file;              // where it was read
    std::string name;              // the subject's common name
    std::string sha1;              // of the DER certificate, upper-case hex
    std::string sha256;

    bool IsIdentity() const { return key != nullptr; }
    bool KeyMatches() const;
    bool CanSignCode() const; // extended key usage holds code signing
    // Empty when the certificate is valid at now, else Apple's reason text
    // ("CSSMERR_TP_CERT_EXPIRED", "CSSMERR_TP_CERT_NOT_VALID_YET").
    std::string TimeProblem(time_t now) const;
    // Why this identity cannot sign code now; empty when it can.
    std::string SigningProblem(time_t now) const;
    std::string TeamIdentifier() const; // the subject's organisational unit
    std::string Der() const;
    std::string Pem() const; // with its BEGIN and END lines, 64-column body
};

class Keychain
{
public:
    // $TOMEWRIGHT_KEYCHAIN, else $XDG_DATA_HOME/Tomewright/Keychain, else
    // $HOME/.local/share/Tomewright/Keychain.
    static std::string DefaultPath();
    // Checks that folder is a private folder of the user: owned by the user,
    // no group or other access.  A missing folder is fine (an empty keychain).
    static bool CheckFolder(const std::string& folder, std::string& error);

    // Reads folder.  False (with the reason) when the folder is refused;
    // files that are refused or unreadable only add warnings.
    bool Load(const std::string& folder, std::string& error);

    const std::string& Folder() const { return folder; }
    const std::vector<KeychainCertificate>& Certificates() const { return certificates; }
    const std::vector<std::string>& Warnings() const { return warnings; }

    // Identities (certificates with their matching key), in keychain order.
    std::vector<const KeychainCertificate*> Identities() const;
    // The identity codesign -s means: exactly 40 hex digits are a SHA-1
    // (any letter case); anything else is a name, matched exactly first and
    // then as a part of the common name.  Only identities that can sign now
    // count for a name; a SHA-1 of an identity that cannot sign gives its
    // reason.  Null with the reason in error when none or several match.
    const KeychainCertificate* FindSigningIdentity(const std::string& wanted, time_t now,
                                                   std::string& error) const;

private:
    void Add(KeychainCertificate&& item);
    void ReadFile(const std::string& path);

    std::string folder;
    std::vector<KeychainCertificate> certificates;
    std::vector<std::string> warnings;
};

// Wraps an OpenSSL certificate or key into a shared owner.
std::shared_ptr<X509> OwnX509(X509* cert);
std::shared_ptr<EVP_PKEY> OwnKey(EVP_PKEY* key);
// Reads every certificate of PEM text (or one DER certificate).
std::vector<std::shared_ptr<X509>> ParseCertificates(const std::string& bytes);
// Reads the first private key of PEM text, null when there is none.
std::shared_ptr<EVP_PKEY> ParsePrivateKey(const std::string& bytes);
std::string CommonName(X509* cert);
std::string CertificateDigest(X509* cert, const EVP_MD* md); // raw
// A file holding a secret: a regular file of the user, mode 0600 or stricter.
bool CheckSecretFile(const std::string& path, std::string& error);

} // namespace tw::tools
