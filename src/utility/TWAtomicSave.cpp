#include "TWAtomicSave.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TWDescriptor.h"
#include "TWInputFile.h"
#include "TWPath.h"
#include "TWStop.h"
#include "TWSystemError.h"

namespace {

// A save refused for what stands at path, logged as a failed write is:
// "Cannot save X: it is a device", carrying error for the failing step.
void LogRefusedSave(const wxString& path, int error, const wxString& why)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT)
        .MaybeStore(kLogKeyWriteError, static_cast<wxUIntPtr>(error != 0 ? error : EINVAL))
        .Log("Cannot save %s: %s", path, why);
}

// The temporary name of a save of name: "." + name + "." + the six letters
// or digits mkstemp puts in place of XXXXXX.
bool IsTemporaryOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A save that was killed between writing and renaming leaves its temporary
// file, as large as the file itself.  Those of this file are removed when it
// is saved again, before the new one is written (on a full disk that may be
// what makes room).  One written to within the last minute may belong to a
// save still under way in another thread or process, and stays.
void RemoveStaleTemporaries(const std::string& dir, const std::string& name)
{
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    const time_t before = std::time(nullptr) - 60;
    while (dirent* entry = ::readdir(folder)) {
        if (!IsTemporaryOf(entry->d_name, name))
            continue;
        const std::string path = dir + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            st.st_mtime < before)
            ::unlink(path.c_str());
    }
    ::closedir(folder);
}

// A new file beside path under a name of its own (never an existing entry,
// so never a link): its descriptor, or -1 (logged).
int CreateBeside(const wxString& path, std::string& temp)
{
    wxFileName fn(path);
    const std::string dir = fn.GetPath().utf8_string();
    const std::string folder = dir.empty() ? std::string(".") : dir;
    const std::string name = fn.GetFullName().utf8_string();
    RemoveStaleTemporaries(folder, name);
    temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        TWLogSystemError(errno, "Cannot create a temporary file beside " + path);
    return fd;
}

