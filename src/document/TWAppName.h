// The rule an app's name must follow before it becomes part of a file or
// folder name (the package folders, the packages, the app's temporary files).
// The editing pages check names with the same function, so a name the user
// can type is a name the program can build with.
#pragma once

#include <wx/string.h>

#include <cstddef>

// The most characters an app name may have: the name field holds no more,
// and a name given on the command line is cut to them.
constexpr size_t kAppNameMaxLength = 26;

// True when name can stand as one component of a path: it is not empty, is
// neither "." nor "..", and holds no "/", no "\\" and no control character.
// Otherwise false, and *why (when given) receives a sentence for the user
// that says what to change.
bool TWIsSafeAppName(const wxString& name, wxString* why = nullptr);
