/*
 * Builds a throwaway certificate authority in a private folder, along with identities it issues, a
 * keychain folder that holds some of them in different file forms, and signed provisioning
 * profiles that list them. The constructor writes the CA certificate and key to disk first;
 * MakeIdentity reads them back for each identity, and MakeProfile passes them to the openssl
 * command to sign each profile's property list as CMS. Profile recipes point to identities held by
 * value in the fixture. Activate points TOMEWRIGHT_KEYCHAIN at the keychain folder, and the
 * destructor restores the earlier value only if Activate ran.
 */
#include "SigningFixture.h"

#include "TestSupport.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tw::test {

namespace {

// Used only by MakeProfile, and called by absolute path.
const char* const kOpenSSL = "/usr/bin/openssl";

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Every failure in this file throws instead of reporting through gtest, so a failure in the
// constructor aborts the construction of the fixture.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("signing fixture: " + what);
}

// A memory BIO's data is not NUL-terminated, so the length from BIO_get_mem_data bounds the copy.
std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, length);
}

// Written unencrypted: no cipher and no password.
std::string KeyPem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio.get());
}

std::string CertPem(X509* cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    return BioText(bio.get());
}

// The result is null when the text holds no certificate; MakeIdentity tests for that.
CertPtr ReadCert(const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), (int)pem.size()), BIO_free);
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
}

KeyPtr ReadKey(const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), (int)pem.size()), BIO_free);
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
}

// The issuer goes into the context so that extensions such as the authority key identifier can
// read it; a self-signed CA passes itself as both. X509_add_ext stores a copy, so the local
// extension is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        Fail(std::string("extension ") + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The length -1 lets OpenSSL measure the string, and location -1 appends, so entries appear in
// call order.
void AddName(X509_NAME* name, const char* field, const std::string& value)
{
    // Fails for a common name longer than X.509 allows (64 characters).
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0))
        Fail(std::string("the ") + field + " \"" + value + "\" cannot go into a certificate");
}

// Clearing the top bit of the first byte keeps the 64-bit serial positive, because DER integers
// are signed.
void SetRandomSerial(X509* cert)
{
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof bytes);
    bytes[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
}

// Two uppercase digits per byte, e.g. 0x0A becomes "0A".
std::string Hex(const unsigned char* data, unsigned int length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Only &, < and > are replaced; the result is placed in element text only.
std::string XMLEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// gmtime_r gives UTC, which matches the Z suffix; e.g. time 0 gives 1970-01-01T00:00:00Z.
std::string PlistDate(time_t when)
{
    char text[32];
    struct tm tm;
    gmtime_r(&when, &tm);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Sixteen random bytes printed as uppercase hex in 8-4-4-4-12 groups.
std::string RandomUUID()
{
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    char text[40];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
             b[14], b[15]);
    return text;
}

// The file is written first and then narrowed to owner-only access.
void WriteSecret(const std::string& path, const std::string& bytes)
{
    if (!WriteFile(path, bytes) || chmod(path.c_str(), 0600) != 0)
        Fail("cannot write " + path);
}

} // namespace

