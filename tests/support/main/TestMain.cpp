// The main of every engine and window test program.
//
// Each test program runs in a private home and temporary folder of its own,
// so that tests never see the user's files nor each other's, and it turns
// wxWidgets assertions into test failures.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ShellCommand.h"
#include "TestSupport.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func,
                  const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wxWidgets assertion in " << func.utf8_str().data() << ": "
        << cond.utf8_str().data() << " " << msg.utf8_str().data();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tw::test::EnterPrivateHome();

#if TW_GUI_TEST
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot initialise wxWidgets (no display?)\n");
        return 2;
    }
#else
    if (!wxInitialize()) {
        fprintf(stderr, "cannot initialise wxWidgets\n");
        return 2;
    }
#endif
    wxSetAssertHandler(FailOnAssert);
    wxInitAllImageHandlers();
    // Tests read the log through their own targets; the default one would
    // pop up message boxes in window tests.
    wxLog::SetActiveTarget(new wxLogStderr);

    int result = RUN_ALL_TESTS();
    // As the program ends: no tool is left waited for, and no hand-off's
    // thread still runs when the toolkit shuts down.
    ShellCommand::EndAllTools();

#if TW_GUI_TEST
    wxTheApp->OnExit();
    wxEntryCleanup();
#else
    wxUninitialize();
#endif
    tw::test::LeavePrivateHome();
    return result;
}
