// The FTP host list's passwords in whichever credential store is installed
// (the in-memory one, or the platform's keyring): each host keeps its own
// under its id, through saving and loading, editing and removing, and one
// kept by address and user name, as older versions did, moves to the id;
// a store that fails clears nothing it would replace, and two hosts of one
// id in a hand-edited file keep a password each.
//
//   auto refuse = std::make_shared<std::atomic<bool>>(false);
//   CredentialStore::Install(CredentialStore::CreateMemoryStore(refuse));
//   tw::test::CheckFTPHostPasswordRows(*CredentialStore::Get(), refuse.get());
#pragma once

#include <atomic>

class CredentialStore;

namespace tw::test {

// Runs every row as a SCOPED_TRACE of its own; entries is the store the
// rows look into to see what the list left there (the platform's store
// itself, for the keyring).  Uses the document folder's ftp.cfg and the
// remembered host of the configuration, and leaves both empty.
// refuseStores, when given, makes the installed store refuse every store
// while it is true; the rows of a refusing store run only then.
void CheckFTPHostPasswordRows(CredentialStore& entries,
                              std::atomic<bool>* refuseStores = nullptr);

} // namespace tw::test