// An empty where makes a fresh temporary folder. If mkdir fails because the keychain folder
// exists, chmod sets its mode, and the constructor throws only when both calls fail.
SigningFixture::SigningFixture(const std::string& where)
    : folder(where.empty() ? MakeTempDir("signing") : where)
{
    mkdir(folder.c_str(), 0700);
    keychain = folder + "/Keychain";
    if (mkdir(keychain.c_str(), 0700) != 0 && chmod(keychain.c_str(), 0700) != 0)
        Fail("cannot create " + keychain);

    // The test CA issues the identities and signs the profiles, in the role
    // Apple's developer CA and profile signer play.
    KeyPtr key(EVP_RSA_gen(2048), EVP_PKEY_free);
    // Version value 2 means an X.509 v3 certificate, valid from two days before now until 3650
    // days after.
    CertPtr ca(X509_new(), X509_free);
    X509_set_version(ca.get(), 2);
    SetRandomSerial(ca.get());
    X509_gmtime_adj(X509_getm_notBefore(ca.get()), -2L * 86400);
    X509_gmtime_adj(X509_getm_notAfter(ca.get()), 3650L * 86400);
    X509_set_pubkey(ca.get(), key.get());
    X509_NAME* name = X509_get_subject_name(ca.get());
    AddName(name, "CN", "Tomewright Test Developer Relations CA");
    AddName(name, "O", "Tomewright Test");
    // Issuer equals subject: the CA is self-signed with its own key below.
    X509_set_issuer_name(ca.get(), name);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), key.get(), EVP_sha256()))
        Fail("cannot sign the test CA");
    issuerCert = folder + "/issuer.pem";
    issuerKey = folder + "/issuer.key";
    // Both files are read back later, by MakeIdentity and by the openssl signing in MakeProfile.
    WriteFile(issuerCert, CertPem(ca.get()));
    WriteSecret(issuerKey, KeyPem(key.get()));

    // recipe is reused, so the expired identity keeps the name change and gets the new validity,
    // which ended 30 days ago; other is built from a fresh IdentitySpec with the default validity.
    IdentitySpec recipe;
    recipe.name = "iPhone Distribution: Tomewright Test Team (TWTEAM0001)";
    distribution = MakeIdentity(recipe);
    recipe.name = "iPhone Developer: Tomewright Tester (TWTEAM0001)";
    development = MakeIdentity(recipe);
    recipe.name = "iPhone Distribution: Tomewright Expired (TWTEAM0001)";
    recipe.validFromDays = -400;
    recipe.validToDays = -30;
    expired = MakeIdentity(recipe);
    IdentitySpec otherSpec;
    otherSpec.name = "iPhone Distribution: Other Team (TWTEAM0002)";
    otherSpec.teamId = "TWTEAM0002";
    otherSpec.teamName = "Other Team";
    other = MakeIdentity(otherSpec);

    // Three identities go into the keychain in three different forms, numbered so their files sort
    // in this order; other is not added.
    AddToKeychain(distribution, KeychainForm::PemAndKey, "1-distribution");
    AddToKeychain(development, KeychainForm::P12, "2-development");
    AddToKeychain(expired, KeychainForm::CombinedPem, "3-expired");

    // profile is reused, so each later profile inherits earlier fields: the other-team and
    // second-certificate profiles keep betaReports true and devices false, and the
    // second-certificate profile lists other before distribution.
    ProfileSpec profile;
    profile.certificates = {&distribution};
    profile.name = "Tomewright Test Ad Hoc";
    profile.devices = true;
    adHoc = MakeProfile(profile, "AdHoc.mobileprovision");
    profile.name = "Tomewright Test App Store";
    profile.devices = false;
    profile.betaReports = true;
    appStore = MakeProfile(profile, "AppStore.mobileprovision");
    profile.name = "Tomewright Other Team";
    profile.certificates = {&other};
    profile.teamId = "TWTEAM0002";
    otherProfile = MakeProfile(profile, "Other.mobileprovision");
    profile.name = "Tomewright Second Certificate";
    profile.certificates = {&other, &distribution};
    profile.teamId = "TWTEAM0001";
    secondCertificate = MakeProfile(profile, "SecondCertificate.mobileprovision");
    // A fresh spec, so nothing from the profiles above carries over.
    ProfileSpec dev;
    dev.name = "Tomewright Test Development";
    dev.certificates = {&development};
    dev.devices = true;
    dev.getTaskAllow = true;
    developmentProfile = MakeProfile(dev, "Development.mobileprovision");
}

// Nothing is touched unless Activate ran; a variable that was absent before is removed rather than
// set to an empty value.
SigningFixture::~SigningFixture()
{
    if (!activated)
        return;
    if (hadKeychain)
        setenv("TOMEWRIGHT_KEYCHAIN", savedKeychain.c_str(), 1);
    else
        unsetenv("TOMEWRIGHT_KEYCHAIN");
}

// The earlier value is saved only on the first call, so a repeated Activate never saves the
// fixture's own folder as the value to restore.
void SigningFixture::Activate()
{
    if (!activated) {
        const char* old = getenv("TOMEWRIGHT_KEYCHAIN");
        hadKeychain = old != nullptr;
        savedKeychain = old ? old : "";
        activated = true;
    }
    setenv("TOMEWRIGHT_KEYCHAIN", keychain.c_str(), 1);
}

