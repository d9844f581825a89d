// The parts of the start-up that need no display: the command line, the
// message catalogs and the instance lock.  TWMain uses them; tests call them
// directly.
#pragma once

#include <wx/cmdline.h>
#include <wx/string.h>

#include <memory>
#include <string>
#include <vector>

// What the command line asks for: tomewright [-n name] [ebook ...]
struct TWCommandLine
{
    std::vector<wxString> bookPaths; // in command-line order, each made absolute (TWAbsolutePath)
    wxString appName;                // -n / --name; empty when absent
    bool isCmdLineRun = false;       // at least one e-book path was given
};

// Installs the program's table (-n/--name with a value, then any number of
// e-book paths; no help or verbose option) and "-" as the only switch.
void TWSetupCommandLine(wxCmdLineParser& parser);
// Reads a parsed command line.  Without a path, -n is ignored.
TWCommandLine TWReadCommandLine(const wxCmdLineParser& parser);
// GTK's own start-up takes --name and its value out of the command line (for
// the windows' class) before the program's parser sees them.  Gives args
// (the program's path first) with each --name written as the short option:
// "--name X" and "--name=X" become the one word "-n=X", which GTK leaves
// alone and the parser reads as "-n X"; a --name without a value becomes
// "-n", refused as that is.  Read as the parser reads: the word after a
// separate -n is its value, and nothing after "--" is an option.  Every
// other word stays as it is.
std::vector<std::string> TWKeepOptionsFromToolkit(const std::vector<std::string>& args);

// The position in args (the program's path first) of the first word after
// the program's path that is not UTF-8 text, or 0 when there is none.  The
// toolkit would drop such a word with a warning, and every word after it
// would move: a book's path read as the app's name.
size_t TWFirstArgumentNotUTF8(const std::vector<std::string>& args);
// What the program says when it refuses that word: its position, the word
// with its odd bytes escaped, and the usage.
std::string TWArgumentNotUTF8Message(const std::vector<std::string>& args, size_t position);

// Makes the catalogs "lang" and "en" of the resources folder (<folder>/en/)
// the program's translations for English.  The C library's locale is not
// changed, so no locale needs to be installed on the machine.  False when
// a catalog is missing.
bool TWLoadCatalogs(const wxString& resourcesFolder);

// Why the program cannot start with this resources folder: empty when the
// folder holds the window layouts (res.zip) and both catalogs, else one
// sentence that names the folder and what it lacks.  Without a layout
// nothing can be shown, and without the catalogs every text is a key.
wxString TWCheckResources(const wxString& folder);
// The same kind of sentence for files that are there but could not be
// loaded: what names them ("the window layouts"), then where they are.
wxString TWResourcesUnreadable(const wxString& what, const wxString& where);

// One instance of the program at a time per data folder: two would copy
// over each other's images and drop each other's apps from the list they
// save.  The kernel's lock on the file ".instance.lock" of the folder is the
// one judge: the system drops it when the instance ends, however it ends, so
// a lock left by a killed instance is free again, and what the file holds
// means nothing.  The file is never removed, or a start could lock a new file
// while another instance holds the old one.
class TWInstanceLock
{
public:
    enum class State
    {
        Held,     // this instance alone uses the folder while the object lives
        InUse,    // another running instance holds the lock
        Unusable, // the file is there but cannot be locked: Problem() says why
        NotMade,  // no file is there and none can be made (see the constructor)
    };

    // Takes the lock without waiting for the instance that holds it.  Makes
    // the data folder when it is missing, and the lock file (this user's
    // alone, mode 0600).  What stands in the file's place and is no file (a
    // folder, a link, a dangling link, a FIFO) is moved aside, never
    // followed, and a lock file of this user with another mode gets 0600
    // back; Notes() says so for the log, which does not exist yet.  Nothing
    // else is written.  A folder where no lock file is and none can be made
    // (read-only, full, not a folder) is NotMade: the program cannot tell
    // whether another instance uses it, and does not start.
    explicit TWInstanceLock(const wxString& dataFolder);
    ~TWInstanceLock();
    TWInstanceLock(const TWInstanceLock&) = delete;
    TWInstanceLock& operator=(const TWInstanceLock&) = delete;

    State GetState() const { return state; }
    const wxString& GetPath() const { return path; }
    // The system's reason when the state is Unusable or NotMade.
    const wxString& Problem() const { return problem; }
    // What was repaired, or why no lock is held, one log line each.
    const std::vector<wxString>& Notes() const { return notes; }

private:
    State state = State::NotMade;
    wxString path;
    wxString problem;
    std::vector<wxString> notes;
    // Kept open for the whole run: closing it drops the lock.
    int fd = -1;
};
