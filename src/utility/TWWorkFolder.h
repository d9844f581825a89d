// The work folder of one job: an export run, a re-signing, an asset build,
// one certificate read, one index upload.
//
// The private temporary root is shared by every running instance of the
// user, whatever their data folders, so no job may work in a folder of a
// fixed name there, nor empty one: it would empty another instance's work,
// or pack its files.  Each job takes a folder of a fresh name below
// TWOutputTempPath, holds a lock on it (flock on the folder) for
// as long as the job lives, and removes it with everything in it at the
// end, whatever the outcome.
//
// What a job that could not end (a killed program) left there is removed
// when a later job on a worker thread takes its folder.  A name proves
// nothing about who made a folder (the output folder may be a link to a
// folder of the user's, where "export-Thesis" is a name like any other), so
// a folder is removed only when the program can show it made it: the
// folder, opened without following a link, bears a job's name
// ("<job>-XXXXXX"), holds the mark every work folder gets when it is made,
// and its lock is free (no running job of this instance or another holds
// it).  Nothing else there is touched, and what goes is the folder so
// judged, emptied through its descriptor: a folder renamed onto its name
// meanwhile stays.  The job works in a folder inside the marked one, so it
// finds its folder empty.
#pragma once

#include <wx/string.h>

// The jobs that take a work folder; each names its folders.  Named here, a
// caller cannot take a folder of a job the clean-up does not know.
enum class TWJob
{
    Export,
    Resign,
    Index,
    ApktoolFramework,
    Certificate,
    Assets,
    Keystore,
};

class TWWorkFolder
{
public:
    // A fresh folder "<job>-XXXXXX", marked as the program's.  On failure
    // IsOk() is false and Why() is the text for the user, with the
    // system's reason.
    explicit TWWorkFolder(TWJob job);
    // Removes the folder and everything in it (links are removed, never
    // followed), then gives up the lock.  A stopped job's removal goes on
    // half a second after the stop at most: what is left then keeps its
    // mark, and a later job's clean-up removes it.
    ~TWWorkFolder();

    TWWorkFolder(const TWWorkFolder&) = delete;
    TWWorkFolder& operator=(const TWWorkFolder&) = delete;

    bool IsOk() const { return !path.empty(); }
    // Where the job works: empty when the job begins.
    const wxString& Path() const { return path; }
    const wxString& Why() const { return why; }

private:
    wxString folder; // the marked "<job>-XXXXXX" that holds path
    wxString path;
    wxString why;
    int lock = -1; // folder, open and locked while the job lives
};
