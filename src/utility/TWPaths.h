// The program's folders as the environment names them: the data root, the
// resources, the private temporary folder and the folder of the jobs' work
// folders.  Every layer reads them here, TWConfig's path functions too.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

// The data root that the document and work folders share
// ($XDG_DATA_HOME/Tomewright, by default ~/.local/share/Tomewright).  Empty
// when the environment names a root that cannot be used; never another
// folder in its place.  problem, when given, is then why, as a sentence for
// the user that names the variable and its value: XDG_DATA_HOME (or HOME,
// where that is unset or empty) is not UTF-8 text or not an absolute path;
// it is emptied when the root can be used.
wxString TWDocumentPath(wxString* problem = nullptr);

// The resources folder: $TOMEWRIGHT_RESOURCES when set, else
// share/Tomewright beside the executable's bin folder (the same layout in
// the build tree and in an installed tree).
wxString TWResourcesPath();
// The resources archive, res.zip in the resources folder.
wxFileName TWResourceFile();

// The private per-user temporary root: a folder of mode 0700 owned by this
// user in the system's temporary folder, or when none can be made there (an
// unwritable TMPDIR), "Tomewright/tmp" in the user's cache folder
// ($XDG_CACHE_HOME, by default ~/.cache).  Every temporary name of the
// program (the jobs' work folders below TomewrightOutput) lives below it,
// never directly in the shared /tmp.  Empty (and logged) when neither can
// be made: the caller refuses its work then, and why (when given) is the
// text for the user, naming the folders.
wxString TWTempPath(wxString* why = nullptr);
// temp + "/TomewrightOutput": the folder that holds the work folder of every
// job (TWWorkFolder), never a job's work folder itself.  Created when
// missing; empty when there is no temporary root.
wxFileName TWOutputTempPath();
