// The FTP host list's passwords in whichever credential store is installed
// (the in-memory one, or the platform's keyring): each host keeps its own
// under its id, through saving and loading, editing and removing, and one
// kept by address and user name, as older versions did, moves to the id.
//
//   CredentialStore::Install(CredentialStore::CreateMemoryStore());
//   tw::test::CheckFTPHostPasswordRows(*CredentialStore::Get());
#pragma once

class CredentialStore;

namespace tw::test {

// Runs every row as a SCOPED_TRACE of its own; entries is the store the
// rows look into to see what the list left there (the platform's store
// itself, for the keyring).  Uses the document folder's ftp.cfg and the
// remembered host of the configuration, and leaves both empty.
void CheckFTPHostPasswordRows(CredentialStore& entries);

} // namespace tw::test
