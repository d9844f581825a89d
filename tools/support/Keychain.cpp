/*
 * Reads a folder of certificate and private-key files into a list of certificates, some carrying
 * their private key, and picks a code-signing identity from that list. Load checks the folder,
 * lists its names in sorted order and hands each one to ReadFile. ReadFile parses PKCS#12, PEM or
 * DER by extension, checks the permissions of any file holding a key, looks for a companion .key
 * file, and gives the key to the certificate whose public key it matches. Add keeps one entry per
 * SHA-1 fingerprint. FindSigningIdentity searches Identities by fingerprint or by common name,
 * using SigningProblem to decide which ones are usable, while problems with single files only
 * collect in warnings.
 */
#include "Keychain.h"

#include "ToolSupport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tw::tools {

std::shared_ptr<X509> OwnX509(X509* cert)
{
    return std::shared_ptr<X509>(cert, X509_free);
}

std::shared_ptr<EVP_PKEY> OwnKey(EVP_PKEY* key)
{
    // A null key gives an empty pointer, not an owner of null, so callers can test the result to
    // learn whether a key was read.
    return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

namespace {

std::unique_ptr<BIO, decltype(&BIO_free)> MemoryBio(const std::string& bytes)
{
    // The BIO reads straight from the string's buffer, so the string must outlive the returned
    // BIO; every caller here keeps it in scope.
    return {BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), BIO_free};
}

std::string Extension(const std::string& name)
{
    // Gives the lower-cased text after the last dot, so "Dev.P12" gives "p12" and a name with no
    // dot gives "".
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string Stem(const std::string& path)
{
    // A dot before the last slash belongs to a folder: "/a.b/cert" stays whole, while
    // "/a/cert.pem" gives "/a/cert".
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

bool IsHexSha1(const std::string& text)
{
    // Accepts exactly 40 hex characters of either case, which is 20 digest bytes at two characters
    // each.
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

std::vector<std::shared_ptr<X509>> ParseCertificates(const std::string& bytes)
{
    std::vector<std::shared_ptr<X509>> result;
    // Any "-----BEGIN" marker means PEM text, and certificate blocks are read in order until the
    // reader fails; otherwise the bytes are tried as one DER certificate.
    if (bytes.find("-----BEGIN") != std::string::npos) {
        auto bio = MemoryBio(bytes);
        while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
            result.push_back(OwnX509(cert));
    } else {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size())))
            result.push_back(OwnX509(cert));
    }
    // A failed DER parse queues errors too, and clearing here keeps them out of a later
    // OpenSSLErrors text about an unrelated failure.
    ERR_clear_error(); // the PEM reader ends with an "no start line" error
    return result;
}

std::shared_ptr<EVP_PKEY> ParsePrivateKey(const std::string& bytes)
{
    // Every PEM key header ends with this marker, encrypted ones included; without it no parse is
    // tried and null is returned.
    if (bytes.find("PRIVATE KEY-----") == std::string::npos)
        return nullptr;
    auto bio = MemoryBio(bytes);
    // An empty passphrase: an encrypted key is not read (and never prompts).
    static char empty[] = "";
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty);
    // A failed key read leaves no queued errors, so the caller learns of the failure only through
    // the null result.
    ERR_clear_error();
    return OwnKey(key);
}

std::string CommonName(X509* cert)
{
    X509_NAME* subject = X509_get_subject_name(cert);
    // Takes the first CN entry of the subject and converts it to UTF-8 whatever its ASN.1 string
    // type; a missing CN or a failed conversion gives "".
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return "";
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return "";
    std::string name(reinterpret_cast<char*>(utf8), length);
    // The UTF-8 buffer is allocated by OpenSSL and freed once it has been copied into name.
    OPENSSL_free(utf8);
    return name;
}

std::string CertificateDigest(X509* cert, const EVP_MD* md)
{
    // EVP_MAX_MD_SIZE bounds every digest, so the buffer fits SHA-1 (20 bytes) and SHA-256 (32
    // bytes); the result is raw bytes that callers hex-encode.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(cert, md, digest, &length))
        return "";
    return std::string(reinterpret_cast<char*>(digest), length);
}

