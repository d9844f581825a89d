// The FTP host list and its file, ftp.cfg: an XML document scrambled by
// position (TWScrambleBytes); a plain file of the same layout reads too.
#include "TWFTP.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "CredentialStore.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWFileEncryptStream.h"
#include "TWInputFile.h"
#include "TWKeepAside.h"
#include "TWPath.h"
#include "TWXmlFile.h"

namespace {

const char kPasswordKind[] = "ftp";

// Leading white space and a sign allowed, digits to the end, within range.
bool ReadID(const wxString& text, long& id)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const char* begin = utf8.data();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE)
        return false;
    // strtoll accepts "  -" followed by nothing only as no number (end ==
    // begin), so a digit was read.
    id = long(value);
    return true;
}

// The least id of 0 and above that is not in ids.
long UnusedID(const std::set<long>& ids)
{
    long id = 0;
    while (ids.count(id))
        ++id;
    return id;
}

bool ParseXML(wxXmlDocument& doc, const std::string& bytes)
{
    // A failed attempt is expected (the scrambled form) and no error.
    return !bytes.empty() && wxLoadXmlBounded(doc, bytes) && doc.GetRoot();
}

} // namespace

wxString removeFTPPrefix(const wxString& address)
{
    return address.StartsWith("ftp://") ? address.Mid(6) : address;
}

TWFTP::TWFTP() : requester(std::make_shared<Requester>())
{
    requester->owner = this;
    Load();
}

TWFTP::~TWFTP()
{
    // Workers still running hold the requester; their results are dropped.
    requester->owner = nullptr;
}

void TWFTP::Load()
{
    hosts.clear();
    storedIds.clear();
    movedKeys.clear();
    passwordsOfFile.clear();
    passwordsUnread.clear();
    unreadable = false;
    const wxString path = TWConfig::GetFTPHostFile().GetFullPath();
    // The default host list is for a first start only (TWIsAbsent).
    if (TWIsAbsent(path)) {
        AddDefaultHost();
        return;
    }

    std::string bytes;
    wxXmlDocument doc;
    bool parsed = false;
    wxString why;
    if (wxReadFileBytes(path, bytes, kMaxDataFileSize, &why)) {
        parsed = ParseXML(doc, bytes);
        if (!parsed) {
            TWScrambleBytes(bytes.data(), bytes.size(), 0);
            parsed = ParseXML(doc, bytes);
        }
    }
    if (!parsed) {
        unreadable = true;
        wxLogMessage("TWFTPHost cannot read %s", why.empty() ? path : why);
        return;
    }

    // A hand-edited file may give two hosts one id.  Every lookup, edit and
    // removal goes by id, so the later host would share the first one's
    // password and have its edits land on the first: it gets an id of its
    // own, above every id in the file, and reads no entry of the id it was
    // written with, which is the first host's.
    std::vector<bool> repeated;
    std::set<long> ids;
    bool heldSecret = false;
    for (const wxXmlNode* list = doc.GetRoot()->GetChildren(); list; list = list->GetNext()) {
        if (list->GetType() != wxXML_ELEMENT_NODE || list->GetName() != "FTPHost")
            continue;
        for (const wxXmlNode* node = list->GetChildren(); node; node = node->GetNext()) {
            wxString idText;
            if (!node->GetAttribute("ID", &idText)) {
                wxLogMessage("TWFTPHost host id is bad");
                continue;
            }
            TWFTPHost host;
            if (!ReadID(idText, host.id)) {
                wxLogMessage("TWFTPHost host id is not number %s", idText);
                continue;
            }
            host.label = node->GetAttribute("label");
            host.address = node->GetAttribute("address");
            host.httpAddress = node->GetAttribute("httpAddress");
            host.username = node->GetAttribute("username");
            // A clear-text password of an older file: used, and moved into
            // the credential store right after the load.
            host.password = node->GetAttribute("password");
            heldSecret = heldSecret || !host.password.empty();
            host.folder = node->GetAttribute("folder");
            repeated.push_back(!ids.insert(host.id).second);
            hosts.push_back(host);
        }
    }
    CredentialStore* store = CredentialStore::Get();
    const bool keeps = store->KeepsPasswords();
    for (size_t i = 0; i < hosts.size(); ++i) {
        TWFTPHost& host = hosts[i];
        if (repeated[i]) {
            const long fresh = *ids.rbegin() < LONG_MAX ? *ids.rbegin() + 1 : UnusedID(ids);
            wxLogMessage("TWFTPHost host id %ld is given twice; the later host %s gets id %ld",
                         host.id, host.label, fresh);
            host.id = fresh;
            ids.insert(fresh);
        }
        // An older version kept what was typed as the server: its user and
        // password go into their fields, which are what the entries of the
        // store are kept for.
        if (TWTakeUserOutOfAddress(host))
            heldSecret = true;
        if (!host.password.empty())
            passwordsOfFile[host.id] = host;
        // The host's own entry, stored for its address and user name, wins
        // over a password the file still holds (one typed in this session
        // where no store keeps passwords), unless it is empty.  A host
        // without an entry of its own (saved by an older version) still
        // finds the password of its address and user name; that entry is
        // its own until the next save gives it one under its id.
        wxString stored;
        const bool own = !repeated[i] && store->LookupItem(kPasswordKind, host.id, host.address,
                                                           host.username, stored);
        if (own && !stored.empty()) {
            host.password = stored;
        } else if (!own && host.password.empty()) {
            movedKeys.insert({host.address, host.username});
            store->Lookup(kPasswordKind, host.address, host.username, host.password);
        }
        if (!repeated[i])
            storedIds.insert(host.id);
        // A store that keeps nothing now (a locked keyring) may hold the
        // host's password all the same: unknown, not empty.
        if (!keeps && host.password.empty())
            passwordsUnread[host.id] = host;
    }
    if (hosts.empty())
        AddDefaultHost();
    // A password in the file goes into the store now, not at an edit that
    // may never come.  The file holds the only copy of it: it is written
    // without it only once the store keeps every host's password.
    std::set<long> stored;
    if (heldSecret && StorePasswords(stored) && store->KeepsPasswords()) {
        passwordsOfFile.clear();
        Save();
    }
}

