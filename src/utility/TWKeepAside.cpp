#include "TWKeepAside.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TWPath.h"
#include "TWSystemError.h"

wxString wxAsideName(const wxString& path)
{
    const wxString stamp = wxDateTime::Now().Format("%Y%m%d-%H%M%S");
    wxString aside = path + ".bad-" + stamp;
    for (int n = 2; wxFileName::Exists(aside, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW); ++n)
        aside = wxString::Format("%s.bad-%s-%d", path, stamp, n);
    return aside;
}

int TWRenameAside(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system without the flag: the name is judged once more just
    // before the rename, and the caller chose it free a moment ago.
    struct stat taken;
    if (::fstatat(toFolder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

TWLeftInPlace TWWhyLeftInPlace(const wxString& path)
{
    const std::string native = path.utf8_string();
    struct stat entry;
    if (::stat(native.c_str(), &entry) != 0) {
        struct stat link;
        if (::lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return TWLeftInPlace::LinkLeadsNowhere;
    } else if (!S_ISREG(entry.st_mode)) {
        return TWLeftInPlace::NoFile;
    }
    return TWLeftInPlace::RenameFailed;
}

bool wxKeepAside(const wxString& path, wxString& aside)
{
    const std::string native = path.utf8_string();
    struct stat entry;
    if (::lstat(native.c_str(), &entry) != 0)
        return false;
    if (S_ISREG(entry.st_mode)) {
        errno = TWRenameAside(AT_FDCWD, native, AT_FDCWD, aside.utf8_string());
        return errno == 0;
    }
    // A FIFO, a device, a folder or a socket is nobody's damaged file; a
    // link that leads nowhere (a synced folder not mounted yet) must still
    // be there when its target comes back.
    struct stat reached;
    if (!S_ISLNK(entry.st_mode) || ::stat(native.c_str(), &reached) != 0 ||
        !S_ISREG(reached.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // The file the link leads to is renamed in its own folder, whatever its
    // size: a copy of a huge file would take as long as the file is large.
    const std::string real = TWRealPath(native);
    if (real.empty())
        return false;
    const wxString kept = wxAsideName(wxString::FromUTF8(real));
    errno = TWRenameAside(AT_FDCWD, real, AT_FDCWD, kept.utf8_string());
    if (errno != 0)
        return false;
    aside = kept;
    // An empty file where the target was keeps the link leading to a
    // regular file, which the next save replaces through it.
    const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        TWLogSystemError(errno, "Cannot put an empty file at " + wxString::FromUTF8(real) +
                                    ", where the link " + path + " leads");
        return true;
    }
    ::fchmod(fd, reached.st_mode & 07777);
    ::close(fd);
    return true;
}

bool wxKeepPrivate(const wxString& path, int mode)
{
    const std::string native = path.utf8_string();
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const mode_t now = st.st_mode & 07777;
    const mode_t wanted = now & static_cast<mode_t>(mode);
    if (wanted == now)
        return true;
    if (::chmod(native.c_str(), wanted) != 0) {
        wxLogError("%s is open to other users (mode %04o) and could not be made private: %s", path,
                   unsigned(now), wxString(strerror(errno)));
        return false;
    }
    wxLogMessage("%s was open to other users (mode %04o): it is now %04o", path, unsigned(now),
                 unsigned(wanted));
    return true;
}