bool CheckSecretFile(const std::string& path, std::string& error)
{
    struct stat st;
    // lstat checks a symbolic link itself, so the link fails S_ISREG and is refused instead of
    // being followed.
    if (lstat(path.c_str(), &st) != 0) {
        error = path + ": cannot be read";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": a file holding a private key must be a regular file";
        return false;
    }
    // 077 masks the group and other bits: 0600 and 0400 pass, while 0640 fails because 0640 & 077
    // is 040; the owner must also be the effective user.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        error = path + ": a file holding a private key must be yours with mode 0600 (chmod 600 it)";
        return false;
    }
    return true;
}

bool KeychainCertificate::KeyMatches() const
{
    // EVP_PKEY_eq returns 1 only for equal keys, so a different key type or an error (0 or
    // negative) counts as no match.
    return key && EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()) == 1;
}

bool KeychainCertificate::CanSignCode() const
{
    // Without the extension the certificate is not meant for code signing.
    uint32_t usage = X509_get_extended_key_usage(cert.get());
    // X509_get_extended_key_usage reports every usage bit when the extension is absent, which is
    // why the EXFLAG_XKUSAGE test is needed as well.
    return (X509_get_extension_flags(cert.get()) & EXFLAG_XKUSAGE) && (usage & XKU_CODE_SIGN);
}

std::string KeychainCertificate::TimeProblem(time_t now) const
{
    // A positive comparison means notBefore lies after now; a negative one for notAfter means that
    // date has passed.
    if (X509_cmp_time(X509_get0_notBefore(cert.get()), &now) > 0)
        return "CSSMERR_TP_CERT_NOT_VALID_YET";
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &now) < 0)
        return "CSSMERR_TP_CERT_EXPIRED";
    return "";
}

std::string KeychainCertificate::SigningProblem(time_t now) const
{
    // The checks run in a fixed order and the first failure is returned, so an expired certificate
    // with a mismatched key reports the mismatch.
    if (!key)
        return "no private key for this certificate";
    if (!KeyMatches())
        return "the private key does not belong to the certificate";
    if (!CanSignCode())
        return "the certificate is not meant for code signing";
    std::string time = TimeProblem(now);
    if (time == "CSSMERR_TP_CERT_EXPIRED")
        return "the certificate has expired";
    if (!time.empty())
        return "the certificate is not valid yet";
    return "";
}

std::string KeychainCertificate::TeamIdentifier() const
{
    X509_NAME* subject = X509_get_subject_name(cert.get());
    // Takes the first OU entry's bytes as stored, with no UTF-8 conversion, unlike CommonName; a
    // missing OU gives "".
    int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (index < 0)
        return "";
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       ASN1_STRING_length(value));
}