void TWFTP::Save()
{
    // However a host reached the list, no address is written with a
    // password in it.
    for (TWFTPHost& host : hosts)
        TWTakeUserOutOfAddress(host);
    // The store follows the file: after a failed write, the file and the
    // store still agree with each other.
    if (!WriteList())
        return;
    // A password the file held leaves it once a store that keeps passwords
    // holds every host's; until then the file is its only copy.
    if (SavePasswords() && !passwordsOfFile.empty() && CredentialStore::Get()->KeepsPasswords()) {
        passwordsOfFile.clear();
        WriteList();
    }
}

bool TWFTP::WriteList()
{
    const wxString path = TWConfig::GetFTPHostFile().GetFullPath();
    wxXmlDocument doc;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "Tomewright");
    doc.SetRoot(root);
    TWXmlAppender list(TWXmlAppender(root).AppendElement("FTPHost"));
    for (const TWFTPHost& host : hosts) {
        // The password the file held for this host, while the host is
        // still the one it was held for.
        wxString password;
        // Once another password is typed for the host, the file's older
        // one is not written back: the next start asks for it instead.
        const auto held = passwordsOfFile.find(host.id);
        if (held != passwordsOfFile.end() && held->second.address == host.address &&
            held->second.username == host.username && held->second.password == host.password)
            password = held->second.password;
        wxXmlNode* node = list.AppendElement("Host");
        node->AddAttribute("ID", wxString::Format("%ld", host.id));
        node->AddAttribute("label", host.label);
        node->AddAttribute("address", host.address);
        node->AddAttribute("httpAddress", host.httpAddress);
        node->AddAttribute("username", host.username);
        node->AddAttribute("password", password);
        node->AddAttribute("folder", host.folder);
    }

    wxMemoryOutputStream out;
    if (!doc.Save(out, 2)) {
        wxLogMessage("TWFTPHost cannot build %s", path);
        return false;
    }
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    TWScrambleBytes(bytes.data(), bytes.size(), 0);

    if (unreadable && !TWIsAbsent(path)) {
        wxString aside = wxAsideName(path);
        if (!wxKeepAside(path, aside)) {
            wxLogMessage("TWFTPHost cannot move the unreadable %s aside; it is kept", path);
            return false;
        }
        wxLogMessage("TWFTPHost moved the unreadable %s to %s", path, aside);
    }
    unreadable = false;
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0777, wxPATH_MKDIR_FULL);
    return wxSaveFileAtomically(path, bytes);
}

