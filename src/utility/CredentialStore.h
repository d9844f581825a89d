// Passwords the program keeps for the user: never in its own files, but in
// the platform's credential store.  An entry is keyed by a kind of entry
// and either an address and a user name, or the id of an item of a list
// the program keeps (a host of the FTP host list) together with the
// address and user name the item had when it was stored, so that two
// items with the same address and user name keep a password each, and a
// password is only ever handed to the address and user it was stored for.
// On Linux that is the Secret Service (libsecret); unit tests install the
// in-memory store instead.
//
// The keyring is the user's, shared by every data folder and every version
// of the program: each entry written says which data folder it belongs to
// (attribute "folder": an id the data folder keeps in its file keyring-id,
// so that it moves with the folder), and every lookup, clear and search
// reaches that data folder's entries only.  The id file also records the
// folder it was made in (its device and inode): a data folder that finds
// one made elsewhere (a copy, a restored backup) or one that does not say
// (written by an earlier version) takes an id of its own, with copies of
// the entries of the id it found, and never changes or removes those.  A
// folder moved within its file system keeps its device and inode, and so
// its id.  Entries without the attribute are an older version's, which any
// data folder may read: before a new data folder's id is written, each is
// copied into it, and none is ever changed or removed.  While the id file
// cannot be read, which entries are this data folder's cannot be told:
// none of the store's is reached, and passwords are kept in memory for
// this session only.
//
// A locked keyring still lists its entries, but gives none of their
// passwords and takes none: until it is unlocked it keeps nothing, no data
// folder is given an id and nothing is copied, and what is typed is kept
// for this session.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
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

    // The entry of one item of a list: kind and the item's id pick it,
    // with the address and user name the item has, and no address- and
    // user-keyed entry is ever taken for it.  A lookup whose item no longer
    // has the address and user name its entry was stored for gets nothing
    // (the user is asked again).  An entry stored by the earlier version
    // that knew no address and user name for items is read until the item
    // is stored again.  A store leaves that item one entry: its others go.
    // description names the entry where the user sees it (the keyring's
    // label).
    bool StoreItem(const wxString& kind, long id, const wxString& address, const wxString& user,
                   const wxString& description, const wxString& password);
    bool LookupItem(const wxString& kind, long id, const wxString& address,
                    const wxString& user, wxString& password);
    // Every entry of the item, whatever address and user name it was
    // stored for.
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
    // While *locked (when given) is true, it answers as a locked keyring
    // does: it lists its entries, and neither gives nor takes a password
    // nor removes one.
    static std::unique_ptr<CredentialStore>
    CreateMemoryStore(std::shared_ptr<std::atomic<bool>> refuseStores = nullptr,
                      std::shared_ptr<std::atomic<bool>> locked = nullptr);
    static std::unique_ptr<CredentialStore> CreatePlatformStore();

    // Whether what is stored now lasts beyond this session, and why not.
    enum class Keeping
    {
        Kept,
        NoKeyring,        // the platform's store cannot be reached: passwords are kept in memory
        Locked,           // the keyring is locked: its passwords can be neither read nor stored
        IdFileUnreadable, // the data folder's id file cannot be read
        FolderUnwritable, // the data folder cannot be written, so it cannot be given an id
    };
    Keeping PasswordsKept();
    // A file that holds the only copy of a password is cleaned of it only
    // while this is true, and a window where a password is typed says why
    // when it is not.
    bool KeepsPasswords() { return PasswordsKept() == Keeping::Kept; }

    // When the keyring is locked, asks it to unlock itself with its own
    // prompt, on a thread of its own, for at most bound; returns at once.
    // Only where a prompt can be shown (a desktop session, not a script).
    void AskToUnlock(int boundMs = 120000);

    // The file in the data folder that holds its id.
    static const char* FolderIdFileName() { return "keyring-id"; }
    // What the user is to be told once at start-up about the current data
    // folder's id file: empty when it is absent or can be read; else that
    // the saved passwords are not used, what to do, the file and the
    // reason.  The text is handed out once by each store.
    wxString TakeStartupNotice();

    // An entry's attributes, by name: "kind" with "address" and "user", or
    // "kind" with "id", "itemAddress" and "itemUser" ("kind" and "id" alone
    // for an entry of the earlier version); "folder" with either for an
    // entry of a version that knew data folders.
    // An entry matches a key exactly: a key without "folder" never reaches
    // an entry that has one.
    using Key = std::map<std::string, wxString>;

protected:
    // Whether the store can be reached, and whether it is locked: judged by
    // asking the store itself, not by a search, which a locked keyring
    // answers too.
    enum class Reach
    {
        Open,
        Locked,
        Unreachable,
    };
    virtual Reach Reachability() { return Reach::Open; }
    // Asks a locked store to unlock itself with its own prompt and waits
    // for the answer, at most boundMs, and less once *stop is true.
    virtual void Unlock(int /*boundMs*/, const std::atomic<bool>& /*stop*/) {}
    static Reach ReachabilityOf(CredentialStore& store) { return store.Reachability(); }
    static void UnlockIn(CredentialStore& store, int boundMs, const std::atomic<bool>& stop)
    {
        store.Unlock(boundMs, stop);
    }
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
    // Where a data folder's entries are.
    enum class Scope
    {
        Kept,      // in this store, under the id its id file holds
        Unwritten, // in this store, under an id of this session: its id file is not written yet
        Session,   // in this session's memory: its id file cannot be read
        Unwritable, // in this session's memory: its id file cannot be written
        None,      // no data folder
    };
    // key with the current data folder's id added, and the store that
    // holds the data folder's entries: this one, or the memory of this
    // session; false when there is no data folder.
    bool InFolder(Key key, Key& scoped, CredentialStore*& where);
    // The current data folder's id, given to it (with copies of the
    // entries it is to start from) when it has none of its own yet.
    Scope FolderId(wxString& id);
    // Copies every entry of the data folder from (when from is empty, every
    // entry without a data folder: an older version's) into the data folder
    // id, each read back; copies gets their keys.  False when one could not
    // be read (a locked keyring), stored or read back: the copies made are
    // removed again then.
    bool CopyEntries(const wxString& from, const wxString& id, std::vector<Key>& copies);
    // The entries of a data folder whose id file cannot be read.
    CredentialStore& Session();

    std::once_flag sessionMade;
    std::unique_ptr<CredentialStore> session;
    std::atomic<bool> told{false};
};
