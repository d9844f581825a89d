// The work folder of one job: an export run, a re-signing, an asset build,
// one certificate read, one index upload.
//
// The private temporary root is shared by every running instance of the
// user, whatever their data folders, so no job may work in a folder of a
// fixed name there, nor empty one: it would empty another instance's work,
// or pack its files.  Each job takes a folder of a fresh name below
// TWConfig::GetOutputTempPath, holds a lock on it (flock on the folder) for
// as long as the job lives, and removes it with everything in it at the
// end, whatever the outcome.  What a job that could not end (a killed
// program) left there is removed when a later job on a worker thread takes
// its folder: a folder of a job's name ("<job>-XXXXXX") whose lock nobody
// holds belongs to no running job, of this instance or another.  Nothing
// else there is touched.
#pragma once

#include <wx/string.h>

class TWWorkFolder
{
public:
    // job names the folder ("export", "resign", ...; one the clean-up
    // knows): a fresh name "<job>-XXXXXX".  On failure IsOk() is false and
    // Why() is the text for the user, with the system's reason.
    explicit TWWorkFolder(const wxString& job);
    // Removes the folder and everything in it (links are removed, never
    // followed), then gives up the lock.
    ~TWWorkFolder();

    TWWorkFolder(const TWWorkFolder&) = delete;
    TWWorkFolder& operator=(const TWWorkFolder&) = delete;

    bool IsOk() const { return !path.empty(); }
    const wxString& Path() const { return path; }
    const wxString& Why() const { return why; }

private:
    wxString path;
    wxString why;
    int lock = -1; // the folder, open and locked while the job lives
};