std::string KeychainCertificate::Der() const
{
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates a buffer of the encoded length and returns it through der;
    // that buffer is freed after the copy.
    int length = i2d_X509(cert.get(), &der);
    if (length <= 0)
        return "";
    std::string bytes(reinterpret_cast<char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

std::string KeychainCertificate::Pem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    char* data = nullptr;
    // data points into the BIO's own buffer, so the string copy must be made before the BIO is
    // freed on return.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, length);
}

std::string Keychain::DefaultPath()
{
    if (const char* path = getenv("TOMEWRIGHT_KEYCHAIN"); path && *path)
        return path;
    // XDG_DATA_HOME counts only when it is an absolute path; otherwise the folder goes under HOME.
    if (const char* data = getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::string(data) + "/Tomewright/Keychain";
    const char* home = getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Tomewright/Keychain";
}

bool Keychain::CheckFolder(const std::string& folder, std::string& error)
{
    struct stat st;
    // A folder that cannot be stat'ed, usually because it is missing, passes; Load then lists
    // nothing and ends with an empty keychain.
    if (stat(folder.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode)) {
        error = "keychain " + folder + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        error = "keychain folder " + folder +
                " must be yours and closed to everyone else (chmod 700 it)";
        return false;
    }
    return true;
}

bool Keychain::Load(const std::string& path, std::string& error)
{
    // All state is reset before the check, so a refused or repeated load never mixes its results
    // with an earlier one.
    folder = path;
    certificates.clear();
    warnings.clear();
    if (!CheckFolder(folder, error))
        return false;
    std::vector<std::string> names;
    if (!ListFolder(folder, names))
        return true; // no folder yet: an empty keychain
    // Names arrive sorted, so files are read in name order, and that order decides which duplicate
    // survives in Add and the order of Identities.
    for (const std::string& name : names)
        ReadFile(JoinPath(folder, name));
    return true;
}

void Keychain::ReadFile(const std::string& path)
{
    std::string ext = Extension(path);
    if (ext != "p12" && ext != "pfx" && ext != "pem" && ext != "crt" && ext != "cer")
        return; // .key files are read with their certificate; others are not ours
    struct stat st;
    // lstat again, so a symbolic link gets a warning and is skipped.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        warnings.push_back(path + ": not a regular file, ignored");
        return;
    }
    std::string bytes;
    if (!tw::tools::ReadFile(path, bytes)) {
        warnings.push_back(path + ": cannot be read");
        return;
    }

    std::vector<std::shared_ptr<X509>> certs;
    std::shared_ptr<EVP_PKEY> key;
    std::string error;
    if (ext == "p12" || ext == "pfx") {
        // A bundle holds a key, so the whole file must pass the secret-file check before its bytes
        // are parsed.
        if (!CheckSecretFile(path, error)) {
            warnings.push_back(error + ", ignored");
            return;
        }
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
        EVP_PKEY* pkey = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* chain = nullptr;
        // An empty password is tried first and no password second; the second parse runs only when
        // the first fails.
        bool parsed = p12 && (PKCS12_parse(p12, "", &pkey, &cert, &chain) ||
                              PKCS12_parse(p12, nullptr, &pkey, &cert, &chain));
        // The bundle is freed at once; the key, certificate and chain it produced are separate
        // objects owned here.
        PKCS12_free(p12);
        if (!parsed || !cert) {
            warnings.push_back(path + ": not a PKCS#12 file without password (" + OpenSSLErrors() + ")");
            // Any output that may have been set is freed; these free functions accept null.
            EVP_PKEY_free(pkey);
            X509_free(cert);
            sk_X509_pop_free(chain, X509_free);
            return;
        }
        key = OwnKey(pkey);
        certs.push_back(OwnX509(cert));
        for (int i = 0; chain && i < sk_X509_num(chain); ++i)
            certs.push_back(OwnX509(X509_dup(sk_X509_value(chain, i))));
        sk_X509_pop_free(chain, X509_free);
    } else {
        if (bytes.find("PRIVATE KEY-----") != std::string::npos) {
            // If a PEM file holding a key fails the check, nothing from it is read, not even its
            // certificates.
            if (!CheckSecretFile(path, error)) {
                warnings.push_back(error + ", ignored");
                return;
            }
            key = ParsePrivateKey(bytes);
            // An unreadable key only adds a warning, and the file's certificates are still listed
            // without a key.
            if (!key)
                warnings.push_back(path + ": its private key cannot be read (it must not be encrypted)");
        }
        certs = ParseCertificates(bytes);
        // A file holding only a key ends here, because its key has no certificate to belong to.
        if (certs.empty()) {
            warnings.push_back(path + ": holds no certificate");
            return;
        }
        // For "/k/dev.pem" the companion is "/k/dev.key"; it is consulted only when the file
        // itself gave no key, and its permissions are checked before it is read.
        std::string keyFile = Stem(path) + ".key";
        if (!key && access(keyFile.c_str(), F_OK) == 0) {
            std::string keyBytes;
            if (!CheckSecretFile(keyFile, error))
                warnings.push_back(error + ", ignored");
            else if (!tw::tools::ReadFile(keyFile, keyBytes) || !(key = ParsePrivateKey(keyBytes)))
                warnings.push_back(keyFile + ": its private key cannot be read (it must not be encrypted)");
        }
    }

    // The key belongs to the certificate it matches; the others in the file
    // are plain certificates.  A key that matches none stays with the first
    // certificate, so that the mismatch is seen and reported.
    size_t owner = 0;
    // For a file holding [intermediate, leaf] with the leaf's key, owner becomes 1; with no key
    // the loop does not run and owner stays 0.
    for (size_t i = 0; key && i < certs.size(); ++i) {
        if (EVP_PKEY_eq(X509_get0_pubkey(certs[i].get()), key.get()) == 1) {
            owner = i;
            break;
        }
    }
    for (size_t i = 0; i < certs.size(); ++i) {
        KeychainCertificate item;
        item.cert = certs[i];
        item.key = (key && i == owner) ? key : nullptr;
        item.file = path;
        item.name = CommonName(certs[i].get());
        // Fingerprints are taken over the DER form in upper-case hex, the form FindSigningIdentity
        // compares against.
        item.sha1 = HexUpper(CertificateDigest(certs[i].get(), EVP_sha1()));
        item.sha256 = HexUpper(CertificateDigest(certs[i].get(), EVP_sha256()));
        Add(std::move(item));
    }
}

void Keychain::Add(KeychainCertificate&& item)
{
    // One certificate is listed once; a copy with its key wins.
    for (KeychainCertificate& known : certificates) {
        if (known.sha1 == item.sha1) {
            // The replacement also takes the new file path, but the entry keeps the list position
            // of the first copy.
            if (!known.key && item.key)
                known = std::move(item);
            return;
        }
    }
    certificates.push_back(std::move(item));
}

// The pointers point into certificates and stay valid only until the next Load or Add changes that
// vector.
std::vector<const KeychainCertificate*> Keychain::Identities() const
{
    std::vector<const KeychainCertificate*> result;
    for (const KeychainCertificate& item : certificates)
        if (item.IsIdentity())
            result.push_back(&item);
    return result;
}

const KeychainCertificate* Keychain::FindSigningIdentity(const std::string& wanted, time_t now,
                                                         std::string& error) const
{
    // A 40-hex-digit argument is treated only as a fingerprint, never as a name, even if a common
    // name equals it.
    if (IsHexSha1(wanted)) {
        // Stored fingerprints are upper-case, so a lower-case argument is raised before comparing.
        std::string sha1 = Upper(wanted);
        for (const KeychainCertificate* item : Identities()) {
            if (item->sha1 != sha1)
                continue;
            // Add keeps one entry per SHA-1, so at most one identity matches; its problem is
            // reported instead of being skipped.
            std::string problem = item->SigningProblem(now);
            if (!problem.empty()) {
                error = wanted + ": this identity cannot be used for signing code (" + problem + ")";
                return nullptr;
            }
            return item;
        }
        error = wanted + ": no identity found";
        return nullptr;
    }

    std::vector<const KeychainCertificate*> exact, partial;
    for (const KeychainCertificate* item : Identities()) {
        // Identities that cannot sign now are skipped silently, so an expired copy does not make a
        // name ambiguous.
        if (!item->SigningProblem(now).empty())
            continue;
        if (item->name == wanted)
            exact.push_back(item);
        else if (!wanted.empty() && item->name.find(wanted) != std::string::npos)
            partial.push_back(item);
    }
    // Exact matches win, so "Dev" returns the identity named "Dev" even when "Dev 2" also contains
    // it.
    const std::vector<const KeychainCertificate*>& found = exact.empty() ? partial : exact;
    if (found.empty()) {
        error = wanted + ": no identity found";
        return nullptr;
    }
    if (found.size() > 1) {
        // Only the first two matches are named in the message, in keychain order.
        error = wanted + ": ambiguous (matches \"" + found[0]->name + "\" and \"" + found[1]->name +
                "\" in " + folder + ")";
        return nullptr;
    }
    return found.front();
}

} // namespace tw::tools
