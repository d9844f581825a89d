// Builders for document-model fixtures: images, e-book folders and apps,
// made the same way by every test that needs one.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

class TWApp;

namespace tw::test {

// A PNG or JPEG image of width x height pixels (a gradient, so that a
// scaled copy differs from the original) written to path.
bool WritePng(const std::string& path, int width, int height);
bool WriteJpeg(const std::string& path, int width, int height);

// An e-book folder parent/name: data/bookinfo.xml whose root "bookinfo"
// carries title, and content/medium/page1.jpg and page2.jpg.  Returns the
// folder's path.
std::string MakeEBookFolder(const std::string& parent, const std::string& title,
                            const std::string& name = "book");

// Forgets every document of this test program: the app list singleton (not
// saved), both in-memory profile lists, the test seams of the build
// settings, and every file of the document folder.
void ResetDocuments();

// A new app (the TWApp() of the program: fresh id, default images) with
// name and the given local e-book folders, added to the app list, which is
// saved.  The list owns it.
TWApp* MakeListedApp(const wxString& name, const std::vector<std::string>& bookFolders = {});

} // namespace tw::test
