// tw-test: gui timeout=60
// Once the program closes no box opens: each one's text goes to standard
// error and it answers at once.  A program of its own, since closing cannot
// be undone in a process.
#include <gtest/gtest.h>

#include <wx/msgdlg.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWMessageBox.h"
#include "TestSupport.h"

namespace {

// Standard error into a file while it lives.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(const std::string& file) : saved(::dup(2))
    {
        std::fflush(stderr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }

private:
    int saved;
};

TEST(TWMessageBoxClosingTest, NoBoxOpensOnceTheProgramCloses)
{
    ASSERT_TRUE(tw::test::LoadProgramResources());
    // Registered first, so it sees only the boxes that the closing rule lets
    // through (and answers them, so that nothing waits).
    tw::test::ModalHook behind;
    behind.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    wxShowUserMsgBox(nullptr, "before closing");
    ASSERT_EQ(behind.Shown().size(), 1u) << behind.Describe();
    EXPECT_FALSE(TWIsClosing());

    TWBeginClosing();
    EXPECT_TRUE(TWIsClosing());
    const std::string errors = tw::test::MakeTempDir("stderr") + "/stderr.txt";
    {
        StandardErrorCapture capture(errors);
        wxShowUserMsgBox(nullptr, "Cannot save config.xml: No space left on device");
        EXPECT_EQ(wxYesNoMsgBox(nullptr, "Replace the keystore?"), wxID_NO);
        wxMessageBox("The toolkit's own box", "Application Error");
    }
    EXPECT_EQ(behind.Shown().size(), 1u) << behind.Describe();
    const std::string text = tw::test::ReadFile(errors);
    for (const char* expected : {"Not shown while closing: Tomewright: Cannot save config.xml: No space left on device",
                                 "Not shown while closing: Tomewright: Replace the keystore?",
                                 "Not shown while closing: Application Error: The toolkit's own box"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

} // namespace
