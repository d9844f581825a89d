// The built program driven end to end by a test: tomewright as a child
// process in the test's own private home and display, its windows found
// and its keys pressed through the X server with xdotool, as a user would,
// and the material a publishing run needs.
//
//   tw::test::ProgramFixture fixture;
//   ASSERT_NO_FATAL_FAILURE(fixture.Prepare("e2e"));  // book, packages folder
//   fixture.ConfigureExports(app->config, "com.example.shelf");
//   ASSERT_NO_FATAL_FAILURE(fixture.InstallProfiles());
//   tw::test::ProgramProcess program({ProgramPath(), "-n", "Shelf", fixture.book});
//   tw::test::PressKeyIn(tw::test::FindWindow("Publish App", 90), "space");
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/types.h>

#include "SigningFixture.h"

class TWAppConfig;

namespace tw::test {

// The program as a child of the test, in the test's own environment.  It is
// killed when the object goes while it still runs.
class ProgramProcess
{
public:
    explicit ProgramProcess(const std::vector<std::string>& argv);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // True when the program ended within seconds.
    bool Wait(int seconds);
    bool Running();
    // Quits through the menu's shortcut in the main window; without a window
    // manager the key may not reach the menu, so it is sent to the window
    // directly once more before giving up.
    void Quit(const std::string& mainWindow);

    pid_t pid = -1;
    int exitStatus = -1;
};

// Success when xdotool runs; the failure says how to install it.
::testing::AssertionResult XdotoolInstalled();

// The id of a visible window of that exact title, waiting up to seconds;
// empty when none showed.
std::string FindWindow(const std::string& title, int seconds);
// True once no visible window has that title, false if one still has it
// after seconds.
bool WaitUntilGone(const std::string& title, int seconds);

// Focuses window and presses key (an xdotool key name such as "space" or
// "ctrl+q").
void PressKeyIn(const std::string& window, const std::string& key);
// Clicks the first button at x, y of the window's inside, for a control
// no key reaches.
void ClickIn(const std::string& window, int x, int y);
// Types text into the window's focused control.
void TypeIn(const std::string& window, const std::string& text);

// Waits (about five minutes at most, while the program runs) for a
// publishing run to end: "report" when the report window showed, "failed"
// when the failure window did, empty when neither did.
std::string WaitForPublishOutcome(ProgramProcess& program);

// Waits (about twenty seconds at most) until the program's log file holds
// text; false when it did not in that time.
bool WaitForLogLine(const std::string& text);

// A publishing run's material, in the test's private home: the signing
// identities and profiles, a copy of the sample book and an empty folder for
// the packages.
class ProgramFixture
{
public:
    // Activates the signing keychain (the program's tools read it), forgets
    // every document, and copies the sample book into a fresh folder named
    // after hint.  Reports fatal failures: call it in ASSERT_NO_FATAL_FAILURE.
    void Prepare(const std::string& hint);
    // Both exporters on, writing into packages: Android under androidBundleID,
    // iOS test and App Store packages signed with the distribution identity
    // and the profiles "Sample AdHoc" and "Sample Store".
    void ConfigureExports(TWAppConfig& config, const std::string& androidBundleID) const;
    // Puts the ad hoc and App Store profiles into the program's profile
    // folders as "Sample AdHoc" and "Sample Store".  Reports fatal failures.
    void InstallProfiles() const;

    SigningFixture signing;
    std::string book;     // the copy of samples/SampleBook
    std::string packages; // where the exporters write
};

} // namespace tw::test
