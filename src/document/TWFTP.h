// The FTP host list (ftp.cfg) and the FTP operations the dialogs start.
//
// A TWFTP belongs to one dialog: it loads the list when it is built, writes
// the whole list at every Add, Remove and Update, and starts list, make-
// folder and upload operations on worker threads.  Results reach the bus
// (ids 6-11) on the GUI thread; a result whose TWFTP is gone is dropped, so
// it is never handled by a dialog that did not ask for it.
#pragma once

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "TWFTPHost.h"

// The address without one leading, lower-case "ftp://".
wxString removeFTPPrefix(const wxString& address);

// Why an operation failed, as far as the server showed it.
struct TWFTPFailure
{
    // The server's reply to the step that failed, fit to show (no control
    // characters, bounded, the password masked); empty when it said nothing.
    wxString serverReply;
    // A step ran out of time: the server did not answer, or not in full,
    // within the time-out.
    bool noAnswer = false;
    // Why the step failed where no reply of the server says it (the host
    // not found, the connection refused, a name that cannot be sent), as
    // the log has it, fit to show; empty otherwise.
    wxString cause;
    // The step that ran out of time was the connection itself: nothing
    // answered at the address (noAnswer is set as well).
    bool noConnection = false;
    // The folder holds more names than a listing may bring
    // (TWFTPConnection::ListingLimit).
    bool tooManyNames = false;
    // All of an upload's data reached the server under a temporary name,
    // but no reply said that the server kept it; the file of the upload's
    // own name was not touched.
    bool unconfirmed = false;
    // The temporary name under which a failed upload may have left a file
    // in the folder (it could not be removed); empty when none.
    wxString leftBehind;
    // What the folder held under the upload's own name just before the
    // data went, as its listing showed: what readers of that name meet
    // after a failed upload.
    enum class Before
    {
        Unknown, // the folder could not be listed
        NoFile,  // no file of that name
        File,    // a file of that name, left as it was
    };
    Before before = Before::Unknown;
};

class TWFTP
{
public:
    TWFTP(); // loads the list
    ~TWFTP();
    TWFTP(const TWFTP&) = delete;
    TWFTP& operator=(const TWFTP&) = delete;

    // The host list.  Passwords live in the credential store (kind "ftp",
    // under the host's id with its address and user name), never in
    // ftp.cfg: a file that holds one (in an address, or from an older
    // version) is written without it as soon as a store that keeps
    // passwords holds it, at the load when it can; until then every save
    // writes it back for its host.
    void Load();
    void Save();
    void AddDefaultHost();
    long Add(TWFTPHost& host);
    void Remove(long id);
    void Update(long id, const TWFTPHost& host);
    bool GetHost(long id, TWFTPHost& host) const;
    long GetHostOrder(long id) const;
    void GetHostList(std::vector<TWFTPHost>& list) const;
    long GetNewID() const;
    bool IsExist(long id) const;

    // Clears every entry of this data folder of an address and user name
    // in the credential store that neither remembered (the upload
    // dialog's remembered host, when it has a password) nor a host of this
    // list reads: the entries of hosts that were once the remembered one.
    // Nothing when the file could not be read or the store cannot be
    // searched; never an entry of another data folder or an older version.
    void ClearUnusedAddressEntries(const TWFTPHost& remembered);

    // Operations, each on a worker of its own; GUI thread.  Each ends in
    // exactly one bus id, also when its worker cannot start.
    void GetDirList(const TWFTPHost& host, const wxString& folder, void* tag);
    void CreateFolder(const TWFTPHost& host, const wxString& parent, const wxString& name);
    void UploadFile(const TWFTPHost& host, const wxFileName& file);

    // Results, on the GUI thread: they set the fields, then deliver the id.
    // failure says why the operation failed.
    void OnGetDir(bool ok, const wxString& folder, const wxArrayString& names, void* tag,
                  const TWFTPFailure& failure = TWFTPFailure());
    void OnNewDir(bool ok, const wxString& name, const TWFTPFailure& failure = TWFTPFailure());
    void OnUploadFile(bool ok, wxFileName file, const TWFTPFailure& failure = TWFTPFailure(),
                      bool storedDirectly = false);

