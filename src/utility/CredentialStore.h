// Passwords the program keeps for the user: never in its own files, but in
// the platform's credential store, keyed by a kind of entry, an address and
// a user name.  On Linux that is the Secret Service (libsecret); unit tests
// install the in-memory store instead.
#pragma once

#include <wx/string.h>

#include <memory>

class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // kind names the use ("ftp", "keystore", ...); address and user name
    // pick the entry.  Each returns false when the store cannot be reached
    // or (for Lookup) holds no such entry.
    virtual bool Store(const wxString& kind, const wxString& address, const wxString& user,
                       const wxString& password) = 0;
    virtual bool Lookup(const wxString& kind, const wxString& address, const wxString& user,
                        wxString& password) = 0;
    virtual bool Clear(const wxString& kind, const wxString& address, const wxString& user) = 0;

    // The process-wide store: the platform's, unless a test installed
    // another one.
    static CredentialStore* Get();
    // Replaces the process-wide store (tests); the previous one is deleted.
    static void Install(std::unique_ptr<CredentialStore> store);
    // A store that keeps entries in memory only, for tests and as the
    // fall-back when no platform store can be reached.
    static std::unique_ptr<CredentialStore> CreateMemoryStore();
    static std::unique_ptr<CredentialStore> CreatePlatformStore();
};
