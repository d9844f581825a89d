// An app's build settings for both platforms, the settings every new app
// starts from, the single Android keystore, and the store of imported iOS
// provisioning profiles.
#pragma once

#include <wx/string.h>

#include <functional>

#include "IOSTools.h" // ProvisioningTarget

class wxXmlNode;

// The Android identity of an app.  Only bundleID and versionCode are stored;
// the version numbers come from the iOS version on load and at each export.
struct AndroidManifestInfo
{
    wxString bundleID;      // package name
    int majorVersion = 0;
    wxString versionString; // the version text after the major number
    wxString keystoreAlias; // not stored
    wxString appName;       // copied from the app at each export
    int versionCode = 0;
};

// The iOS identity and signing choices of an app.
struct IOSAppInfo
{
    wxString bundleID;      // the App ID as typed, team prefix included
    int bundleVersion = 0;  // major version number
    wxString versionString; // the rest, such as "0.1"
    wxString appCategory;   // one of TWAppConfig's category names
    bool enableTestOutput = false;
    bool enableAppStoreOutput = false;
    wxString testProvision; // base name of an ad hoc profile in the store
    wxString testCA;        // identity name as the keychain lists it
    wxString releaseProvision;
    wxString releaseCA;
    wxString bundleDisplayName;
    wxString bundleName; // not stored
    wxString testCASha1; // 40 hexadecimal digits
    wxString releaseCASha1;
};

class TWAppConfig
{
public:
    AndroidManifestInfo androidInfo;
    IOSAppInfo iosInfo;
    wxString outputPath; // receives the finished packages
    bool enableIOSExport = false;
    bool enableAndroidExport = false;

    // The Config element: Save appends one to parent, Load reads one (absent
    // attributes give the defaults).  Both always succeed.
    bool Save(wxXmlNode* parent) const;
    bool Load(wxXmlNode* node);
    // A whole settings document (root AppConfig, first child Config), saved
    // atomically.  Load is false when the file does not parse or its root's
    // first child is not a Config element.
    bool Save(const wxString& path) const;
    bool Load(const wxString& path);

    // The app's version as one text, "%d.%s" of the iOS major number and
    // version text ("1.0.1").
    wxString GetVersionText() const;

    // --- App Store categories
    static int GetAppCategoryCount();
    // NullAppCategory (empty) for an index outside the table.
    static const wxString& GetAppCategoryItem(int index);
    // Exact, case-sensitive; -1 when absent.
    static int FindAppCategoryItem(const wxString& name);
    static const wxString NullAppCategory;

    // --- Defaults
    static wxString GetDefaultOutputPath(); // the user's Documents folder
    // The settings every new app starts from (DefaultAppConfig.xml, else
    // the built-in defaults).  Never null; the caller deletes it.
    static TWAppConfig* LoadDefault();
    // Stores config as those settings; a failed write is only logged.
    static void SaveDefault(TWAppConfig* config);

    // --- The single Android keystore
    // "<document folder>/android/Tomewright.keystore"; makes the folder
    // (mode 0700).
    static wxString GetDefaultKeystoreFile();
    // A keystore or its folder that others may read (as earlier versions
    // made them) is made the user's alone (0600, 0700); each change logged.
    static void ProtectKeystore();
    static wxString GetDefaultKeystoreAlias(); // "Tomewright"
    // The password of the keystore and of its key: the secret setting
    // "keystorePassword", whose default opens keystores made by earlier
    // versions; a value the user sets is kept in the credential store, never
    // in a file.  Never log it.
    static wxString GetDefaultKeystorePass();
    // Sets that setting; an empty password returns to the default.  False
    // when the value could not be kept, or when keytool could not use it
    // (TWIsKeystorePassword; *why, when given, then says why, and the
    // setting stays as it was).
    static bool SetDefaultKeystorePass(const wxString& password, wxString* why = nullptr);

    // --- Provisioning-profile store
    // Profiles are "<name>.mobileprovision" files in the folder of their
    // target; a profile is known everywhere else by its base name.  Where an
    // operation takes one list only, every target but PROVISION_ADHOC means
    // the App Store list.
    static bool AddProvisionFile(ProvisioningTarget target, const wxString& path);
    static void LoadProvision(ProvisioningTarget target);
    // Reads a list from its folder when it is empty.
    static int GetProvisionCount(ProvisioningTarget target);
    // Empty when out of range; reads no list (count first).
    static wxString GetProvisionName(ProvisioningTarget target, int index);
    // Folder + "/" + name, name unchanged (callers append the extension).
    // For PROVISION_ALL: the folder of the list holding name (ad hoc first),
    // empty when neither does.
    static wxString GetProvisionPath(ProvisioningTarget target, wxString name);
    static void DeleteProvisionFile(ProvisioningTarget target, const wxString& name);
    // Index in the target's list when listed and its file exists, else -1.
    static int FindProvisionFile(ProvisioningTarget target, const wxString& name);
    // Removes the whole profile folder; the in-memory lists stay.
    static void ClearProvision();
    static wxString GetAdHocProvisionPath();
    static wxString GetAppStoreProvisionPath();
    // Moves profiles of the old flat layout into the two folders; runs once.
    static void UpgradeProvision();
    // Forgets both in-memory lists, so that the next count reads the
    // folders again (tests, and after ClearProvision).
    static void ForgetProvisionLists();

    // --- Seams to the iOS signing code, which tests may answer themselves.
    // The SHA-1 of the keychain identity called name; false when the
    // keychain holds none.  By default the keychain's identity list.
    using IdentitySha1Lookup = std::function<bool(const wxString& name, wxString& sha1)>;
    static void SetIdentitySha1Lookup(IdentitySha1Lookup lookup); // empty: default
    // The target of the profile file at path.  By default the profile
    // inspection of the iOS signing code.
    using ProvisionTargetReader =
        std::function<bool(const wxString& profile, ProvisioningTarget& target)>;
    static void SetProvisionTargetReader(ProvisionTargetReader reader); // empty: default
};