// The CA is read back from its files on every call. Validity is given in days relative to now,
// e.g. -400 and -30 give a certificate that ended 30 days ago.
SigningIdentity SigningFixture::MakeIdentity(const IdentitySpec& recipe)
{
    std::string caPem = ReadFile(issuerCert);
    CertPtr ca = ReadCert(caPem);
    KeyPtr caKey = ReadKey(ReadFile(issuerKey));
    if (!ca || !caKey)
        Fail("cannot read the test CA");

    KeyPtr key(EVP_RSA_gen(2048), EVP_PKEY_free);
    CertPtr cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    SetRandomSerial(cert.get());
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(recipe.validFromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(recipe.validToDays) * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    AddName(name, "UID", recipe.teamId);
    AddName(name, "CN", recipe.name);
    // The team id goes into both UID and OU.
    AddName(name, "OU", recipe.teamId);
    AddName(name, "O", recipe.teamName);
    AddName(name, "C", "US");
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    AddExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    // Without codeSigning, the extended key usage is a non-critical clientAuth instead.
    if (recipe.codeSigning)
        AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "critical,codeSigning");
    else
        AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "clientAuth");
    AddExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    // keyid takes the issuer's subject key identifier from the CA certificate passed in the
    // context.
    AddExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!X509_sign(cert.get(), caKey.get(), EVP_sha256()))
        Fail("cannot sign " + recipe.name);

    SigningIdentity identity;
    identity.name = recipe.name;
    identity.teamId = recipe.teamId;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-1 over the DER certificate, as 40 uppercase hex digits.
    X509_digest(cert.get(), EVP_sha1(), digest, &length);
    identity.sha1 = Hex(digest, length);
    identity.certPem = CertPem(cert.get());
    // body is the base64 between the PEM armour lines, with its line breaks; base64 is the same
    // text with the breaks removed, which is the form ProfilePlist embeds.
    const std::string begin = "-----BEGIN CERTIFICATE-----\n";
    size_t end = identity.certPem.find("-----END");
    identity.body = identity.certPem.substr(begin.size(), end - begin.size());
    for (char c : identity.body)
        if (c != '\n')
            identity.base64 += c;
    struct tm notAfter;
    // ASN1_TIME_to_tm fills UTC fields, so timegm converts them back without a local offset.
    ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &notAfter);
    identity.notAfter = timegm(&notAfter);

    // serial gives each identity its own numbered file pair.
    std::string stem = folder + "/identity-" + std::to_string(serial++);
    identity.certFile = stem + ".crt";
    identity.keyFile = stem + ".key";
    WriteFile(identity.certFile, identity.certPem);
    WriteSecret(identity.keyFile, KeyPem(key.get()));
    return identity;
}

void SigningFixture::AddToKeychain(const SigningIdentity& identity, KeychainForm form,
                                   const std::string& fileStem)
{
    std::string stem = keychain + "/" + fileStem;
    std::string keyPem = ReadFile(identity.keyFile);
    // PemAndKey writes two files, CombinedPem puts the certificate and the key in one owner-only
    // file, CertOnly writes no key, and P12 writes a DER PKCS#12 file.
    switch (form) {
    case KeychainForm::PemAndKey:
        WriteFile(stem + ".pem", identity.certPem);
        WriteSecret(stem + ".key", keyPem);
        break;
    case KeychainForm::CombinedPem:
        WriteSecret(stem + ".pem", identity.certPem + keyPem);
        break;
    case KeychainForm::CertOnly:
        WriteFile(stem + ".pem", identity.certPem);
        break;
    case KeychainForm::P12: {
        CertPtr cert = ReadCert(identity.certPem);
        KeyPtr key = ReadKey(keyPem);
        // Empty password, the identity name as the friendly name, and zeros for the default
        // algorithms, iteration counts and key type.
        PKCS12* p12 = PKCS12_create("", identity.name.c_str(), key.get(), cert.get(), nullptr,
                                    0, 0, 0, 0, 0);
        if (!p12)
            Fail("cannot make the PKCS#12 of " + identity.name);
        unsigned char* der = nullptr;
        // i2d_PKCS12 allocates der; it is freed only after its bytes have been copied into the
        // file.
        int length = i2d_PKCS12(p12, &der);
        PKCS12_free(p12);
        WriteSecret(stem + ".p12", std::string(reinterpret_cast<char*>(der), length));
        OPENSSL_free(der);
        break;
    }
    }
}

