// Tree removal as a clean-up must do it: every entry judged on itself, a
// link removed and never followed.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

// Removes name in folder (a descriptor, or AT_FDCWD with a path) and
// everything below it, the way a clean-up must: every entry is judged on
// itself, never through a link, so a link anywhere in the tree, name
// included, is removed and never followed; only the components that lead
// to name are followed, as the caller named them.  A folder in the tree
// that its mode keeps closed to its owner (a tool or an unpacked package
// left it so) is opened up to the owner first.  True when nothing is left
// at name (also when nothing was there); false at the first entry that
// cannot be removed, the rest left as it is (errno says why).  With stop,
// asked between two entries, it ends in the same way (errno ECANCELED)
// once stop answers true: TWStopRequested, or a stop that grants the
// removal a moment more.
bool TWRemoveTreeAt(int folder, const std::string& name,
                    const std::function<bool()>& stop = nullptr);
bool wxRemoveTree(const wxString& path);
// Opens the open folder fd up to its owner when its mode keeps it closed (a
// tool or an unpacked package left it so): its entries cannot be read or
// removed otherwise.  False, errno set, when that cannot be done.
bool TWOpenUpFolder(int fd);
// Removes everything in the open folder fd the way TWRemoveTreeAt does,
// the folder itself being the one that was opened (and judged) whatever
// its name has become meanwhile.  fd stays the caller's, open.  True when
// the folder is empty; false at the first entry that cannot be removed
// (errno says why).
bool TWEmptyFolder(int fd);
