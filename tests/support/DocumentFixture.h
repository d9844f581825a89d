// Builders for document-model fixtures: images, e-book folders and apps,
// made the same way by every test that needs one.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class TWApp;
enum class TWJob;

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

// What a killed run of job leaves in the output folder: a work folder the
// program made (TWWorkFolder, in a child process that ends without its
// clean-up, as a killed program does), with what plant put into the job's
// folder.  Returns that folder (the Path the job had); empty, with a test
// failure, when none could be made.
std::string MakeKilledRunsFolder(TWJob job,
                                 const std::function<void(const std::string&)>& plant = {});

} // namespace tw::test
