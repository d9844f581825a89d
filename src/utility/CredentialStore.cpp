// The process-wide store and the in-memory store.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include <unistd.h>

#include "TWConfig.h"
#include "TWFileUtil.h"

namespace {

const size_t kFolderIdLength = 32; // hex digits: 128 random bits

bool IsFolderId(const std::string& text)
{
    return text.size() == kFolderIdLength &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

enum class FolderIdState { Absent, Read, Unreadable };

// The id in the file at path: its first line.
FolderIdState ReadFolderId(const wxString& path, wxString& id)
{
    if (TWIsAbsent(path))
        return FolderIdState::Absent;
    std::string bytes;
    if (!wxReadFileBytes(path, bytes, 4096))
        return FolderIdState::Unreadable;
    const std::string line = bytes.substr(0, bytes.find('\n'));
    if (!IsFolderId(line))
        return FolderIdState::Unreadable;
    id = wxString::FromUTF8(line);
    return FolderIdState::Read;
}

std::string NewFolderId()
{
    std::random_device random;
    std::string id;
    while (id.size() < kFolderIdLength) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", unsigned(random()));
        id += digits;
    }
    return id.substr(0, kFolderIdLength);
}

// Puts a new id file at path unless one is there already: written in full
// beside it, then linked into place, which never replaces a file, so two
// programs starting on one data folder end up with the same id.  False when
// the file was not made (one is there already, or the folder cannot be
// written).
bool MakeFolderIdFile(const wxString& path, const std::string& id)
{
    std::string temp = path.utf8_string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const std::string text = id + "\n";
    const bool written = TWWriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.c_str(), path.utf8_str()) == 0;
    ::unlink(temp.c_str());
    return linked;
}

wxString LabelOf(const CredentialStore::Key& key)
{
    auto value = [&key](const char* name) {
        const auto found = key.find(name);
        return found == key.end() ? wxString() : found->second;
    };
    if (key.count("id"))
        return wxString::Format("Tomewright %s password of host %s", value("kind"), value("id"));
    return wxString::Format("Tomewright %s password for %s@%s", value("kind"), value("user"),
                            value("address"));
}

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

    bool KeepsPasswords() override { return Platform() != nullptr; }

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

bool CredentialStore::FolderId(wxString& id)
{
    const wxString folder = TWConfig::GetDocumentPath();
    if (folder.empty())
        return false;
    const wxString path = folder + "/" + FolderIdFileName();
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    switch (ReadFolderId(path, id)) {
    case FolderIdState::Read:
        return true;
    case FolderIdState::Unreadable:
        // Which entries are this data folder's cannot be told: none is
        // read, written or removed rather than another folder's.
        wxLogMessage("The keyring is not used: %s holds no id this program can read. Remove it "
                     "to give the data folder a new one (its passwords are typed again then).",
                     path);
        return false;
    case FolderIdState::Absent:
        break;
    }
    // The id is written only once the older entries are copied into it and
    // kept: until then (the keyring refuses, or cannot be reached) the data
    // folder uses it for this session and copies them again at each use.
    static std::map<wxString, wxString> pending;
    const auto unwritten = pending.try_emplace(folder, wxString::FromUTF8(NewFolderId())).first;
    id = unwritten->second;
    std::vector<Key> copies;
    if (!AdoptOlderEntries(id, copies) || !KeepsPasswords())
        return true;
    wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    if (!MakeFolderIdFile(path, id.utf8_string())) {
        wxString written;
        switch (ReadFolderId(path, written)) {
        case FolderIdState::Absent:
            return true; // the data folder cannot be written: an id of this session
        case FolderIdState::Unreadable:
            return false;
        case FolderIdState::Read:
            break;
        }
        // Another program gave the data folder its id first: its copies
        // are the ones kept.
        for (const Key& copy : copies)
            ClearEntry(copy);
        id = written;
    }
    pending.erase(unwritten);
    return true;
}

bool CredentialStore::AdoptOlderEntries(const wxString& id, std::vector<Key>& copies)
{
    std::vector<Key> keys;
    if (!ListEntries({}, keys))
        return false;
    for (const Key& key : keys) {
        if (key.count("folder"))
            continue;
        wxString password;
        if (!LookupEntry(key, password))
            continue; // locked, or gone since the search
        Key copy = key;
        copy["folder"] = id;
        if (!StoreEntry(copy, LabelOf(copy), password))
            return false;
        copies.push_back(copy);
    }
    return true;
}

bool CredentialStore::InFolder(Key key, Key& scoped)
{
    wxString id;
    if (!FolderId(id))
        return false;
    key["folder"] = id;
    scoped = std::move(key);
    return true;
}

bool CredentialStore::Store(const wxString& kind, const wxString& address, const wxString& user,
                            const wxString& password)
{
    Key key;
    return InFolder(AddressKey(kind, address, user), key) &&
           StoreEntry(key,
                      wxString::Format("Tomewright %s password for %s@%s", kind, user, address),
                      password);
}

bool CredentialStore::Lookup(const wxString& kind, const wxString& address, const wxString& user,
                             wxString& password)
{
    Key key;
    return InFolder(AddressKey(kind, address, user), key) && LookupEntry(key, password);
}

bool CredentialStore::Clear(const wxString& kind, const wxString& address, const wxString& user)
{
    Key key;
    return InFolder(AddressKey(kind, address, user), key) && ClearEntry(key);
}

bool CredentialStore::ListAddressEntries(const wxString& kind,
                                         std::vector<AddressAndUser>& entries)
{
    Key pattern;
    std::vector<Key> keys;
    if (!InFolder({{"kind", kind}}, pattern) || !ListEntries(pattern, keys))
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
    Key key;
    return InFolder(ItemKey(kind, id), key) &&
           StoreEntry(key, wxString::Format("Tomewright %s password of %s", kind, description),
                      password);
}

bool CredentialStore::LookupItem(const wxString& kind, long id, wxString& password)
{
    Key key;
    return InFolder(ItemKey(kind, id), key) && LookupEntry(key, password);
}

bool CredentialStore::ClearItem(const wxString& kind, long id)
{
    Key key;
    return InFolder(ItemKey(kind, id), key) && ClearEntry(key);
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
