// Passwords the program keeps for the user: never in its own files, but in
// the platform's credential store.  An entry is keyed by a kind of entry
// and either an address and a user name, or the id of an item of a list
// the program keeps (a host of the FTP host list), so that two items with
// the same address and user name keep a password each.  On Linux that is
// the Secret Service (libsecret); unit tests install the in-memory store
// instead.
//
// The keyring is the user's, shared by every data folder and every version
// of the program: each entry written says which data folder it belongs to
// (attribute "folder": an id the data folder keeps in its file keyring-id,
// so that it moves with the folder), and every lookup, clear and search
// reaches that data folder's entries only.  Entries without the attribute
// are an older version's, which any data folder may read: before a data
// folder's id is written, each is copied into it, and none is ever changed
// or removed.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // kind names the use ("ftp", "setting", ...); address and user name
    // pick the entry.  Each returns false when the store cannot be reached
    // or (for Lookup) holds no such entry.
    bool Store(const wxString& kind, const wxString& address, const wxString& user,
               const wxString& password);
    bool Lookup(const wxString& kind, const wxString& address, const wxString& user,
                wxString& password);
    bool Clear(const wxString& kind, const wxString& address, const wxString& user);
    // The address and user name of every address-keyed entry of kind, in
    // no particular order; false when the store cannot be searched.
    using AddressAndUser = std::pair<wxString, wxString>;
    bool ListAddressEntries(const wxString& kind, std::vector<AddressAndUser>& entries);

    // The entry of one item of a list: kind and the item's id pick it, and
    // no address- and user-keyed entry is ever taken for it.  description
    // names the entry where the user sees it (the keyring's label).
    bool StoreItem(const wxString& kind, long id, const wxString& description,
                   const wxString& password);
    bool LookupItem(const wxString& kind, long id, wxString& password);
    bool ClearItem(const wxString& kind, long id);

    // The process-wide store: the platform's, unless a test installed
    // another one.
    static CredentialStore* Get();
    // Replaces the process-wide store (tests); the previous one is deleted.
    static void Install(std::unique_ptr<CredentialStore> store);
    // A store that keeps entries in memory only, for tests and as the
    // fall-back when no platform store can be reached.  While *refuseStores
    // (when given) is true, it stores nothing and says so, as a keyring that
    // cannot be written does; lookups, clears and searches still answer.
    static std::unique_ptr<CredentialStore>
    CreateMemoryStore(std::shared_ptr<std::atomic<bool>> refuseStores = nullptr);
    static std::unique_ptr<CredentialStore> CreatePlatformStore();

    // Whether what was stored lasts beyond this session: false once the
    // platform's store could not be reached and passwords are kept in
    // memory.  A file that holds the only copy of a password is cleaned of
    // it only while this is true.
    virtual bool KeepsPasswords() { return true; }

    // The file in the data folder that holds its id.
    static const char* FolderIdFileName() { return "keyring-id"; }

    // An entry's attributes, by name: "kind" with "address" and "user", or
    // "kind" with "id"; "folder" with either for an entry of this version.
    // An entry matches a key exactly: a key without "folder" never reaches
    // an entry that has one.
    using Key = std::map<std::string, wxString>;

protected:
    virtual bool StoreEntry(const Key& key, const wxString& label, const wxString& password) = 0;
    virtual bool LookupEntry(const Key& key, wxString& password) = 0;
    virtual bool ClearEntry(const Key& key) = 0;
    // Adds the key of every entry that has all of pattern's attributes.
    virtual bool ListEntries(const Key& pattern, std::vector<Key>& keys) = 0;
    // For a store that passes requests on to another one.
    static bool StoreIn(CredentialStore& store, const Key& key, const wxString& label,
                        const wxString& password)
    {
        return store.StoreEntry(key, label, password);
    }
    static bool LookupIn(CredentialStore& store, const Key& key, wxString& password)
    {
        return store.LookupEntry(key, password);
    }
    static bool ClearIn(CredentialStore& store, const Key& key) { return store.ClearEntry(key); }
    static bool ListIn(CredentialStore& store, const Key& pattern, std::vector<Key>& keys)
    {
        return store.ListEntries(pattern, keys);
    }

private:
    // key with the current data folder's id added; false when the data
    // folder has no id and none can be given to it, or its id file cannot
    // be read.
    bool InFolder(Key key, Key& scoped);
    // The current data folder's id, given to it (with copies of the older
    // version's entries) when it has none yet.
    bool FolderId(wxString& id);
    // Copies every entry without a data folder into the data folder id;
    // copies gets their keys.  False when one could not be stored.
    bool AdoptOlderEntries(const wxString& id, std::vector<Key>& copies);
};
