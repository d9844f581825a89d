// The process-wide store and the in-memory store.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "TWAtomicSave.h"
#include "TWDescriptor.h"
#include "TWInputFile.h"
#include "TWPath.h"
#include "TWPaths.h"

namespace {

const size_t kFolderIdLength = 32; // hex digits: 128 random bits

bool IsFolderId(const std::string& text)
{
    return text.size() == kFolderIdLength &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The second line of an id file: the folder it was made in, by its device
// and inode, which a move within the file system keeps and a copy never
// has.  Empty when the folder cannot be looked at.
std::string FolderRecord(const wxString& folder)
{
    struct stat info;
    if (::stat(TWNative(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::string();
    return "folder " + std::to_string(static_cast<unsigned long long>(info.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

enum class FolderIdState
{
    Absent,     // nothing at the name: a data folder new to this version
    Here,       // an id made in this very folder
    Elsewhere,  // an id made in another folder, or by a version that did not say where
    Unreadable, // something that gives no id
};

struct FolderIdFile
{
    FolderIdState state = FolderIdState::Absent;
    wxString id;     // Here and Elsewhere
    wxString reason; // why it is Unreadable, for a log line or a message
};

FolderIdFile ReadFolderId(const wxString& folder)
{
    FolderIdFile file;
    const wxString path = folder + "/" + CredentialStore::FolderIdFileName();
    if (TWIsAbsent(path))
        return file;
    // A folder, a FIFO, a link that leads nowhere or a file that cannot be
    // read is no first start: its entries may be in the keyring.
    file.state = FolderIdState::Unreadable;
    TWInputFile input(path, TWLinks::Follow);
    std::string bytes;
    if (!input.ReadAll(bytes, 4096)) {
        file.reason = input.Reason();
        return file;
    }
    const size_t firstEnd = bytes.find('\n');
    const std::string first = bytes.substr(0, firstEnd);
    if (!IsFolderId(first)) {
        file.reason = "its contents are not an id of this program";
        return file;
    }
    std::string second;
    if (firstEnd != std::string::npos)
        second = bytes.substr(firstEnd + 1, bytes.find('\n', firstEnd + 1) - firstEnd - 1);
    const std::string here = FolderRecord(folder);
    if (here.empty()) {
        file.reason = "the data folder cannot be looked at";
        return file;
    }
    file.id = wxString::FromUTF8(first);
    file.state = second == here ? FolderIdState::Here : FolderIdState::Elsewhere;
    return file;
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

// The id file's text: the id on its first line, which is all earlier
// versions read, then the folder it belongs to.
std::string FolderIdText(const wxString& id, const std::string& record)
{
    return id.utf8_string() + "\n" + record + "\n";
}

// Puts a new id file at path unless one is there already: written in full
// beside it, then linked into place, which never replaces a file, so two
// programs starting on one data folder end up with the same id.  False when
// the file was not made (one is there already, or the folder cannot be
// written).
bool MakeFolderIdFile(const wxString& path, const std::string& text)
{
    std::string temp = path.utf8_string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const bool written = TWWriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.c_str(), path.utf8_str()) == 0;
    ::unlink(temp.c_str());
    return linked;
}

// Whether a file can be made in folder: its mode alone does not say (a
// read-only mount, an immutable folder, another owner).
bool CanWriteIn(const wxString& folder)
{
    std::string probe = folder.utf8_string() + "/.keyring-id.XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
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

// An item's entry as the version before this one stored it, without the
// address and user name of the item: also the part every entry of the
// item has.
CredentialStore::Key EarlierItemKey(const wxString& kind, long id)
{
    return {{"kind", kind}, {"id", wxString::Format("%ld", id)}};
}

// The item's address and user name are attributes of their own, not
// "address" and "user": the keyring replaces, at a store, every entry that
// has all of the attributes stored, and an address-keyed entry's are then
// never all of an item's.
CredentialStore::Key ItemKey(const wxString& kind, long id, const wxString& address,
                             const wxString& user)
{
    CredentialStore::Key key = EarlierItemKey(kind, id);
    key["itemAddress"] = address;
    key["itemUser"] = user;
    return key;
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
    MemoryStore(std::shared_ptr<std::atomic<bool>> refuseStores,
                std::shared_ptr<std::atomic<bool>> locked)
        : refuseStores(std::move(refuseStores)), locked(std::move(locked))
    {
    }

protected:
    Reach Reachability() override { return Locked() ? Reach::Locked : Reach::Open; }

    bool StoreEntry(const Key& key, const wxString&, const wxString& password) override
    {
        if ((refuseStores && *refuseStores) || Locked())
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        entries[key] = password;
        return true;
    }

    bool LookupEntry(const Key& key, wxString& password) override
    {
        if (Locked())
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(key);
        if (it == entries.end())
            return false;
        password = it->second;
        return true;
    }

    bool ClearEntry(const Key& key) override
    {
        if (Locked())
            return false;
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
    bool Locked() const { return locked && *locked; }

    std::shared_ptr<std::atomic<bool>> refuseStores;
    std::shared_ptr<std::atomic<bool>> locked;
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

    ~FallbackStore() override
    {
        // A prompt nobody answered does not hold the end of the program.
        stopAsking = true;
        if (asking.joinable())
            asking.join();
    }

    void StartUnlock(int boundMs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (asked || !reachable)
            return;
        asked = true;
        asking = std::thread([this, boundMs] {
            UnlockIn(*platform, boundMs, stopAsking);
        });
    }

protected:
    // Asked each time: a locked keyring may be unlocked at any moment, by
    // its prompt or by the user.  Once it cannot be reached at all, the
    // passwords of this session are kept in memory and it is not asked
    // again.
    Reach Reachability() override
    {
        CredentialStore* store = Platform();
        if (!store)
            return Reach::Unreachable;
        const Reach reach = ReachabilityOf(*store);
        if (reach == Reach::Unreachable)
            Unreachable();
        return reach;
    }

    bool StoreEntry(const Key& key, const wxString& label, const wxString& password) override
    {
        if (CredentialStore* store = Platform()) {
            if (StoreIn(*store, key, label, password))
                return true;
            // A locked keyring takes the password once it is unlocked; until
            // then it is kept in memory.
            if (ReachabilityOf(*store) != Reach::Locked)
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
    bool asked = false;
    std::atomic<bool> stopAsking{false};
    std::thread asking;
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

CredentialStore::Scope CredentialStore::FolderId(wxString& id)
{
    const wxString folder = TWDocumentPath();
    if (folder.empty())
        return Scope::None;
    const wxString path = folder + "/" + FolderIdFileName();
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const FolderIdFile file = ReadFolderId(folder);
    switch (file.state) {
    case FolderIdState::Here:
        id = file.id;
        return Scope::Kept;
    case FolderIdState::Unreadable: {
        // Which entries are this data folder's cannot be told: none is
        // read, written or removed rather than another folder's, and what
        // is typed is kept for this session.
        static std::set<wxString> logged;
        if (logged.insert(path).second)
            wxLogMessage("The keyring is not used: %s holds no id this program can read (%s). "
                         "Passwords are kept for this session only.",
                         path, file.reason);
        id = folder;
        return Scope::Session;
    }
    case FolderIdState::Absent:
    case FolderIdState::Elsewhere:
        break;
    }
    // A data folder new to this version starts from the older version's
    // entries; one whose id was made in another folder (it is a copy) or
    // does not say where (an earlier version wrote it) starts from the
    // entries of that id, which stay as they are for whoever else reads
    // them.  The new id is written only once every one of them is copied
    // and read back: until then (the keyring is locked, refuses, or cannot
    // be reached) the data folder uses it for this session, and the copy is
    // tried again at the next use.
    const wxString from = file.state == FolderIdState::Elsewhere ? file.id : wxString();
    static std::map<wxString, wxString> pending;
    const auto unwritten = pending.try_emplace(folder, wxString::FromUTF8(NewFolderId())).first;
    id = unwritten->second;
    // A locked keyring lists the entries but gives none of them: nothing is
    // copied, and the old id file stays for the start that can read them.
    if (Reachability() != Reach::Open)
        return Scope::Unwritten;
    wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    const std::string record = FolderRecord(folder);
    // Copies under an id that can never be written would be made again at
    // every start: a folder that cannot be written gets none.
    if (record.empty() || !CanWriteIn(folder)) {
        static std::set<wxString> logged;
        if (logged.insert(path).second)
            wxLogMessage("The keyring is not used: the data folder %s cannot be written, so its "
                         "id file cannot be made. Passwords are kept for this session only.",
                         folder);
        id = folder;
        return Scope::Unwritable;
    }
    std::vector<Key> copies;
    // A store that took a copy into memory (the keyring went away, or was
    // locked, meanwhile) has not kept it.
    if (!CopyEntries(from, id, copies) || Reachability() != Reach::Open) {
        for (const Key& copy : copies)
            ClearEntry(copy);
        return Scope::Unwritten;
    }
    bool made = false;
    if (file.state == FolderIdState::Absent) {
        made = MakeFolderIdFile(path, FolderIdText(id, record));
    } else {
        // Replaced only while it still names the id that was copied.
        const FolderIdFile now = ReadFolderId(folder);
        made = now.state == FolderIdState::Elsewhere && now.id == file.id &&
               wxSaveFileAtomically(path, FolderIdText(id, record), 0600);
    }
    if (!made) {
        const FolderIdFile written = ReadFolderId(folder);
        // The copies are under an id no file holds: gone again, so that
        // they do not pile up over starts.
        for (const Key& copy : copies)
            ClearEntry(copy);
        if (written.state == FolderIdState::Absent ||
            (written.state == FolderIdState::Elsewhere && written.id == file.id))
            return Scope::Unwritten; // the data folder cannot be written: an id of this session
        // Another program gave the data folder its id first: its copies
        // are the ones kept.
        pending.erase(unwritten);
        if (written.state != FolderIdState::Here)
            return written.state == FolderIdState::Unreadable ? Scope::Session : Scope::Unwritten;
        id = written.id;
        return Scope::Kept;
    }
    if (!from.empty())
        wxLogMessage("The data folder %s has a keyring id of its own now: its id file was made in "
                     "another folder or by an earlier version, whose %d passwords were copied.",
                     folder, int(copies.size()));
    pending.erase(unwritten);
    return Scope::Kept;
}

bool CredentialStore::CopyEntries(const wxString& from, const wxString& id,
                                  std::vector<Key>& copies)
{
    std::vector<Key> keys;
    if (!ListEntries(from.empty() ? Key() : Key{{"folder", from}}, keys))
        return false;
    // The keyring replaces every entry that has all the attributes stored:
    // an entry of fewer attributes is copied before one it is a part of.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.size() < b.size(); });
    for (const Key& key : keys) {
        const auto folder = key.find("folder");
        if (from.empty() ? folder != key.end() : folder == key.end() || folder->second != from)
            continue; // another data folder's
        // An entry listed but not read (a locked keyring lists what it
        // will not give) is not copied: the copy has failed.
        wxString password;
        if (!LookupEntry(key, password))
            return false;
        Key copy = key;
        copy["folder"] = id;
        if (!StoreEntry(copy, LabelOf(copy), password))
            return false;
        copies.push_back(copy);
        wxString back;
        if (!LookupEntry(copy, back) || back != password)
            return false;
    }
    return true;
}

CredentialStore& CredentialStore::Session()
{
    std::call_once(sessionMade, [this] { session = CreateMemoryStore(); });
    return *session;
}

bool CredentialStore::InFolder(Key key, Key& scoped, CredentialStore*& where)
{
    wxString id;
    switch (FolderId(id)) {
    case Scope::None:
        return false;
    case Scope::Session:
    case Scope::Unwritable:
        where = &Session();
        break;
    case Scope::Kept:
    case Scope::Unwritten:
        where = this;
        break;
    }
    key["folder"] = id;
    scoped = std::move(key);
    return true;
}

CredentialStore::Keeping CredentialStore::PasswordsKept()
{
    const Reach reach = Reachability();
    if (reach == Reach::Unreachable)
        return Keeping::NoKeyring;
    wxString id;
    const Scope scope = FolderId(id);
    switch (scope) {
    case Scope::Session:
        return Keeping::IdFileUnreadable;
    case Scope::Unwritable:
        return Keeping::FolderUnwritable;
    case Scope::None:
        return Keeping::NoKeyring;
    case Scope::Kept:
    case Scope::Unwritten:
        break;
    }
    // A data folder with an id of its own keeps nothing while the keyring
    // is locked either.
    switch (Reachability()) {
    case Reach::Open:
        break;
    case Reach::Locked:
        return Keeping::Locked;
    case Reach::Unreachable:
        return Keeping::NoKeyring;
    }
    return scope == Scope::Kept ? Keeping::Kept : Keeping::NoKeyring;
}

void CredentialStore::AskToUnlock(int boundMs)
{
    // The keyring's prompt is a window of its own: without a display
    // nobody could answer it.
    wxString display;
    if (!(wxGetEnv("DISPLAY", &display) && !display.empty()) &&
        !(wxGetEnv("WAYLAND_DISPLAY", &display) && !display.empty()))
        return;
    auto* fallback = dynamic_cast<FallbackStore*>(this);
    if (fallback && Reachability() == Reach::Locked)
        fallback->StartUnlock(boundMs);
}

wxString CredentialStore::TakeStartupNotice()
{
    const wxString folder = TWDocumentPath();
    if (folder.empty())
        return wxString();
    const FolderIdFile file = ReadFolderId(folder);
    if (file.state != FolderIdState::Unreadable || told.exchange(true))
        return wxString();
    // The file's name and the reason are not part of the translated text:
    // they show even when the texts are missing.
    return wxGetTranslation("Keyring_IdUnreadable") + "\n" + folder + "/" + FolderIdFileName() +
           "\n(" + file.reason + ")";
}

bool CredentialStore::Store(const wxString& kind, const wxString& address, const wxString& user,
                            const wxString& password)
{
    Key key;
    CredentialStore* where = nullptr;
    return InFolder(AddressKey(kind, address, user), key, where) &&
           StoreIn(*where, key,
                   wxString::Format("Tomewright %s password for %s@%s", kind, user, address),
                   password);
}

bool CredentialStore::Lookup(const wxString& kind, const wxString& address, const wxString& user,
                             wxString& password)
{
    Key key;
    CredentialStore* where = nullptr;
    return InFolder(AddressKey(kind, address, user), key, where) &&
           LookupIn(*where, key, password);
}

bool CredentialStore::Clear(const wxString& kind, const wxString& address, const wxString& user)
{
    Key key;
    CredentialStore* where = nullptr;
    return InFolder(AddressKey(kind, address, user), key, where) && ClearIn(*where, key);
}

bool CredentialStore::ListAddressEntries(const wxString& kind,
                                         std::vector<AddressAndUser>& entries)
{
    Key pattern;
    CredentialStore* where = nullptr;
    std::vector<Key> keys;
    if (!InFolder({{"kind", kind}}, pattern, where) || !ListIn(*where, pattern, keys))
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

bool CredentialStore::StoreItem(const wxString& kind, long id, const wxString& address,
                                const wxString& user, const wxString& description,
                                const wxString& password)
{
    Key key;
    CredentialStore* where = nullptr;
    if (!InFolder(ItemKey(kind, id, address, user), key, where) ||
        !StoreIn(*where, key, wxString::Format("Tomewright %s password of %s", kind, description),
                 password))
        return false;
    // What the item had before (another address or user name, or an entry
    // of the earlier version) is nobody's now.
    Key item = key;
    item.erase("itemAddress");
    item.erase("itemUser");
    std::vector<Key> keys;
    if (ListIn(*where, item, keys))
        for (const Key& other : keys)
            if (other != key)
                ClearIn(*where, other);
    return true;
}

bool CredentialStore::LookupItem(const wxString& kind, long id, const wxString& address,
                                 const wxString& user, wxString& password)
{
    Key key;
    CredentialStore* where = nullptr;
    if (!InFolder(ItemKey(kind, id, address, user), key, where))
        return false;
    if (LookupIn(*where, key, password))
        return true;
    // The earlier version stored an item's entry without its address and
    // user name, in this data folder only: read until the item is stored.
    key.erase("itemAddress");
    key.erase("itemUser");
    return LookupIn(*where, key, password);
}

bool CredentialStore::ClearItem(const wxString& kind, long id)
{
    Key pattern;
    CredentialStore* where = nullptr;
    std::vector<Key> keys;
    if (!InFolder(EarlierItemKey(kind, id), pattern, where) || !ListIn(*where, pattern, keys))
        return false;
    bool cleared = false;
    for (const Key& key : keys)
        cleared = ClearIn(*where, key) || cleared;
    return cleared;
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
CredentialStore::CreateMemoryStore(std::shared_ptr<std::atomic<bool>> refuseStores,
                                   std::shared_ptr<std::atomic<bool>> locked)
{
    return std::make_unique<MemoryStore>(std::move(refuseStores), std::move(locked));
}