bool TWFTP::StorePasswords(std::set<long>& ids)
{
    bool allStored = true;
    CredentialStore* store = CredentialStore::Get();
    for (TWFTPHost& host : hosts) {
        // A password the load could not read is read again; while it still
        // cannot be, the store's entry is not replaced by an empty one.
        const auto unread = passwordsUnread.find(host.id);
        if (unread != passwordsUnread.end()) {
            if (!host.password.empty() || unread->second.address != host.address ||
                unread->second.username != host.username) {
                passwordsUnread.erase(unread);
            } else if (store->LookupItem(kPasswordKind, host.id, host.address, host.username,
                                         host.password)) {
                passwordsUnread.erase(unread);
            } else {
                ids.insert(host.id);
                allStored = false;
                continue;
            }
        }
        // Ids are unique once loaded; a list built otherwise still never
        // lets a later host of an id overwrite the first one's entry.  An
        // empty password is stored as well, so that the host does not fall
        // back on an entry of its address and user name.  When no store
        // can be reached the password stays in memory for this session only.
        if (ids.insert(host.id).second &&
            !store->StoreItem(kPasswordKind, host.id, host.address, host.username,
                              wxString::Format("host %ld, %s@%s", host.id, host.username,
                                               host.address),
                              host.password))
            allStored = false;
    }
    return allStored;
}

bool TWFTP::SavePasswords()
{
    std::set<long> ids;
    const bool allStored = StorePasswords(ids);
    CredentialStore* store = CredentialStore::Get();
    for (long id : storedIds)
        if (!ids.count(id))
            store->ClearItem(kPasswordKind, id); // a removed host's
    storedIds = ids;
    // The older entries that hosts read at load are nobody's once every
    // host has its own, unless they are the remembered host's as well.  A
    // store that failed leaves them: they are the only copy.
    if (allStored) {
        const TWFTPHost& remembered = TWConfig::Get()->defaultHost;
        for (const Key& key : movedKeys)
            if (key.first != remembered.address || key.second != remembered.username)
                store->Clear(kPasswordKind, key.first, key.second);
        movedKeys.clear();
    }
    return allStored;
}

void TWFTP::ClearUnusedAddressEntries(const TWFTPHost& remembered)
{
    // Hosts of a file that cannot be read may read any of them.  The store
    // lists this data folder's entries only: those of other data folders
    // and of older versions are read by hosts this list does not know.
    if (unreadable)
        return;
    CredentialStore* store = CredentialStore::Get();
    std::vector<CredentialStore::AddressAndUser> entries;
    if (!store->ListAddressEntries(kPasswordKind, entries))
        return;
    for (const Key& key : entries) {
        if (!remembered.password.empty() && key.first == remembered.address &&
            key.second == remembered.username)
            continue;
        if (movedKeys.count(key))
            continue; // a listed host without an entry of its own reads it
        store->Clear(kPasswordKind, key.first, key.second);
    }
}

void TWFTP::AddDefaultHost()
{
    const TWConfig* config = TWConfig::Get();
    TWFTPHost host;
    host.id = 0;
    host.label = "For testing";
    host.address = config->GetSetting("testFTPHostAddress");
    host.httpAddress = config->GetSetting("testFTPHostHttpAddress");
    host.username = config->GetSetting("testFTPHostUsername");
    hosts.push_back(host);
}

long TWFTP::Add(TWFTPHost& host)
{
    host.id = GetNewID();
    hosts.push_back(host);
    Save();
    return host.id;
}

void TWFTP::Remove(long id)
{
    const long order = GetHostOrder(id);
    if (order < 0)
        return;
    hosts.erase(hosts.begin() + order);
    Save();
}

void TWFTP::Update(long id, const TWFTPHost& host)
{
    const long order = GetHostOrder(id);
    if (order < 0)
        return;
    TWFTPHost& stored = hosts[order];
    stored.label = host.label;
    stored.address = host.address;
    stored.httpAddress = host.httpAddress;
    stored.username = host.username;
    stored.password = host.password;
    stored.folder = host.folder;
    Save();
}

bool TWFTP::GetHost(long id, TWFTPHost& host) const
{
    const long order = GetHostOrder(id);
    if (order < 0)
        return false;
    host = hosts[order];
    return true;
}

long TWFTP::GetHostOrder(long id) const
{
    for (size_t i = 0; i < hosts.size(); ++i)
        if (hosts[i].id == id)
            return long(i);
    return -1;
}

void TWFTP::GetHostList(std::vector<TWFTPHost>& list) const
{
    list.insert(list.end(), hosts.begin(), hosts.end());
}

long TWFTP::GetNewID() const
{
    long id = 0;
    for (const TWFTPHost& host : hosts)
        if (host.id >= id)
            id = host.id + 1;
    return id;
}

bool TWFTP::IsExist(long id) const
{
    return GetHostOrder(id) >= 0;
}
