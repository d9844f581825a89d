// The program's folders as the environment names them: the data root, the
// resources, the private temporary folder and the folder of the jobs' work
// folders.  Every layer reads them here; TWConfig's path functions read
// them from here too.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

// The data root ($XDG_DATA_HOME/Tomewright, by default
// ~/.local/share/Tomewright).  Empty when the environment names a root that
// cannot be used, with the sentence for the user in problem (when given);
// never another folder in its place.
wxString TWDocumentPath(wxString* problem = nullptr);

// The resources folder: $TOMEWRIGHT_RESOURCES when set, else
// share/Tomewright beside the executable's bin folder.
wxString TWResourcesPath();
// The resources archive, res.zip in the resources folder.
wxFileName TWResourceFile();

// The private temporary folder, as TWConfig::GetTempPath describes it.
wxString TWTempPath(wxString* why = nullptr);
// temp + "/TomewrightOutput", as TWConfig::GetOutputTempPath describes it.
wxFileName TWOutputTempPath();
