// The parts of the start-up that need no display: the command line and the
// message catalogs.  TWMain uses them; tests call them directly.
#pragma once

#include <wx/cmdline.h>
#include <wx/string.h>

#include <memory>
#include <string>
#include <vector>

class wxSingleInstanceChecker;

// What the command line asks for: tomewright [-n name] [ebook ...]
struct TWCommandLine
{
    std::vector<wxString> bookPaths; // in command-line order, unchanged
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
// save.  Takes the lock for dataFolder, a file of the user's alone in that
// folder (made when missing), held while the checker lives; null when
// another running instance holds it.  A lock left by an instance that was
// killed is taken over, also while that instance is a zombie or its process
// id serves another process.  A lock that cannot be made at all does not
// keep the program from starting.  Nothing else is written.
std::unique_ptr<wxSingleInstanceChecker> TWTakeInstanceLock(const wxString& dataFolder);
