// Repacking a folder whose archive was made moments ago, after a few of its
// files changed: the compressed data of every file that is still the same
// is copied from the earlier archive instead of being compressed again.
//
// The iOS export packs one bundle twice (device testing, then App Store);
// between the two only the property lists, the profile and the signature
// change, while the books make up nearly all of the bytes.
#pragma once

#include <wx/string.h>

#include <map>
#include <string>

// What a folder's files looked like when it was packed: enough of each
// file's status to know, later, that it was not touched since.
class TWZipSnapshot
{
public:
    // Records every regular file below folder.  Call right before packing.
    // False, the snapshot empty and errno kept, when a folder's entries
    // could not all be read.
    bool Take(const wxString& folder);
    bool IsEmpty() const { return files.empty(); }
    void Clear() { files.clear(); }

    // True when the file at path (relative to the folder) has the status it
    // had when the snapshot was taken, and was already settled then (its
    // times lie clearly before the snapshot, so a change in the same clock
    // tick cannot hide).
    bool Unchanged(const std::string& relative, const std::string& absolute) const;

private:
    struct Status
    {
        unsigned long long device, inode, size;
        long long mtimeNs, ctimeNs;
        unsigned mode;
    };
    static bool Read(const std::string& path, Status& status);

    std::map<std::string, Status> files;
    long long takenNs = 0;
};

// Writes archive from folder exactly as CreateZipFromDir lays it out (same
// entry names, order, modes and links), reusing the compressed entries of
// previous for the files snapshot says are unchanged.  archive may be
// previous itself: the new archive is written under a temporary name and
// renamed over it when complete.  False on any read or write error (an
// existing archive then stays as it was).  reusedEntries, when given,
// receives how many entries were copied rather than packed.
bool UpdateZipFromDir(const wxString& folder, const wxString& previous,
                      const TWZipSnapshot& snapshot, const wxString& archive,
                      size_t* reusedEntries = nullptr);
