// The process-wide store and the in-memory store.
#include "CredentialStore.h"

#include <wx/log.h>

#include <algorithm>
#include <mutex>

namespace {

CredentialStore::Key AddressKey(const wxString& kind, const wxString& address,
                                const wxString& user)
{
    return {{"kind", kind}, {"address", address}, {"user", user}};
}

CredentialStore::Key ItemKey(const wxString& kind, long id)
{
    return {{"kind", kind}, {"id", wxString::Format("%ld", id)}};
}

// Whether key has every attribute of pattern, with its value.
bool Matches(const CredentialStore::Key& key, const CredentialStore::Key& pattern)
{
    for (const auto& [name, value] : pattern) {
        const auto found = key.find(name);
        if (found == key.end() || found->second != value)
            return false;
    }
    return true;
}

class MemoryStore : public CredentialStore
{
public:
    explicit MemoryStore(std::shared_ptr<std::atomic<bool>> refuseStores)
        : refuseStores(std::move(refuseStores))
    {
    }

protected:
    bool StoreEntry(const Key& key, const wxString&, const wxString& password) override
    {
        if (refuseStores && *refuseStores)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        entries[key] = password;
        return true;
    }

    bool LookupEntry(const Key& key, wxString& password) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(key);
        if (it == entries.end())
            return false;
        password = it->second;
        return true;
    }

    bool ClearEntry(const Key& key) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.erase(key) > 0;
    }

    bool ListEntries(const Key& pattern, std::vector<Key>& keys) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& entry : entries)
            if (Matches(entry.first, pattern))
                keys.push_back(entry.first);
        return true;
    }

private:
    std::shared_ptr<std::atomic<bool>> refuseStores;
    std::mutex mutex;
    std::map<Key, wxString> entries;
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

protected:
    bool StoreEntry(const Key& key, const wxString& label, const wxString& password) override
    {
        if (CredentialStore* store = Platform()) {
            if (StoreIn(*store, key, label, password))
                return true;
            Unreachable();
        }
        return StoreIn(*memory, key, label, password);
    }

    bool LookupEntry(const Key& key, wxString& password) override
    {
        if (LookupIn(*memory, key, password))
            return true;
        if (CredentialStore* store = Platform())
            return LookupIn(*store, key, password);
        return false;
    }

    bool ClearEntry(const Key& key) override
    {
        bool cleared = ClearIn(*memory, key);
        if (CredentialStore* store = Platform())
            cleared = ClearIn(*store, key) || cleared;
        return cleared;
    }

    bool ListEntries(const Key& pattern, std::vector<Key>& keys) override
    {
        ListIn(*memory, pattern, keys);
        if (CredentialStore* store = Platform())
            return ListIn(*store, pattern, keys);
        return true;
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

bool CredentialStore::Store(const wxString& kind, const wxString& address, const wxString& user,
                            const wxString& password)
{
    return StoreEntry(AddressKey(kind, address, user),
                      wxString::Format("Tomewright %s password for %s@%s", kind, user, address),
                      password);
}

bool CredentialStore::Lookup(const wxString& kind, const wxString& address, const wxString& user,
                             wxString& password)
{
    return LookupEntry(AddressKey(kind, address, user), password);
}

bool CredentialStore::Clear(const wxString& kind, const wxString& address, const wxString& user)
{
    return ClearEntry(AddressKey(kind, address, user));
}

bool CredentialStore::ListAddressEntries(const wxString& kind,
                                         std::vector<AddressAndUser>& entries)
{
    std::vector<Key> keys;
    if (!ListEntries({{"kind", kind}}, keys))
        return false;
    for (const Key& key : keys) {
        const auto address = key.find("address");
        const auto user = key.find("user");
        if (address == key.end() || user == key.end() || key.count("id"))
            continue; // an item's entry
        const AddressAndUser found(address->second, user->second);
        if (std::find(entries.begin(), entries.end(), found) == entries.end())
            entries.push_back(found);
    }
    return true;
}

bool CredentialStore::StoreItem(const wxString& kind, long id, const wxString& description,
                                const wxString& password)
{
    return StoreEntry(ItemKey(kind, id),
                      wxString::Format("Tomewright %s password of %s", kind, description),
                      password);
}

bool CredentialStore::LookupItem(const wxString& kind, long id, wxString& password)
{
    return LookupEntry(ItemKey(kind, id), password);
}

bool CredentialStore::ClearItem(const wxString& kind, long id)
{
    return ClearEntry(ItemKey(kind, id));
}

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

std::unique_ptr<CredentialStore>
CredentialStore::CreateMemoryStore(std::shared_ptr<std::atomic<bool>> refuseStores)
{
    return std::make_unique<MemoryStore>(std::move(refuseStores));
}
