// Signing identities and provisioning profiles made at test time (never
// stored: certificates expire).  One fixture builds, below its folder:
//   - a keychain folder (0700) for our stand-in `security` and `codesign`,
//     holding a distribution identity "iPhone Distribution: ...", a
//     development identity "iPhone Developer: ..." and an expired
//     distribution identity, each in a different file form;
//   - an identity of another team that is not in the keychain;
//   - ad hoc, App Store and development profiles signed the way Apple's
//     are (CMS, content embedded, `openssl cms -sign -nodetach -binary`),
//     some holding the keychain identity's certificate, some another's.
//
//   tw::test::SigningFixture signing;   // builds it all (about a second)
//   signing.Activate();                 // TOMEWRIGHT_KEYCHAIN -> its keychain
//   IOS_Codesign(bundle, signing.Distribution().sha1);
//   IOS_CheckProvisioningCertificate(signing.AdHocProfile(), signing.Distribution().body);
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tw::test {

struct SigningIdentity
{
    std::string name;     // the certificate's common name
    std::string teamId;   // its organisational unit, as in Apple's certificates
    std::string sha1;     // of the DER certificate, upper-case hex, as security prints it
    std::string certPem;  // the whole PEM certificate
    std::string body;     // the base64 body between the PEM lines, 64 columns, LF-ended
    std::string base64;   // the same body on one line (as a profile's <data> holds it)
    std::string certFile; // PEM certificate, outside the keychain
    std::string keyFile;  // PEM private key (0600), outside the keychain
    time_t notAfter = 0;
};

// How an identity is stored in the keychain folder.
enum class KeychainForm
{
    PemAndKey,   // NAME.pem (certificate) + NAME.key (key, 0600)
    CombinedPem, // NAME.pem holding certificate and key (0600)
    P12,         // NAME.p12 without password (0600)
    CertOnly,    // NAME.pem, the certificate alone (no identity)
};

struct IdentitySpec
{
    std::string name;              // common name
    std::string teamId = "TWTEAM0001";
    std::string teamName = "Tomewright Test Team";
    int validFromDays = -1;        // notBefore, days from now
    int validToDays = 365;         // notAfter, days from now (negative: expired)
    bool codeSigning = true;       // extended key usage "code signing"
};

struct ProfileSpec
{
    std::string name = "Tomewright Test Profile";
    std::string bundleId = "com.tomewright.test";
    // The AppIDName string; empty means the bundle id itself, so that the
    // bundle id stands as the whole text of one <string> element.
    std::string appIdName;
    std::string teamId = "TWTEAM0001";
    bool devices = false;      // a ProvisionedDevices list (ad hoc, development)
    bool getTaskAllow = false; // development
    bool betaReports = false;  // beta-reports-active (App Store)
    // DeveloperCertificates, in order (the first counts for the checks).
    std::vector<const SigningIdentity*> certificates;
    // Extra raw text put into the profile's top dictionary.
    std::string extra;
};

class SigningFixture
{
public:
    // Builds everything below folder (a fresh MakeTempDir when empty).
    explicit SigningFixture(const std::string& folder = "");
    // Restores TOMEWRIGHT_KEYCHAIN when Activate changed it.
    ~SigningFixture();
    SigningFixture(const SigningFixture&) = delete;
    SigningFixture& operator=(const SigningFixture&) = delete;

    // Points the stand-in tools (and so Certificate and IOS_Codesign) at
    // this fixture's keychain through TOMEWRIGHT_KEYCHAIN.
    void Activate();
    const std::string& Folder() const { return folder; }
    const std::string& KeychainFolder() const { return keychain; }
    // The test CA that issued every identity and signed every profile (PEM):
    // the trust anchor for `openssl cms -verify -CAfile`.
    const std::string& IssuerFile() const { return issuerCert; }

    // In the keychain: "iPhone Distribution: Tomewright Test Team (TWTEAM0001)"
    // (PemAndKey), "iPhone Developer: Tomewright Tester (TWTEAM0001)" (P12)
    // and the expired "iPhone Distribution: Tomewright Expired (TWTEAM0001)"
    // (CombinedPem).
    const SigningIdentity& Distribution() const { return distribution; }
    const SigningIdentity& Development() const { return development; }
    const SigningIdentity& Expired() const { return expired; }
    // Not in the keychain: "iPhone Distribution: Other Team (TWTEAM0002)".
    const SigningIdentity& Other() const { return other; }

    // Profiles for bundle id "com.tomewright.test", team TWTEAM0001:
    const std::string& AdHocProfile() const { return adHoc; }       // devices, Distribution()
    const std::string& AppStoreProfile() const { return appStore; } // no devices, Distribution()
    const std::string& DevelopmentProfile() const { return developmentProfile; } // devices, Development()
    const std::string& OtherProfile() const { return otherProfile; } // App Store, Other() only
    // App Store, Other() first and Distribution() second.
    const std::string& SecondCertificateProfile() const { return secondCertificate; }

    // A new identity (certificate issued by the fixture's test CA) with its
    // files below the fixture folder; not in the keychain.
    SigningIdentity MakeIdentity(const IdentitySpec& recipe);
    // Puts an identity into the keychain folder as fileStem + extension.
    // Files are read in name order, which is the order security lists them.
    void AddToKeychain(const SigningIdentity& identity, KeychainForm form, const std::string& fileStem);
    // Writes a profile (CMS-signed by the fixture's profile signer) into the
    // fixture folder and returns its path.
    std::string MakeProfile(const ProfileSpec& recipe, const std::string& fileName);
    // The XML property list a profile of recipe holds (for tests of the text).
    std::string ProfilePlist(const ProfileSpec& recipe) const;

private:
    std::string folder;
    std::string keychain;
    std::string issuerCert, issuerKey; // the test CA, also the profile signer
    SigningIdentity distribution, development, expired, other;
    std::string adHoc, appStore, developmentProfile, otherProfile, secondCertificate;
    bool activated = false;
    bool hadKeychain = false;
    std::string savedKeychain;
    int serial = 1;
};

} // namespace tw::test