// Gives the written temporary file its mode, syncs it and renames it over
// path, which replaces whatever stood under that name (a link included)
// instead of writing through it.  With regularOnly, what stands at path
// just before the rename must be a regular file or nothing: a rename
// replaces a device node or a FIFO as readily as a file.  writeError is the
// errno of a failed writing, 0 when the data was written.  On failure the
// temporary file goes.
bool CommitBeside(int fd, const std::string& temp, const wxString& path, mode_t mode, int writeError,
                  bool regularOnly = false)
{
    int error = writeError;
    if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    wxString why;
    if (error == 0 && regularOnly) {
        struct stat entry;
        if (::lstat(path.utf8_string().c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
            error = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
            why = S_ISDIR(entry.st_mode) ? wxSysErrorMsgStr(EISDIR) : "it is " + TWKindOf(entry.st_mode);
        }
    }
    if (error == 0 && ::rename(temp.c_str(), path.utf8_string().c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        if (why.empty())
            TWLogSystemError(error, "Cannot save " + path);
        else
            LogRefusedSave(path, error, why);
    }
    return error == 0;
}

} // namespace

namespace {

// Where a save of path goes: into target, the name to replace, when that
// is a regular file or nothing stands there yet.  A link the user put at
// path (a data folder synced elsewhere, a dotfile manager) stays a link,
// and the file it leads to is replaced in its own folder.  Anything else is
// left as it is, with the reason in why and an errno in error: a device or
// a FIFO (a log silenced with a link to /dev/null; a rename would put a
// file in its place), a folder, a socket, and a link that leads nowhere or
// into a loop (out of reach, TWIsAbsent: the link must still be there when
// its folder is mounted).
bool SaveTarget(const wxString& path, wxString& target, int& error, wxString& why)
{
    const std::string native = path.utf8_string();
    target = path;
    struct stat entry;
    if (::lstat(native.c_str(), &entry) != 0) {
        // Nothing there: a new file (a missing folder is the save's own to
        // make or meet).  A name that cannot be looked at (a file where
        // its folder should be, a folder closed to us) is out of reach, not
        // free.
        if (errno == ENOENT)
            return true;
        error = errno;
        why = wxSysErrorMsgStr(static_cast<unsigned long>(error));
        return false;
    }
    if (S_ISREG(entry.st_mode))
        return true;
    if (!S_ISLNK(entry.st_mode)) {
        // What the rename itself would say of a folder, in the system's words.
        error = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
        why = S_ISDIR(entry.st_mode) ? wxSysErrorMsgStr(EISDIR) : "it is " + TWKindOf(entry.st_mode);
        return false;
    }
    struct stat reached;
    if (::stat(native.c_str(), &reached) != 0) {
        error = errno;
        why = error == ENOENT ? wxString("it is a symbolic link that leads nowhere")
              : error == ELOOP ? wxString("it is a loop of symbolic links")
                               : "it is a symbolic link: " +
                                     wxSysErrorMsgStr(static_cast<unsigned long>(error));
        return false;
    }
    if (!S_ISREG(reached.st_mode)) {
        error = EINVAL;
        why = "it is a symbolic link to " + TWKindOf(reached.st_mode);
        return false;
    }
    const std::string real = TWRealPath(native);
    if (real.empty()) {
        error = errno != 0 ? errno : ENOENT;
        why = "it is a symbolic link: " + wxSysErrorMsgStr(static_cast<unsigned long>(error));
        return false;
    }
    target = wxString::FromUTF8(real);
    return true;
}

} // namespace

bool TWCanReplace(const wxString& path, wxString* why)
{
    wxString target;
    wxString reason;
    int error = 0;
    if (SaveTarget(path, target, error, reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

bool wxSaveFileAtomically(const wxString& named, const void* data, size_t length, int mode)
{
    wxString path;
    wxString why;
    int refusal = 0;
    if (!SaveTarget(named, path, refusal, why)) {
        LogRefusedSave(named, refusal, why);
        return false;
    }
    std::string temp;
    int fd = CreateBeside(path, temp);
    if (fd < 0)
        return false;

    // Keep the mode of the file being replaced; a new file gets the usual
    // mode for the user's umask.
    struct stat st;
    mode_t fileMode;
    if (mode >= 0)
        fileMode = static_cast<mode_t>(mode);
    else if (::stat(path.utf8_string().c_str(), &st) == 0)
        fileMode = st.st_mode & 07777;
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        fileMode = 0666 & ~mask;
    }
    const int writeError = TWWriteAll(fd, data, length) ? 0 : errno;
    // The name is judged again at the rename: it may have become a device
    // or a FIFO while the file was written.
    return CommitBeside(fd, temp, path, fileMode, writeError, true);
}

bool wxSaveFileAtomically(const wxString& path, const std::string& bytes, int mode)
{
    return wxSaveFileAtomically(path, bytes.data(), bytes.size(), mode);
}

bool wxCanWriteInFolder(const wxString& folder, wxString* reason)
{
    std::string probe = folder.utf8_string() + "/.tomewright-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // A block's worth: a full disk refuses it, at the write or the sync.
        const std::string bytes(4096, '\0');
        if (!TWWriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        ::unlink(probe.c_str());
    }
    if (error != 0 && reason)
        *reason = wxString(strerror(error));
    return error == 0;
}

bool wxCopyFileAtomically(const wxString& source, const wxString& target)
{
    TWInputFile in(source, TWLinks::Follow);
    if (!in.IsOpened()) {
        in.LogRefusal("Cannot copy " + source + " to " + target);
        return false;
    }
    std::string temp;
    int out = CreateBeside(target, temp);
    if (out < 0)
        return false;
    const int copyError = TWCopyData(in.Descriptor(), out) ? 0 : errno;
    return CommitBeside(out, temp, target, in.Info().st_mode & 0777, copyError);
}