std::string SigningFixture::ProfilePlist(const ProfileSpec& recipe) const
{
    time_t now = time(nullptr);
    std::string appId = recipe.teamId + "." + recipe.bundleId;
    std::string p =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>AppIDName</key>\n"
        "\t<string>" + XMLEscape(recipe.appIdName.empty() ? recipe.bundleId : recipe.appIdName) + "</string>\n"
        "\t<key>ApplicationIdentifierPrefix</key>\n"
        "\t<array>\n\t<string>" + recipe.teamId + "</string>\n\t</array>\n"
        "\t<key>CreationDate</key>\n"
        "\t<date>" + PlistDate(now - 86400) + "</date>\n"
        "\t<key>Platform</key>\n"
        "\t<array>\n\t\t<string>iOS</string>\n\t</array>\n"
        "\t<key>DeveloperCertificates</key>\n"
        "\t<array>\n";
    for (const SigningIdentity* identity : recipe.certificates)
        p += "\t\t<data>" + identity->base64 + "</data>\n";
    p += "\t</array>\n"
         "\t<key>Entitlements</key>\n"
         "\t<dict>\n"
         "\t\t<key>application-identifier</key>\n"
         "\t\t<string>" + XMLEscape(appId) + "</string>\n";
    if (recipe.betaReports)
        p += "\t\t<key>beta-reports-active</key>\n\t\t<true/>\n";
    p += "\t\t<key>com.apple.developer.team-identifier</key>\n"
         "\t\t<string>" + recipe.teamId + "</string>\n"
         "\t\t<key>get-task-allow</key>\n"
         "\t\t" + std::string(recipe.getTaskAllow ? "<true/>" : "<false/>") + "\n"
         "\t\t<key>keychain-access-groups</key>\n"
         "\t\t<array>\n\t\t\t<string>" + recipe.teamId + ".*</string>\n\t\t</array>\n"
         "\t</dict>\n"
         "\t<key>ExpirationDate</key>\n"
         "\t<date>" + PlistDate(now + 365L * 86400) + "</date>\n"
         "\t<key>Name</key>\n"
         "\t<string>" + XMLEscape(recipe.name) + "</string>\n";
    // A fixed two-entry device list, present only when devices is set.
    if (recipe.devices)
        p += "\t<key>ProvisionedDevices</key>\n"
             "\t<array>\n"
             "\t\t<string>00008030-001A2B3C4D5E6F70</string>\n"
             "\t\t<string>6f1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c</string>\n"
             "\t</array>\n";
    // extra is inserted raw and unescaped, between the device list and TeamIdentifier; TeamName is
    // the same for every teamId.
    p += recipe.extra;
    p += "\t<key>TeamIdentifier</key>\n"
         "\t<array>\n\t\t<string>" + recipe.teamId + "</string>\n\t</array>\n"
         "\t<key>TeamName</key>\n"
         "\t<string>Tomewright Test Team</string>\n"
         "\t<key>TimeToLive</key>\n"
         "\t<integer>365</integer>\n"
         "\t<key>UUID</key>\n"
         "\t<string>" + RandomUUID() + "</string>\n"
         "\t<key>Version</key>\n"
         "\t<integer>1</integer>\n"
         "</dict>\n"
         "</plist>";
    return p;
}

// The plain plist file stays next to the signed profile. -nodetach embeds the plist and -binary
// keeps its bytes unchanged; the output is DER, signed with the CA certificate and key, and a
// nonzero status throws with openssl's output.
std::string SigningFixture::MakeProfile(const ProfileSpec& recipe, const std::string& fileName)
{
    std::string plist = folder + "/" + fileName + ".plist";
    std::string path = folder + "/" + fileName;
    WriteFile(plist, ProfilePlist(recipe));
    // No -stream: the property list must stay one contiguous run of bytes
    // inside the container, so that its text can be searched.
    std::string output;
    int status = RunProcess({kOpenSSL, "cms", "-sign", "-nodetach", "-binary", "-md", "sha256",
                             "-outform", "DER", "-in", plist, "-signer", issuerCert, "-inkey",
                             issuerKey, "-out", path},
                            &output, 60);
    if (status != 0)
        Fail("openssl cms -sign failed: " + output);
    return path;
}

} // namespace tw::test
