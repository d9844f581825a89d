// The FTP host list's passwords in whichever credential store is installed
// (the in-memory one, or the platform's keyring): each host keeps its own
// under its id, through saving and loading, editing and removing, and one
// kept by address and user name, as older versions did, moves to the id;
// a store that fails clears nothing it would replace, two hosts of one
// id in a hand-edited file keep a password each, and another data folder's
// list neither reads nor touches this one's entries.
//
//   auto refuse = std::make_shared<std::atomic<bool>>(false);
//   CredentialStore::Install(CredentialStore::CreateMemoryStore(refuse));
//   tw::test::CheckFTPHostPasswordRows(*CredentialStore::Get(), refuse.get());
#pragma once

#include <wx/string.h>

#include <atomic>
#include <map>
#include <string>

#include "CredentialStore.h"

namespace tw::test {

// Entries as an older version wrote them, without a data folder: put, read
// and removed in a store by their exact key.
class OlderEntries : public CredentialStore
{
public:
    static bool Put(CredentialStore& store, const Key& key, const wxString& password)
    {
        return StoreIn(store, key, "an older version's entry", password);
    }
    // The password, or "(no entry)".
    static std::string Find(CredentialStore& store, const Key& key);
    static bool Remove(CredentialStore& store, const Key& key) { return ClearIn(store, key); }
    // Every entry of the program's in store, whichever data folder or
    // version stored it, with its password; in key order.
    static std::map<Key, std::string> All(CredentialStore& store);
};

// While it lives, XDG_DATA_HOME names another data folder, as another start
// of the program with another data folder has it: an empty one (the
// remembered host is that of a fresh start), or a copy of the first made
// as a user makes one (cp -a: every file, keyring-id included).
class SecondDataFolder
{
public:
    enum class Start
    {
        Empty,
        CopyOfFirst,
        // A copy that cannot be written (a backup mounted read-only), from
        // before its first start.
        ReadOnlyCopyOfFirst,
    };
    explicit SecondDataFolder(Start start = Start::Empty);
    ~SecondDataFolder();
    SecondDataFolder(const SecondDataFolder&) = delete;
    SecondDataFolder& operator=(const SecondDataFolder&) = delete;

private:
    wxString first;
    wxString readOnly;
};

// While it lives, no Secret Service can be reached, as in a session without
// a keyring: the session bus address is unset, the runtime folder holds no
// bus, and the process-wide store is the program's own, which keeps
// passwords in memory once the keyring does not answer.  The memory store
// is installed again at the end.
class NoKeyring
{
public:
    NoKeyring();
    ~NoKeyring();
    NoKeyring(const NoKeyring&) = delete;
    NoKeyring& operator=(const NoKeyring&) = delete;

private:
    bool hadBus;
    bool hadRuntime;
    wxString bus;
    wxString runtime;
};

// Takes the current data folder's id away, as if this version had never
// used it: its next use of the store gives it a new one, into which the
// older version's entries are copied.
void ForgetFolderId();

// Runs every row as a SCOPED_TRACE of its own; entries is the store the
// rows look into to see what the list left there (the platform's store
// itself, for the keyring).  Uses the document folder's ftp.cfg and the
// remembered host of the configuration, and leaves both empty.
// refuseStores, when given, makes the installed store refuse every store
// while it is true; the rows of a refusing store run only then.
void CheckFTPHostPasswordRows(CredentialStore& entries,
                              std::atomic<bool>* refuseStores = nullptr);

// The data folder's passwords where the session's real keyring (the keyring
// wrapper's) is locked at a start, at an upgrade or in a copy: nothing of
// the keyring is changed, no id is written, what is typed lasts for the
// session and reaches no file, and once it is unlocked every password is
// there.  Also a copy that cannot be written, which copies nothing.
void CheckLockedKeyringRows();

// The entry of an item of a list (a host's id) in store: handed to the
// address and user name it was stored for and no other, one per item, and
// never an older version's entry in place of one that was cleared.
void CheckItemEntryRows(CredentialStore& store);

} // namespace tw::test
