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
};

// While it lives, XDG_DATA_HOME names another data folder, empty at first,
// as another start of the program with another data folder has it; the
// remembered host is that of a fresh start.
class SecondDataFolder
{
public:
    SecondDataFolder();
    ~SecondDataFolder();
    SecondDataFolder(const SecondDataFolder&) = delete;
    SecondDataFolder& operator=(const SecondDataFolder&) = delete;

private:
    wxString first;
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

} // namespace tw::test