    // The message for the user after a failed operation: the translation
    // of key and, under it, what the server said, when it said anything,
    // or else why the step failed without a reply.
    // A folder with too many names to list is told as such instead.
    // When the server did not answer in time, that is the message instead:
    // the address, user name and password were never tried.  A connection
    // that was never made is told as such.  An upload the server did not
    // confirm is told so in place of key, with what readers of its name
    // meet (the file that was there before, none, or whatever was there),
    // and the temporary file a failed upload may have left is named at the
    // end.
    wxString FailureMessage(const char* key) const;

    // The connection settings of every operation: the FTP port 21 and 10
    // seconds for the connection and every wait; tests use their own.
    static void SetConnectionSettings(int port, int timeoutSeconds);
    static int GetPort();
    static int GetTimeout();

    std::vector<TWFTPHost> hosts;
    wxArrayString dirList;
    wxString currentDir;
    // The server's reply to the step that failed the last operation, fit
    // to show (no control characters, bounded, the password masked);
    // empty after a success or when the server said nothing.
    wxString serverReply;
    // The last operation failed because the server did not answer in time.
    bool noAnswer = false;
    // ... and no connection to it was made in that time.
    bool noConnection = false;
    // The last listing failed: the folder holds too many names to list.
    bool tooManyNames = false;
    // Why the last operation failed where the server gave no reply; empty
    // after a success.
    wxString failureCause;
    // The last upload's data all reached the server, which did not confirm
    // that it kept it (TWFTPFailure::unconfirmed).
    bool uploadUnconfirmed = false;
    // What the folder held under the last failed upload's name before it
    // (TWFTPFailure::before).
    TWFTPFailure::Before uploadBefore = TWFTPFailure::Before::Unknown;
    // The temporary file the last upload may have left in the folder
    // (TWFTPFailure::leftBehind); empty after a success.
    wxString leftBehind;
    // The last upload succeeded, but the server would not rename the file
    // into place: it was written over the old one directly, so a reader
    // may have met it half-written.
    bool storedDirectly = false;

    // What workers hold of their requester: on the GUI thread, owner is the
    // TWFTP while it lives and null afterwards.
    struct Requester
    {
        TWFTP* owner = nullptr;
    };

private:
    // ftp.cfg as the list is now (the unreadable file it replaces moved
    // aside first); false when it could not be written.
    bool WriteList();
    // Puts each host's password under its id, once the file is written;
    // false when one could not be stored.
    bool SavePasswords();
    // The store half of it: each host's password under its id (ids gets
    // the ids); false when one could not be stored.
    bool StorePasswords(std::set<long>& ids);
    // Keeps why an operation failed; a success forgets it.
    void Remember(bool ok, const TWFTPFailure& failure);

    using Key = std::pair<wxString, wxString>; // address, user name

    // Ids whose credential-store entries this list knows of; the entries of
    // ids no host has any more are removed at the next save.
    std::set<long> storedIds;
    // Entries of an address and user name, as older versions kept the
    // passwords, that hosts without an entry of their own read at load
    // (whether or not the store held one): once the next save has put each
    // password under its host's id, this data folder's copies are removed
    // (the remembered host of the upload dialog keeps its own); an older
    // version's own entry stays for whoever else reads it.
    std::set<Key> movedKeys;
    // The hosts whose password the file held when it was loaded, by id, as
    // they were then (address, user name, password), while no store that
    // keeps passwords holds theirs: the file is its only copy, and each
    // save writes it back for as long as the host has that address and
    // user name.
    std::map<long, TWFTPHost> passwordsOfFile;
    // The hosts, by id and as they were loaded, whose password the store
    // could not give because it kept none then (a locked keyring): their
    // entries are neither replaced by an empty password nor removed while
    // they still cannot be read.
    std::map<long, TWFTPHost> passwordsUnread;
    // The file could be read in neither form: it is moved aside before the
    // next save instead of being overwritten.
    bool unreadable = false;
    std::shared_ptr<Requester> requester;
};
