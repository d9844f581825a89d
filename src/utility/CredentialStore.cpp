// The process-wide store and the in-memory store.
#include "CredentialStore.h"

#include <wx/log.h>

#include <map>
#include <mutex>
#include <tuple>

namespace {

class MemoryStore : public CredentialStore
{
public:
    bool Store(const wxString& kind, const wxString& address, const wxString& user,
               const wxString& password) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries[Key(kind, address, user)] = password;
        return true;
    }

    bool Lookup(const wxString& kind, const wxString& address, const wxString& user,
                wxString& password) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(Key(kind, address, user));
        if (it == entries.end())
            return false;
        password = it->second;
        return true;
    }

    bool Clear(const wxString& kind, const wxString& address, const wxString& user) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.erase(Key(kind, address, user)) > 0;
    }

private:
    using EntryKey = std::tuple<wxString, wxString, wxString>;
    static EntryKey Key(const wxString& kind, const wxString& address, const wxString& user)
    {
        return EntryKey(kind, address, user);
    }

    std::mutex mutex;
    std::map<EntryKey, wxString> entries;
};

// The platform's store while it answers; once it cannot be reached, the
// passwords of this session are kept in memory (never in a file) and the
// platform is not asked again, so that each call does not wait for it.
class FallbackStore : public CredentialStore
{
public:
    explicit FallbackStore(std::unique_ptr<CredentialStore> platform)
        : platform(std::move(platform)), memory(CreateMemoryStore())
    {
    }

    bool Store(const wxString& kind, const wxString& address, const wxString& user,
               const wxString& password) override
    {
        if (CredentialStore* store = Platform()) {
            if (store->Store(kind, address, user, password))
                return true;
            Unreachable();
        }
        return memory->Store(kind, address, user, password);
    }

    bool Lookup(const wxString& kind, const wxString& address, const wxString& user,
                wxString& password) override
    {
        if (memory->Lookup(kind, address, user, password))
            return true;
        if (CredentialStore* store = Platform())
            return store->Lookup(kind, address, user, password);
        return false;
    }

    bool Clear(const wxString& kind, const wxString& address, const wxString& user) override
    {
        bool cleared = memory->Clear(kind, address, user);
        if (CredentialStore* store = Platform())
            cleared = store->Clear(kind, address, user) || cleared;
        return cleared;
    }

private:
    CredentialStore* Platform()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reachable ? platform.get() : nullptr;
    }

    void Unreachable()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reachable)
            return;
        reachable = false;
        wxLogWarning("The system keyring cannot be reached: passwords are kept for this "
                     "session only and are not saved.");
    }

    std::mutex mutex;
    bool reachable = true;
    std::unique_ptr<CredentialStore> platform;
    std::unique_ptr<CredentialStore> memory;
};

std::unique_ptr<CredentialStore>& Current()
{
    static std::unique_ptr<CredentialStore> store;
    return store;
}

std::mutex& CurrentMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

CredentialStore* CredentialStore::Get()
{
    std::lock_guard<std::mutex> lock(CurrentMutex());
    auto& store = Current();
    if (!store)
        store = std::make_unique<FallbackStore>(CreatePlatformStore());
    return store.get();
}

void CredentialStore::Install(std::unique_ptr<CredentialStore> store)
{
    std::lock_guard<std::mutex> lock(CurrentMutex());
    Current() = std::move(store);
}

std::unique_ptr<CredentialStore> CredentialStore::CreateMemoryStore()
{
    return std::make_unique<MemoryStore>();
}
