// tw-test: gui wm screen=1024x768 timeout=480
// Where windows open and who has the focus, with a window manager framing
// them on a small laptop's screen: the main window's stored place from
// start to start, dialogs over the window they belong to (each the first
// window of its kind in a program of its own), a box too long for the
// screen, the focus after a box has closed and when a sheet opens.  Places
// are the frames' as the X server has them, read with the X tools.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "FTPWindowFixture.h"
#include "GuiFixture.h"
#include "TWAbout.h"
#include "TWAppExport.h"
#include "ModalHook.h"
#include "TWCodesignIPA.h"
#include "TWFTPHostEditor.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWMainFrame.h"
#include "TWManageIndex.h"
#include "TWMessageBox.h"
#include "TWApp.h"
#include "TWAppController.h"
#include "TWAppAndroidInfoView.h"
#include "TWAppBaseInfoView.h"
#include "TWAppIOSInfoView.h"
#include "TWAppPage.h"
#include "TWAppPropertyEditor.h"
#include "TWAppPublishReport.h"
#include "TWAppPublishWindow.h"
#include "TWAppPublicationView.h"
#include "TWNewAppWizard.h"
#include "TWPublicationEditor.h"
#include "TWSubscriptEdit.h"
#include "TWUploadIndex.h"
#include "TWUtils.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

wxString Describe(wxWindow* window)
{
    const wxRect r = window->GetScreenRect();
    return window->GetName() + wxString::Format(" at %d,%d %dx%d", r.x, r.y, r.width, r.height);
}

// A number that follows key in text (xwininfo's "Width: 886"), or fallback.
int NumberAfter(const std::string& text, const std::string& key, int fallback = 0)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? fallback : std::atoi(text.c_str() + at + key.size());
}

// The rect of the window's frame as the X server has it, read with the X
// tools and not through the program: its own window on screen, by its title
// (of those with its title, as a box and the main window share one, the
// one whose frame comes nearest to the window's size), widened by the frame
// extents the manager set on it (none without a manager).  False while the
// server shows no such window.
bool ServerFrame(wxWindow* window, wxRect& frame, wxSize* inside = nullptr)
{
    wxString pattern = "^";
    for (const wxUniChar c : window->GetLabel()) {
        if (wxStrchr(wxT(".[]()*+?{}^$|\\"), c))
            pattern << '\\';
        pattern << c;
    }
    pattern << "$";
    std::string ids;
    if (RunProcess({"xdotool", "search", "--onlyvisible", "--name", pattern.ToStdString()}, &ids, 10) != 0)
        return false;
    const wxSize size = window->GetSize();
    int nearest = -1;
    for (const std::string& id : SplitLines(ids)) {
        std::string info, extents;
        if (id.empty() || RunProcess({"xwininfo", "-id", id}, &info, 10) != 0)
            continue;
        int left = 0, right = 0, top = 0, bottom = 0;
        if (RunProcess({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, &extents, 10) == 0 &&
            extents.find(" = ") != std::string::npos)
            std::sscanf(extents.c_str() + extents.find(" = ") + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom);
        const wxRect seen(NumberAfter(info, "Absolute upper-left X:") - left,
                          NumberAfter(info, "Absolute upper-left Y:") - top,
                          NumberAfter(info, "Width:") + left + right, NumberAfter(info, "Height:") + top + bottom);
        const int distance = std::abs(seen.width - size.x) + std::abs(seen.height - size.y);
        if (nearest < 0 || distance < nearest) {
            nearest = distance;
            frame = seen;
            if (inside)
                *inside = wxSize(NumberAfter(info, "Width:"), NumberAfter(info, "Height:"));
        }
    }
    return nearest >= 0;
}

wxString Describe(const wxRect& r)
{
    return wxString::Format("%d,%d %dx%d", r.x, r.y, r.width, r.height);
}

// Whether frame stands in the middle of under: each margin as wide as the
// one across, but for the pixel an odd difference of sizes leaves.
bool CentredIn(const wxRect& frame, const wxRect& under)
{
    const int left = frame.x - under.x, right = under.GetRight() - frame.GetRight();
    const int top = frame.y - under.y, bottom = under.GetBottom() - frame.GetBottom();
    return std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
}

// Waits (a deadline: the manager frames a window when it gets to it) until
// the window's frame, as the X server has it, is centred on over's frame
// (on the display's usable area without over), then says whether it is,
// and whether it is whole on the screen.
void ExpectCentredOver(wxWindow* window, wxWindow* over)
{
    ASSERT_TRUE(SpinUntil([&] { return window->IsShownOnScreen(); })) << Describe(window);
    const wxRect area = wxDisplay(window).GetClientArea();
    wxRect frame, under = area;
    bool seen = false;
    auto centred = [&] {
        seen = ServerFrame(window, frame) && (!over || ServerFrame(over, under));
        return seen && CentredIn(frame, under);
    };
    SpinUntil(centred, 10);
    Spin(100);
    EXPECT_TRUE(centred()) << window->GetName() << (seen ? "" : " (not found on the server)") << " at "
                           << Describe(frame) << " is not centred on " << (over ? over->GetName() : "the screen")
                           << " at " << Describe(under);
    EXPECT_TRUE(area.Contains(frame)) << window->GetName() << " at " << Describe(frame) << " leaves the screen";
    wxString folder;
    if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
        Spin(1000); // for a person to look at: drawn by then
        RunProcess({"import", "-window", "root",
                    (folder + "/Placement-" + window->GetName() + ".png").ToStdString()});
    }
}

// Every place a top-level window reported while it was on screen, and
// when: a window mapped in the corner first and moved later shows there.
class MoveRecorder : public wxEventFilter
{
public:
    MoveRecorder() { wxEvtHandler::AddFilter(this); }
    ~MoveRecorder() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_MOVE) {
            auto* window = wxDynamicCast(event.GetEventObject(), wxTopLevelWindow);
            // Under a manager a window is on screen once it is in its
            // frame: what the toolkit reports before is no place anybody
            // sees, however long a loaded machine takes to frame it.
            if (window && window->IsShownOnScreen() && !wxAwaitsFrame(window))
                seen.push_back({window->GetName(), window->GetScreenPosition(), wxGetLocalTimeMillis()});
        }
        return Event_Skip;
    }

    // The places reported for windows of that name, as text.
    wxString PlacesOf(const wxString& name) const
    {
        wxString text;
        for (const Seen& each : seen)
            if (each.name == name)
                text << wxString::Format(" %d,%d", each.at.x, each.at.y);
        return text;
    }

    // Whether windows of that name stayed at point for a moment a person
    // sees (a tenth of a second) before they were moved on.  What the
    // toolkit reports for an instant while the manager frames a window on
    // a loaded machine is no place the window was seen at.
    bool StayedAt(const wxString& name, const wxPoint& point) const
    {
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].name != name || seen[i].at != point)
                continue;
            wxLongLong until = wxGetLocalTimeMillis();
            for (size_t j = i + 1; j < seen.size(); ++j)
                if (seen[j].name == name && seen[j].at != point) {
                    until = seen[j].when;
                    break;
                }
            if (until - seen[i].when >= 100)
                return true;
        }
        return false;
    }

private:
    struct Seen
    {
        wxString name;
        wxPoint at;
        wxLongLong when;
    };
    std::vector<Seen> seen;
};

// Holds the window manager still for a while, as a manager busy elsewhere
// on a loaded machine is: it frames and places the windows shown meanwhile
// when it runs again.  The thread that lets it go; none (and a failure)
// without a manager.
std::thread HoldUpTheManager(int milliseconds)
{
    const char* manager = std::getenv("TW_WM_PID");
    const pid_t pid = manager ? static_cast<pid_t>(std::atol(manager)) : 0;
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) {
        ADD_FAILURE() << "no window manager to hold";
        return {};
    }
    return std::thread([pid, milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        kill(pid, SIGCONT);
    });
}

// The host the upload dialog opens with: the loopback server, listing
// folder.
void ChooseLoopbackHost(const FTPTestServer& server, const wxString& folder)
{
    TWFTP list;
    TWFTPHost host;
    host.label = "Loopback";
    host.address = "ftp://127.0.0.1";
    host.httpAddress = "http://127.0.0.1/site";
    host.username = server.User();
    host.password = server.Password();
    host.folder = folder;
    TWConfig::Get()->currentFTPHost = int(list.GetHostOrder(list.Add(host)));
}

class TWWindowPlacementTest : public FTPWindowTest
{
protected:
    void SetUp() override
    {
        FTPWindowTest::SetUp();
        TWConfig::Get()->autoCreateFirstApp = false;
    }

    // Runs the test again in a program of its own with TW_PLACEMENT=row:
    // what the first window of a program does is what is looked at.
    static void RunRows(const char* test, std::initializer_list<const char*> rows)
    {
        for (const char* row : rows) {
            SCOPED_TRACE(row);
            std::string output;
            EXPECT_EQ(RunThisProgram(std::string("TWWindowPlacementTest.") + test,
                                     std::string("TW_PLACEMENT=") + row, output),
                      0)
                << output;
        }
    }

    static wxString Row()
    {
        wxString row;
        wxGetEnv("TW_PLACEMENT", &row);
        return row;
    }

    // A frame shown as the program shows its main window: at a stored
    // place, or maximised as at a first start.
    static wxFrame* ShowMainWindow(bool maximised = false)
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Tomewright", wxDefaultPosition, wxDefaultSize,
                                  wxDEFAULT_FRAME_STYLE, "MainWindow");
        if (maximised)
            frame->Maximize();
        else
            TWPlaceForFirstShow(frame, wxRect(60, 40, 800, 600));
        frame->Show();
        EXPECT_TRUE(SpinUntil([&] { return frame->IsShownOnScreen(); }));
        return frame;
    }

    static void Click(wxWindow* window, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(click);
    }

    ModalHook hook;
};

// Three starts, each a program of its own that reads what the one before
// stored: the rect stays as it was, in the middle as at an edge, where the
// manager's frame took a window framed by a guess over the edge; a rect
// that does not fit is moved inside the usable area once and then kept.
// Also without a window manager, when a command-line run's wizard comes
// over the window and is cancelled, and when the window is hidden before it
// is destroyed, as closing does; and with a manager that, busy elsewhere,
// frames the window seconds after its show and then moves it by a rule of
// its own, at once or once the program has set the window again.  A fresh
// start (opened maximised) stores a place and size inside the usable area.
TEST_F(TWWindowPlacementTest, TheMainWindowKeepsItsStoredPlaceFromStartToStart)
{
    const wxString row = Row();
    if (row.empty()) {
        const struct
        {
            const char* what;
            wxRect stored;
            wxRect kept;
            bool manager;
        } rows[] = {
            {"middle", {200, 150, 700, 500}, {200, 150, 700, 500}, true},
            {"bottom", {100, 219, 702, 525}, {100, 219, 702, 525}, true},
            {"right", {321, 100, 702, 525}, {321, 100, 702, 525}, true},
            {"off", {900, 650, 702, 525}, {322, 243, 702, 525}, true},
            {"hidden", {200, 150, 700, 500}, {200, 150, 700, 500}, true},
            {"late-manager", {200, 150, 700, 500}, {200, 150, 700, 500}, true},
            {"late-manager", {900, 650, 702, 525}, {322, 243, 702, 525}, true},
            {"moved-once-framed", {900, 650, 702, 525}, {322, 243, 702, 525}, true},
            {"command-line", {100, 100, 702, 525}, {100, 100, 702, 525}, true},
            {"bottom", {100, 219, 702, 525}, {100, 219, 702, 525}, false},
            {"right", {321, 100, 702, 525}, {321, 100, 702, 525}, false},
            {"off", {900, 650, 702, 525}, {322, 243, 702, 525}, false},
            {"command-line", {100, 100, 702, 525}, {100, 100, 702, 525}, false},
        };
        for (const auto& each : rows) {
            SCOPED_TRACE(std::string(each.what) + (each.manager ? "" : ", no window manager"));
            wxRect stored = each.stored;
            for (int start = 1; start <= 3; ++start) {
                SCOPED_TRACE(start);
                const std::string variable = wxString::Format("TW_PLACEMENT=%s %d %d %d %d", each.what, stored.x,
                                                              stored.y, stored.width, stored.height)
                                                 .ToStdString();
                const std::string test = "TWWindowPlacementTest.TheMainWindowKeepsItsStoredPlaceFromStartToStart";
                std::string output;
                const int status = each.manager ? RunThisProgram(test, variable, output)
                                                : RunThisProgramOnADisplay(test, {variable, "TW_WM=0"}, output, 60);
                ASSERT_EQ(status, 0) << output;
                // A machine too slow to start a program in time for the
                // row's move leaves that start without a verdict.
                if (output.find("premise: late") != std::string::npos)
                    continue;
                // What the program stored, and where the X server showed
                // the window's frame once it had settled.
                wxRect saved, seen;
                for (auto [key, rect] : {std::pair<const char*, wxRect*>{"stored=", &saved}, {"seen=", &seen}}) {
                    const size_t at = output.rfind(key);
                    ASSERT_NE(at, std::string::npos) << output;
                    ASSERT_EQ(std::sscanf(output.c_str() + at + std::strlen(key), "%d,%d,%dx%d", &rect->x, &rect->y,
                                          &rect->width, &rect->height),
                              4);
                    EXPECT_TRUE(std::abs(rect->x - each.kept.x) <= 1 && std::abs(rect->y - each.kept.y) <= 1 &&
                                std::abs(rect->width - each.kept.width) <= 1 &&
                                std::abs(rect->height - each.kept.height) <= 1)
                        << key << Describe(*rect) << " after " << Describe(stored);
                }
                stored = saved;
            }
        }
        return RunRows("TheMainWindowKeepsItsStoredPlaceFromStartToStart", {"fresh"});
    }
    TWConfig* config = TWConfig::Get();
    const bool fresh = row == "fresh";
    wxString what;
    wxRect stored;
    if (!fresh) {
        char name[32] = {};
        ASSERT_EQ(std::sscanf(row.utf8_str(), "%31s %d %d %d %d", name, &stored.x, &stored.y, &stored.width,
                              &stored.height),
                  5);
        what = name;
    }
    config->mainWindowX = fresh ? 0 : stored.x;
    config->mainWindowY = fresh ? 0 : stored.y;
    config->mainWindowWidth = fresh ? -1 : stored.width;
    config->mainWindowHeight = fresh ? -1 : stored.height;
    MoveRecorder moves;
    auto* frame = new TWMainFrame();
    // A manager busy elsewhere (a loaded machine) frames the window seconds
    // after it was shown, and then puts it somewhere by a rule of its own.
    std::thread holdUp;
    if (what == "late-manager" || what == "moved-once-framed") {
        holdUp = HoldUpTheManager(2500);
        ASSERT_TRUE(holdUp.joinable());
    }
    // The manager's own move, asked for through the display server.
    auto moveByManager = [] {
        EXPECT_EQ(RunProcess({"xdotool", "search", "--name", "^Tomewright$", "windowmove", "%@", "40", "40"}), 0);
    };
    frame->Show();
    if (what == "moved-once-framed") {
        // The manager moves the window once it has framed it and the
        // program has set it again (near an edge, with a smaller inside).
        holdUp.join();
        ASSERT_TRUE(SpinUntil([&] { return !wxAwaitsFrame(frame); }));
        const wxLongLong framed = wxGetLocalTimeMillis();
        SpinUntil([&] { return wxRect(wxGetFrameRect(frame).GetPosition(), frame->GetSize()) == stored; }, 0.5);
        moveByManager();
        if (wxGetLocalTimeMillis() - framed > 700) {
            std::printf("premise: late\n");
            std::fflush(stdout);
        }
    } else if (holdUp.joinable()) {
        // The move is asked for while the manager is held, behind the
        // window's map: the manager frames the window and moves it at once,
        // however long the machine takes to run a program.
        Spin(300);
        moveByManager();
        holdUp.join();
        EXPECT_TRUE(SpinUntil([&] { return !wxAwaitsFrame(frame); }));
    }
    ASSERT_TRUE(SpinUntil([&] { return frame->IsShownOnScreen(); }));
    const wxRect area = wxDisplay(frame).GetClientArea();
    if (fresh) {
        SpinUntil([&] { return frame->IsMaximized() && frame->GetScreenRect().GetHeight() > area.height / 2; });
    } else {
        // Once the manager has framed it and the settling is over.
        SpinUntil([&] { return wxRect(wxGetFrameRect(frame).GetPosition(), frame->GetSize()) == stored; }, 3);
        Spin(1200);
        EXPECT_FALSE(moves.StayedAt(frame->GetName(), wxPoint(0, 0))) << "seen at" << moves.PlacesOf(frame->GetName());
        wxRect seen;
        EXPECT_TRUE(ServerFrame(frame, seen)) << "the server shows no main window";
        std::printf("seen=%d,%d,%dx%d\n", seen.x, seen.y, seen.width, seen.height);
    }
    if (what == "command-line") {
        hook.Run("ID_NEWAPPWIZARD", [](wxDialog* wizard) {
            SpinUntil([&] { return wizard->IsShownOnScreen() && !wxAwaitsFrame(wizard); }, 10);
            wizard->EndModal(wxID_CANCEL);
        });
        TWAppController::Get()->RunCmdMode("S", {wxString::FromUTF8(SourceDir() + "/samples/SampleBook")});
        EXPECT_EQ(hook.Count("ID_NEWAPPWIZARD"), 1) << hook.Describe();
    }
    if (what == "hidden") {
        // As closing does: hidden at once, destroyed once the loop runs.
        wxWeakRef<wxFrame> closed(frame);
        frame->Close(true);
        ASSERT_TRUE(SpinUntil([&] { return !closed.get(); }));
    } else {
        delete frame;
    }
    const wxRect saved(config->mainWindowX, config->mainWindowY, config->mainWindowWidth,
                       config->mainWindowHeight);
    std::printf("stored=%d,%d,%dx%d\n", saved.x, saved.y, saved.width, saved.height);
    std::fflush(stdout);
    EXPECT_TRUE(area.Contains(saved)) << saved.x << "," << saved.y << " " << saved.width << "x"
                                      << saved.height << " outside the usable area";
}

// Each window, the first of its kind in its program, opens centred on the
// window it belongs to; none is seen in the corner first.
TEST_F(TWWindowPlacementTest, EachWindowOpensCentredOverTheWindowItBelongsTo)
{
    if (Row().empty()) {
        RunRows("EachWindowOpensCentredOverTheWindowItBelongsTo",
                {"box", "box-alone", "resigning-tool", "resigning-tool-late", "box-alone-late", "listing-wait-box",
                 "listing-failure-box", "wizard-alone",
                 "grown-late", "over-the-main-window", "over-the-main-window-late"});
        SCOPED_TRACE("over-the-main-window, no window manager");
        std::string output;
        EXPECT_EQ(RunThisProgramOnADisplay("TWWindowPlacementTest.EachWindowOpensCentredOverTheWindowItBelongsTo",
                                           {"TW_PLACEMENT=over-the-main-window", "TW_WM=0"}, output),
                  0)
            << output;
        return;
    }
    const wxString row = Row();
    MoveRecorder moves;
    wxWindow* over = nullptr;
    wxString name;
    auto check = [&](wxDialog* window) {
        name = window->GetName();
        ExpectCentredOver(window, over);
    };

    if (row == "over-the-main-window" || row == "over-the-main-window-late") {
        // The windows the app's actions open, each twice, over the main
        // window as a first start opens it: maximised (a manager framing it
        // otherwise than a window of its size), or where it was made when
        // there is no manager to maximise it.  On a loaded machine the
        // manager frames the main window and the publishing window (a
        // command-line run's first) seconds after their show.
        std::thread holdUp;
        if (row == "over-the-main-window-late")
            holdUp = HoldUpTheManager(2500);
        const bool manager = std::getenv("TW_WM_PID") != nullptr;
        wxFrame* main = ShowMainWindow(manager);
        wxTheApp->SetTopWindow(main);
        over = main;
        if (manager && !holdUp.joinable())
            ASSERT_TRUE(SpinUntil([&] { return main->IsMaximized() && !wxAwaitsFrame(main); }));
        const struct
        {
            const char* name;
            std::function<void()> open;
        } windows[] = {
            {"ID_PUBLISHWINDOW", [&] { TWAppPublishWindow(app, main).ShowModal(); }},
            {"ID_APPPROPERTY", [] { TWAppPropertyEditor(nullptr).ShowModal(); }},
            {"ID_APPPROPERTY", [&] { TWAppPropertyEditor(app).ShowModal(); }},
            {"ID_PUBLISHREPORT", [&] { TWAppPublishReport(main, app).ShowModal(); }},
            {"ID_PUBLISHFAILED", [&] { TWAppPublishFailed(main, app).ShowModal(); }},
        };
        // Held up, the manager frames the publishing window late once.
        const bool late = holdUp.joinable();
        const size_t kinds = late ? 1 : std::size(windows);
        for (int time = 1; time <= (late ? 1 : 2); ++time)
            for (size_t kind = 0; kind < kinds; ++kind) {
                SCOPED_TRACE(std::string(windows[kind].name) + ", time " + std::to_string(time));
                hook.Run(windows[kind].name, [&](wxDialog* window) {
                    check(window);
                    window->EndModal(wxID_CANCEL);
                });
                windows[kind].open();
            }
        if (late)
            holdUp.join();
        main->Destroy();
    } else if (row == "wizard-alone") {
        // As large as the usable area at the least: framed, it fills the
        // area, its frame included, and no more.
        hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* wizard) {
            check(wizard);
            wizard->EndModal(wxID_CANCEL);
        });
        TWApp newApp;
        auto* wizard = new TWNewAppWizard(&newApp);
        wizard->RunModel();
        wizard->Destroy();
    } else if (row == "grown-late") {
        // Grown once its first show has settled, as a sheet whose page
        // fills when a tool has answered: it keeps its centre.
        wxFrame* main = ShowMainWindow();
        over = main;
        hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
            ASSERT_TRUE(SpinUntil([&] { return box->IsShownOnScreen(); }));
            Spin(1500);
            wxGrowWithinDisplay(box, box->GetSize() + wxSize(2, 40));
            check(box);
            box->EndModal(wxID_OK);
        });
        wxShowUserMsgBox(main, "The app name is too long.");
        main->Destroy();
    } else if (row == "box" || row.StartsWith("box-alone") || row.StartsWith("resigning-tool")) {
        wxFrame* main = row.StartsWith("box-alone") ? nullptr : ShowMainWindow();
        over = main;
        // A manager busy elsewhere frames the window seconds after its show,
        // with edges the toolkit has not learnt yet (the first window of
        // its kind): once framed, it stands in the middle all the same.
        std::thread holdUp;
        if (row.EndsWith("-late")) {
            if (main)
                ASSERT_TRUE(SpinUntil([&] { return !wxAwaitsFrame(main); }, 10));
            holdUp = HoldUpTheManager(2500);
        }
        if (row.StartsWith("resigning-tool")) {
            hook.Run("ID_CODESIGNIPA", [&](wxDialog* tool) {
                check(tool);
                tool->EndModal(wxID_CANCEL);
            });
            TWCodesignIPA tool(main);
            tool.ShowModal();
        } else {
            hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
                check(box);
                box->EndModal(wxID_OK);
            });
            wxShowUserMsgBox(main, "The app name is too long.");
        }
        if (holdUp.joinable())
            holdUp.join();
        if (main)
            main->Destroy();
    } else {
        // The folder picker of the upload dialog lists its folder before it
        // opens: its wait box and its failure box belong to the upload
        // dialog, which is on screen.
        const bool fails = row == "listing-failure-box";
        FTPTestServer server(fails ? "normal" : "slow-nlst");
        ASSERT_TRUE(StartServer(server)) << server.Error();
        ChooseLoopbackHost(server, fails ? "no/such/folder" : "public_html");
        if (fails) {
            hook.Run("ID_WAITDIALOG", {});
            hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
                check(box);
                box->EndModal(wxID_OK);
            });
        } else {
            hook.Run("ID_WAITDIALOG", check);
            hook.Answer("ID_FTPSELECTFOLDER", wxID_CANCEL);
        }
        hook.Run("ID_UPLOADINDEX", [&](wxDialog* upload) {
            over = upload;
            ASSERT_TRUE(SpinUntil([&] { return upload->IsShownOnScreen(); }));
            Click(upload, XRCID("ID_SELECT_FOLDER"));
            wxTheApp->CallAfter([upload] {
                if (upload->IsModal())
                    upload->EndModal(wxID_CANCEL);
            });
        });
        TWUploadIndex upload(nullptr, app);
        upload.ShowModal();
    }
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    ASSERT_FALSE(name.empty()) << "the window was not shown: " << hook.Describe();
    EXPECT_FALSE(moves.StayedAt(name, wxPoint(0, 0))) << name << " seen at" << moves.PlacesOf(name);
}

// An exporter that reports a step and holds the export until it is let go
// (or a minute has passed).
class HeldExport : public TWAppExport
{
public:
    HeldExport(TWApp* app, std::atomic<bool>& held) : TWAppExport(app, nullptr), held(held) { maxStep = 2; }
    bool DoExport() override
    {
        ReportStep("Preparing");
        for (int i = 0; i < 6000 && held.load(); ++i)
            wxMilliSleep(10);
        return true;
    }

private:
    std::atomic<bool>& held;
};

// Where the publishing window's inside falls short of being fitted to what
// it shows and laid out, as the X server shows it: Close and Publish below
// every other control shown, and under them the layout's margin and no
// more.  Empty when it is.
wxString UnfittedPublishingWindow(wxDialog* window)
{
    wxRect frame;
    wxSize inside;
    if (!ServerFrame(window, frame, &inside))
        return "not on the server";
    wxWindow* close = window->FindWindow(XRCID("ID_ABORT"));
    if (!close)
        return "no Close button";
    wxString text;
    const wxRect buttons = close->GetRect();
    for (wxWindow* child : window->GetChildren())
        if (child->IsShown() && child != close && child->GetId() != XRCID("ID_PUBLISH") &&
            child->GetRect().GetBottom() >= buttons.GetTop())
            text << Describe(child) << " reaches Close at " << Describe(close) << "; ";
    const int band = inside.y - 1 - buttons.GetBottom();
    if (band > window->FromDIP(14) + 1 || band < 0)
        text << wxString::Format("%d px under the buttons in a window %dx%d; ", band, inside.x, inside.y);
    if (inside != window->GetClientSize())
        text << wxString::Format("the inside is %dx%d on the server, %dx%d to the toolkit", inside.x, inside.y,
                                 window->GetClientSize().x, window->GetClientSize().y);
    return text;
}

// The publishing window opens fitted to what it shows and is fitted and laid
// out again when Publish brings the progress in, whichever window opened
// before it in the program (the sheet, the settings, About, each with the
// frame of its own kind) and over a main window maximised or not.
TEST_F(TWWindowPlacementTest, ThePublishingWindowIsFittedAndLaidOutAfterEveryChange)
{
    if (Row().empty())
        return RunRows("ThePublishingWindowIsFittedAndLaidOutAfterEveryChange",
                       {"first", "sheet", "sheet maximised", "settings", "about"});
    const wxString row = Row();
    const bool maximised = row.Contains("maximised");
    wxFrame* main = ShowMainWindow(maximised);
    wxTheApp->SetTopWindow(main);
    if (maximised)
        ASSERT_TRUE(SpinUntil([&] { return main->IsMaximized() && !wxAwaitsFrame(main); }));
    auto cancelWhenShown = [](wxDialog* window) {
        EXPECT_TRUE(SpinUntil([&] { return window->IsShownOnScreen() && !wxAwaitsFrame(window); }));
        window->EndModal(wxID_CANCEL);
    };
    if (row.StartsWith("sheet")) {
        hook.Run("ID_APPPROPERTY", cancelWhenShown);
        TWAppPropertyEditor(app).ShowModal();
    } else if (row == "settings") {
        hook.Run("ID_APPPROPERTY", cancelWhenShown);
        TWAppPropertyEditor(nullptr).ShowModal();
    } else if (row == "about") {
        hook.Run("ID_ABOUT", cancelWhenShown);
        TWAbout(main).ShowModal();
    }
    app->config.enableAndroidExport = true;
    app->config.outputPath = wxString::FromUTF8(MakeTempDir("published"));
    std::atomic<bool> held{true};
    TWAppPublishWindow::SetExportFiller(
        [&](TWAppExportManager* manager, TWApp* exported) { manager->AddExport(new HeldExport(exported, held)); });
    bool checked = false;
    hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
        ASSERT_TRUE(SpinUntil([&] { return window->IsShownOnScreen() && !wxAwaitsFrame(window); }));
        SpinUntil([&] { return UnfittedPublishingWindow(window).empty(); }, 10);
        EXPECT_EQ(UnfittedPublishingWindow(window).ToStdString(), "") << "at its open";
        // Publish has the focus: Return presses it, as a user does.
        ASSERT_TRUE(SpinUntil([&] { return window->IsActive(); }, 10));
        ASSERT_TRUE(PressKeys({"Return"}));
        wxWindow* bar = window->FindWindow(XRCID("ID_PROGRESSBAR"));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return bar->IsShownOnScreen(); }, 10)) << "Publish did not start";
        SpinUntil([&] { return UnfittedPublishingWindow(window).empty(); }, 10);
        EXPECT_EQ(UnfittedPublishingWindow(window).ToStdString(), "") << "with the progress";
        wxString folder;
        if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty())
            RunProcess({"import", "-window", "root", (folder + "/Publishing-" + row + ".png").ToStdString()});
        checked = true;
        held = false;
    });
    TWAppPublishWindow(app, main).ShowModal();
    TWAppPublishWindow::SetExportFiller({});
    EXPECT_TRUE(checked) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    main->Destroy();
}

// A window whose frame the manager moved before the toolkit has heard of it
// (the toolkit still believes it at the place it is asked for) is centred
// when it is placed again.
TEST_F(TWWindowPlacementTest, AWindowMovedBehindTheToolkitsBackIsCentredWhenPlacedAgain)
{
    wxFrame* main = ShowMainWindow();
    wxDialog dialog(main, wxID_ANY, "Moved behind", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                    "MovedBehind");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "A window the manager moved."), wxSizerFlags().Border(wxALL, 40));
    dialog.SetSizer(sizer);
    wxFitWithinDisplay(&dialog, main);
    bool checked = false;
    hook.Run("MovedBehind", [&](wxDialog* shown) {
        // The row's premise: the dialog centred, where the toolkit believes
        // it.  A first placement that a loaded machine left off the middle
        // is the other rows' verdict, not this one's.
        auto centred = [&] {
            wxRect frame, under;
            return ServerFrame(shown, frame) && ServerFrame(main, under) && CentredIn(frame, under);
        };
        if (!SpinUntil(centred, 10)) {
            shown->EndModal(wxID_OK);
            GTEST_SKIP() << "premise: the dialog did not open centred";
        }
        // Once the settling of its first show is over (a second after the
        // frame came), nothing but the placement below moves it back.
        Spin(1500);
        wxRect before, moved;
        ASSERT_TRUE(ServerFrame(shown, before));
        const wxPoint believed = shown->GetPosition();
        ASSERT_EQ(RunProcess({"xdotool", "search", "--name", "^Moved behind$", "windowmove", "%@", "5", "5"}), 0);
        // Waited for on the server alone: the toolkit handles no event
        // meanwhile, and goes on believing the place it had.
        for (int i = 0; i < 200 && !(ServerFrame(shown, moved) && moved.GetPosition() != before.GetPosition()); ++i)
            ::usleep(50000);
        ASSERT_NE(moved.GetPosition(), before.GetPosition()) << "the manager did not move it";
        ASSERT_EQ(shown->GetPosition(), believed);
        wxFitWithinDisplay(shown, main);
        ExpectCentredOver(shown, main);
        checked = true;
        shown->EndModal(wxID_OK);
    });
    dialog.ShowModal();
    main->Destroy();
    if (IsSkipped())
        return;
    EXPECT_TRUE(checked) << hook.Describe();
}

// A text far longer than the screen: the box stays inside the screen with
// its button, and the text scrolls inside it.
TEST_F(TWWindowPlacementTest, AVeryLongMessageFitsTheScreenWithItsButton)
{
    wxString text;
    while (text.length() < 16690)
        text << "The folder could not be listed: " << text.length() << ". ";
    bool checked = false;
    hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
        ExpectCentredOver(box, nullptr);
        const wxRect screen = wxDisplay(box).GetClientArea();
        wxWindow* ok = box->FindWindow(wxXmlResource::GetXRCID("wxID_OK"));
        ASSERT_NE(ok, nullptr);
        const wxRect client(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize());
        EXPECT_TRUE(client.Contains(ok->GetScreenRect())) << Describe(ok) << " leaves " << Describe(box);
        EXPECT_TRUE(screen.Contains(ok->GetScreenRect())) << Describe(ok) << " leaves the screen";
        EXPECT_GE(ok->GetSize().y, ok->GetBestSize().y) << "squashed: " << Describe(ok);
        auto* info = XRCCTRL(*box, "ID_INFO", wxStaticText);
        ASSERT_NE(info, nullptr);
        wxString shown = info->GetLabelText();
        shown.Replace("\n", " ");
        EXPECT_EQ(shown, text);
        checked = true;
        box->EndModal(wxID_OK);
    });
    wxShowUserMsgBox(nullptr, text);
    EXPECT_TRUE(checked) << hook.Describe();
}

// A window that a page grows is never larger than the usable area, also
// when it was larger already, and stays inside it.
TEST_F(TWWindowPlacementTest, AGrownWindowIsNeverLargerThanTheUsableArea)
{
    wxDialog window(nullptr, wxID_ANY, "Wizard");
    const wxRect area = wxDisplay(&window).GetClientArea();
    for (const wxSize& before : {wxSize(300, 200), wxSize(3000, 2400)}) {
        SCOPED_TRACE(before.x);
        window.SetSize(area.x + 40, area.y + 40, before.x, before.y);
        wxGrowWithinDisplay(&window, wxSize(600, 5000));
        const wxSize size = window.GetSize();
        EXPECT_LE(size.x, area.width);
        EXPECT_LE(size.y, area.height);
        EXPECT_GE(size.x, std::min(600, area.width));
        EXPECT_TRUE(area.Contains(window.GetRect())) << Describe(&window);
    }
}

// When a box closes, the control that had the focus in the window under it
// has it again: keys reach it without a click.  The online check's failure
// comes over its wait box, which ends after it: the book dialog's field
// has the focus again.  Yes to "stop publishing?" ends the publishing
// window under the question: the main window has it again (Ctrl+Q works).
TEST_F(TWWindowPlacementTest, TheWindowUnderABoxHasTheFocusAgainWhenItCloses)
{
    for (const bool dialogEnds : {false, true}) {
        SCOPED_TRACE(dialogEnds ? "the dialog under the question ends" : "a wait box under the failure ends");
        wxFrame* main = ShowMainWindow();
        auto* mainField = new wxTextCtrl(main, wxID_ANY, "main");
        main->Layout();
        mainField->SetFocus();
        ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == mainField; }));

        // Destroyed with the main window, as a child of it.
        auto* dialog = new wxDialog(main, wxID_ANY, "Book", wxDefaultPosition, wxSize(400, 200),
                                    wxDEFAULT_DIALOG_STYLE, "BookDialog");
        auto* dialogField = new wxTextCtrl(dialog, wxID_ANY, "");
        wxTextCtrl* expected = dialogEnds ? mainField : dialogField;
        hook.Run("BookDialog", [&](wxDialog* shown) {
            ASSERT_TRUE(SpinUntil([&] { return shown->IsShownOnScreen(); }));
            dialogField->SetFocus();
            ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == dialogField; }));
            hook.Run("ID_YESNOMESSAGEBOX", [](wxDialog* box) {
                SpinUntil([&] { return box->IsShownOnScreen(); });
                box->EndModal(wxID_YES);
            });
            if (dialogEnds) {
                EXPECT_EQ(wxYesNoMsgBox(shown, "Stop publishing?"), wxID_YES);
                shown->EndModal(wxID_CANCEL);
                return;
            }
            wxDialog wait(shown, wxID_ANY, "Checking", wxDefaultPosition, wxSize(300, 80),
                          wxCAPTION, "WaitBox");
            hook.Run("WaitBox", [&](wxDialog* waiting) {
                SpinUntil([&] { return waiting->IsShownOnScreen(); });
                wxShowUserMsgBox(shown, "The book could not be found online.");
                waiting->EndModal(wxID_CANCEL);
            });
            hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
                SpinUntil([&] { return box->IsShownOnScreen(); });
                box->EndModal(wxID_OK);
            });
            wait.ShowModal();
            EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == expected; }, 5))
                << "the focus is on "
                << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
            shown->EndModal(wxID_OK);
        });
        dialog->ShowModal();
        if (dialogEnds) {
            EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == expected; }, 5))
                << "the focus is on "
                << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
        }
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
        main->Destroy();
        Spin(100);
    }
}

// The titles of the windows the X server holds, front-most first: the
// root's children in their stacking order, a window manager's frame named
// by the window it frames.  Windows that are not shown are listed too.
std::vector<wxString> StackedTitles()
{
    std::string output;
    if (RunProcess({"xwininfo", "-root", "-tree"}, &output, 30) != 0)
        return {};
    std::vector<wxString> titles;
    size_t rootIndent = std::string::npos;
    bool named = true;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || line.compare(indent, 2, "0x") != 0)
            continue;
        const size_t open = line.find(" \"", indent);
        const size_t close = open == std::string::npos ? open : line.find("\": (", open + 2);
        const wxString title =
            close == std::string::npos ? wxString() : wxString::FromUTF8(line.substr(open + 2, close - open - 2));
        if (rootIndent == std::string::npos)
            rootIndent = indent;
        if (indent == rootIndent) {
            titles.push_back(title);
            named = !title.empty();
        } else if (indent == rootIndent + 3 && !named && !title.empty()) {
            titles.back() = title;
            named = true;
        }
    }
    return titles;
}

void MovePointer(const wxPoint& at)
{
    EXPECT_EQ(RunProcess({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)}, nullptr, 30), 0);
    EXPECT_TRUE(SpinUntil([&] { return wxGetMousePosition() == at; }, 10));
}

// The window in front, once a window closed or a box ended over it, is the
// modal window whose loop runs, with the focus: the window that the
// closed one gives the focus back to is not brought over a newer one, and
// a box gives it back to the window it came over, not to one under that.
// Without a window manager nobody else stacks the windows, and the focus
// follows the pointer to whatever lies under it: the pointer rests on a
// window under the new one.  The publishing window after the wizard of a
// command-line run, whose first Finish was refused with a box; the folder
// picker of the upload dialog, over the library index and the app's
// sheet, after its listing's wait box; the upload dialog again after a
// listing that failed.
TEST_F(TWWindowPlacementTest, TheRunningModalWindowIsInFrontWithTheFocus)
{
    const wxString row = Row();
    if (row.empty()) {
        for (const char* each : {"publishing after the wizard", "picker after its listing", "failed listing"}) {
            RunRows("TheRunningModalWindowIsInFrontWithTheFocus", {each});
            SCOPED_TRACE(std::string(each) + ", no window manager");
            std::string output;
            EXPECT_EQ(RunThisProgramOnADisplay("TWWindowPlacementTest.TheRunningModalWindowIsInFrontWithTheFocus",
                                               {std::string("TW_PLACEMENT=") + each, "TW_WM=0"}, output),
                      0)
                << output;
        }
        return;
    }
    auto expectInFront = [](wxDialog* front, const std::vector<wxWindow*>& under) {
        ASSERT_TRUE(SpinUntil([&] { return front->IsShownOnScreen(); }));
        // What the windows before it queued has run by now; the server has
        // it once the loop has run again.
        SpinUntil([&] { return front->IsActive(); }, 5);
        Spin(500);
        const std::vector<wxString> stack = StackedTitles();
        wxString order;
        for (const wxString& title : stack)
            if (!title.empty())
                order << " [" << title << "]";
        const auto at = [&stack](wxWindow* window) {
            return std::find(stack.begin(), stack.end(), window->GetLabel()) - stack.begin();
        };
        ASSERT_LT(at(front), long(stack.size())) << front->GetLabel() << " not found in" << order;
        for (wxWindow* window : under) {
            EXPECT_LT(at(window), long(stack.size())) << window->GetLabel() << " not found in" << order;
            EXPECT_LT(at(front), at(window)) << window->GetLabel() << " is over " << front->GetLabel() << ":" << order;
        }
        EXPECT_TRUE(front->IsActive()) << "the focus is on "
                                       << (wxWindow::FindFocus() ? Describe(wxGetTopLevelParent(wxWindow::FindFocus()))
                                                                 : wxString("no window"));
        wxString folder;
        if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
            wxString name = "InFront-" + Row();
            name.Replace(" ", "_");
            RunProcess({"import", "-window", "root", (folder + "/" + name + ".png").ToStdString()});
        }
    };

    wxFrame* main = ShowMainWindow();
    // The list of apps, which has the focus in the main window.
    auto* list = new wxTextCtrl(main, wxID_ANY, "Shelf");
    main->Layout();
    list->SetFocus();
    if (row == "publishing after the wizard") {
        const wxPoint beside = main->GetScreenPosition() + wxPoint(12, 12);
        hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* wizard) {
            ASSERT_TRUE(SpinUntil([&] { return wizard->IsShownOnScreen(); }));
            // Where the main window shows once the wizard has gone, beside
            // the publishing window.
            MovePointer(beside);
            // As the refused Finish does: the field at fault first.
            TWFocusFieldAtFault(wizard, "ID_APPNAME");
            hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
                SpinUntil([&] { return box->IsShownOnScreen(); });
                box->EndModal(wxID_OK);
            });
            wxShowUserMsgBox(wizard, "The package name must be at least 5 characters long.");
            Spin(300);
            wizard->EndModal(wxID_OK); // the second Finish
        });
        hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
            // Where it shows: before that the server may still have the
            // place the window was made at.
            ASSERT_TRUE(SpinUntil([&] { return window->IsShownOnScreen(); }));
            EXPECT_FALSE(wxGetFrameRect(window).Contains(beside)) << Describe(window);
            expectInFront(window, {main});
            window->EndModal(wxID_CANCEL);
        });
        TWAppController::Get()->SetWizardRunner([main](TWApp* made) {
            made->config.enableIOSExport = false; // no tools to look for first
            auto* wizard = new TWNewAppWizard(made);
            const bool finished = wizard->RunModel();
            wizard->Destroy();
            // A round trip to the X server: the program hears where the
            // focus went when the wizard closed (to the main window, under
            // the pointer) before the publishing window's loop runs, as a
            // loaded machine may order it.
            wxGetFrameRect(main);
            return finished;
        });
        TWAppController::Get()->RunCmdMode("Shelf", {wxString::FromUTF8(SourceDir() + "/samples/SampleBook")});
        TWAppController::Get()->SetWizardRunner({});
        EXPECT_EQ(hook.Count("ID_PUBLISHWINDOW"), 1) << hook.Describe();
    } else {
        const bool fails = row == "failed listing";
        FTPTestServer server;
        ASSERT_TRUE(StartServer(server)) << server.Error();
        ChooseLoopbackHost(server, fails ? "no/such/folder" : "public_html");
        hook.Run("ID_APPPROPERTY", [&](wxDialog* sheet) {
            ASSERT_TRUE(SpinUntil([&] { return sheet->IsShownOnScreen(); }));
            // Over the sheet, beside the windows that open over it.
            const wxPoint beside = sheet->GetScreenPosition() + wxPoint(12, 12);
            MovePointer(beside);
            hook.Run("ID_MANAGEINDEX", [&](wxDialog* index) {
                ASSERT_TRUE(SpinUntil([&] { return index->IsShownOnScreen(); }));
                hook.Run("ID_UPLOADINDEX", [&](wxDialog* upload) {
                    ASSERT_TRUE(SpinUntil([&] { return upload->IsShownOnScreen(); }));
                    hook.Run("ID_WAITDIALOG", {});
                    if (fails) {
                        hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
                            SpinUntil([&] { return box->IsShownOnScreen(); });
                            box->EndModal(wxID_OK);
                        });
                    } else {
                        hook.Run("ID_FTPSELECTFOLDER", [&](wxDialog* picker) {
                            EXPECT_FALSE(picker->GetScreenRect().Contains(beside)) << Describe(picker);
                            expectInFront(picker, {upload, index, sheet, main});
                            picker->EndModal(wxID_CANCEL);
                        });
                    }
                    Click(upload, XRCID("ID_SELECT_FOLDER"));
                    if (fails)
                        expectInFront(upload, {index, sheet, main});
                    upload->EndModal(wxID_CANCEL);
                });
                Click(index, XRCID("ID_UPLOAD"));
                index->EndModal(wxID_CANCEL);
            });
            wxWindow* button = sheet->FindWindow(XRCID("ID_MANAGEINDEX"));
            ASSERT_NE(button, nullptr);
            Click(button, button->GetId());
            sheet->EndModal(wxID_CANCEL);
        });
        TWAppPropertyEditor sheet(app);
        sheet.ShowModal();
        EXPECT_EQ(hook.Count(fails ? "ID_MESSAGEBOX" : "ID_FTPSELECTFOLDER"), 1) << hook.Describe();
    }
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    main->Destroy();
}

// A box placed over a window follows that window's moves while it
// settles, and leaves no handler on it once it has closed: a run shows many.
TEST_F(TWWindowPlacementTest, BoxesLeaveNoHandlersOnTheWindowTheyWereShownOver)
{
    struct CountedFrame : wxFrame
    {
        using wxFrame::wxFrame;
        int MoveAndSizeHandlers() const
        {
            int count = 0;
            if (m_dynamicEvents)
                for (const wxDynamicEventTableEntry* entry : *m_dynamicEvents)
                    count += entry && (entry->m_eventType == wxEVT_MOVE || entry->m_eventType == wxEVT_SIZE);
            return count;
        }
    };
    auto* main = new CountedFrame(nullptr, wxID_ANY, "Tomewright", wxDefaultPosition, wxDefaultSize,
                                  wxDEFAULT_FRAME_STYLE, "MainWindow");
    TWPlaceForFirstShow(main, wxRect(60, 40, 800, 600));
    main->Show();
    ASSERT_TRUE(SpinUntil([&] { return main->IsShownOnScreen() && !wxAwaitsFrame(main); }, 10));
    const int before = main->MoveAndSizeHandlers();
    for (int box = 0; box < 3; ++box) {
        hook.Run("ID_MESSAGEBOX", [](wxDialog* shown) {
            SpinUntil([&] { return shown->IsShownOnScreen(); });
            shown->EndModal(wxID_OK);
        });
        wxShowUserMsgBox(main, "The app name is too long.");
        Spin(100);
    }
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 3) << hook.Describe();
    EXPECT_EQ(main->MoveAndSizeHandlers(), before);
    main->Destroy();
}

// An app's property sheet opens with the focus in the app's name, not on
// its first tab: a typed letter reaches the name.
TEST_F(TWWindowPlacementTest, ThePropertySheetOpensWithTheFocusInTheAppName)
{
    wxFrame* main = ShowMainWindow();
    wxString typed;
    hook.Run("ID_APPPROPERTY", [&](wxDialog* sheet) {
        auto* name = XRCCTRL(*sheet, "ID_APPNAME", wxTextCtrl);
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return sheet->IsShownOnScreen() && sheet->IsActive(); }));
        SpinUntil([&] { return wxWindow::FindFocus() == name; }, 5);
        EXPECT_EQ(wxWindow::FindFocus(), name)
            << "the focus is on "
            << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
        wxUIActionSimulator keys;
        keys.Char('x');
        SpinUntil([&] { return name->GetValue() != "Demo"; }, 3);
        typed = name->GetValue();
        wxString folder;
        if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty())
            RunProcess({"import", "-window", "root", (folder + "/Focus-ID_APPPROPERTY.png").ToStdString()});
        sheet->EndModal(wxID_CANCEL);
    });
    TWAppPropertyEditor sheet(app);
    sheet.ShowModal();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    EXPECT_TRUE(typed.Contains("x")) << "the name reads \"" << typed << "\"";
    main->Destroy();
}

// A dialog that holds one page of the app editors, as the wizard and the
// sheet do.
template <class Page>
wxDialog* PageHost(wxWindow* parent, TWApp* app)
{
    auto* host = new wxDialog(parent, wxID_ANY, "Page", wxDefaultPosition, wxSize(760, 560),
                              wxDEFAULT_DIALOG_STYLE, "PageHost");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new Page(host, app), 1, wxEXPAND);
    host->SetSizer(sizer);
    return host;
}

void SetText(wxWindow* dialog, const char* id, const wxString& text)
{
    if (auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(XRCID(id))))
        field->ChangeValue(text);
    else
        ADD_FAILURE() << "no text field " << id;
}

wxString TextOf(wxWindow* dialog, const char* id)
{
    auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(XRCID(id)));
    return field ? field->GetValue() : wxString("(none)");
}

// Presses a dialog's button with the pointer, as a user does (the button
// takes the focus), and waits until what it started has ended: false when
// the dialog stayed open.
bool ClickAndWait(wxDialog* dialog, int id, ModalHook& hook)
{
    wxWindow* button = dialog->FindWindow(id);
    if (!button) {
        ADD_FAILURE() << "no button " << id;
        return true;
    }
    // Where the button is once the manager has framed and placed the
    // dialog: a dialog moved after the pointer was put on its button takes
    // no click.
    SpinUntil([&] { return !wxAwaitsFrame(dialog); }, 10);
    wxRect frame;
    SpinUntil([&] { return ServerFrame(dialog, frame) && frame.GetPosition() == wxGetFrameRect(dialog).GetPosition(); },
              10);
    bool pressed = false;
    auto press = [&pressed](wxCommandEvent& event) {
        pressed = true;
        event.Skip();
    };
    button->Bind(wxEVT_BUTTON, press);
    wxUIActionSimulator mouse;
    const wxPoint target = button->GetScreenRect().GetPosition() + button->GetSize() / 2;
    mouse.MouseMove(target);
    SpinUntil([&] { return wxGetMousePosition() == target; }, 10);
    mouse.MouseClick();
    // A box that the button's handler opens counts when the handler has
    // returned: the handler runs inside this wait.
    SpinUntil([&] { return hook.Count("ID_MESSAGEBOX") > 0 || !dialog->IsModal(); }, 60);
    if (wxWindow* still = dialog->FindWindow(id))
        still->Unbind(wxEVT_BUTTON, press);
    EXPECT_TRUE(pressed) << "the click did not reach " << Describe(button);
    return !dialog->IsModal();
}

// Every check that names a field: with the focus elsewhere in the window,
// the check's box closes and the field at fault has the focus, where a
// typed key replaces its selected text, and no other text is replaced.  A box over a window the
// check did not focus gives the focus back to the control that had it: the
// second of two fields, and the main window's field after a box that had
// no parent; another top-level window that holds the focus when a box
// closes keeps it.
TEST_F(TWWindowPlacementTest, TheFieldAtFaultHasTheFocusWhenItsBoxCloses)
{
    if (Row().empty()) {
        // Without a window manager nobody but the program gives the focus
        // back.
        SCOPED_TRACE("no window manager");
        std::string output;
        EXPECT_EQ(RunThisProgramOnADisplay("TWWindowPlacementTest.TheFieldAtFaultHasTheFocusWhenItsBoxCloses",
                                           {"TW_PLACEMENT=no-manager", "TW_WM=0"}, output),
                  0)
            << output;
    }
    wxFrame* main = ShowMainWindow();
    auto online = [](wxDialog* editor) {
        wxCommandEvent event(wxEVT_RADIOBUTTON, XRCID("ID_TYPE_URL"));
        event.SetEventObject(editor);
        editor->GetEventHandler()->ProcessEvent(event);
    };
    auto sold = [](wxDialog* editor) {
        if (auto* pay = XRCCTRL(*editor, "ID_PRICE_PAY", wxRadioButton))
            pay->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, XRCID("ID_PRICE_PAY"));
        event.SetEventObject(editor);
        editor->GetEventHandler()->ProcessEvent(event);
    };
    auto checkPage = [](wxDialog* host) {
        for (wxWindow* child : host->GetChildren())
            if (auto* page = dynamic_cast<TWAppPage*>(child))
                return page->CheckPage();
        return true;
    };
    FTPTestServer refusing("busy");
    const struct
    {
        const char* what;
        std::function<wxDialog*(wxWindow*)> open;
        std::function<void(wxDialog*)> fill;
        const char* before; // the control with the focus when the check runs
        const char* fault;  // the field the check names
        std::function<bool(wxDialog*)> check;
        bool typed; // a text field: a typed key reaches it
    } rows[] = {
        {"wizard: empty name", [this](wxWindow* parent) { return PageHost<TWAppBaseInfoView>(parent, app); },
         [](wxDialog* d) { SetText(d, "ID_APPNAME", ""); SetText(d, "ID_APPVERSION", "1.0.0"); },
         "ID_APPVERSION", "ID_APPNAME", checkPage, true},
        {"wizard: version", [this](wxWindow* parent) { return PageHost<TWAppBaseInfoView>(parent, app); },
         [](wxDialog* d) { SetText(d, "ID_APPNAME", "Sample"); SetText(d, "ID_APPVERSION", "1.0"); },
         "ID_APPNAME", "ID_APPVERSION", checkPage, true},
        {"subscription ids", [this](wxWindow* parent) { return new TWSubscriptEdit(parent, app); },
         [](wxDialog* d) { SetText(d, "ID_YEAR", "subscribe_year"); SetText(d, "ID_HALFYEARLY", "half");
                           SetText(d, "ID_QUARTER", ""); },
         "ID_YEAR", "ID_QUARTER", [](wxDialog* d) { return d->Validate(); }, true},
        {"book: product ID", [](wxWindow* parent) { return new TWPublicationEditor(parent, nullptr); },
         [&](wxDialog* d) { online(d); SetText(d, "ID_URL", "http://127.0.0.1/book");
                            SetText(d, "ID_PUBLISHDATE", "01-02-2024"); sold(d); SetText(d, "ID_IAP", ""); },
         "ID_PUBLISHDATE", "ID_IAP", [](wxDialog* d) { return d->Validate(); }, true},
        {"book: address", [](wxWindow* parent) { return new TWPublicationEditor(parent, nullptr); },
         [&](wxDialog* d) { online(d); SetText(d, "ID_URL", "ftp://127.0.0.1/book");
                            SetText(d, "ID_PUBLISHDATE", "01-02-2024"); },
         "ID_PUBLISHDATE", "ID_URL", [](wxDialog* d) { return d->Validate(); }, true},
        {"book: date", [](wxWindow* parent) { return new TWPublicationEditor(parent, nullptr); },
         [&](wxDialog* d) { online(d); SetText(d, "ID_URL", "http://127.0.0.1/book");
                            SetText(d, "ID_PUBLISHDATE", "2024"); },
         "ID_URL", "ID_PUBLISHDATE", [](wxDialog* d) { return d->Validate(); }, true},
        {"Android package", [this](wxWindow* parent) {
             app->config.enableAndroidExport = true;
             return PageHost<TWAppAndroidInfoView>(parent, app); },
         [](wxDialog* d) { SetText(d, "ID_BUNDLEID", "com.1x"); },
         "ID_CREATE_CA", "ID_BUNDLEID", checkPage, true},
        {"iOS App ID", [this](wxWindow* parent) {
             app->config.enableIOSExport = true;
             return PageHost<TWAppIOSInfoView>(parent, app); },
         [](wxDialog* d) { SetText(d, "ID_BUNDLEID", "ab"); },
         "ID_CATEGORY", "ID_BUNDLEID", checkPage, true},
        // The online check fails after its retries, over its wait box; the
        // address is what to correct.  OK was clicked, so OK had the focus.
        {"book: online book not fetched", [](wxWindow* parent) { return new TWPublicationEditor(parent, nullptr); },
         [&](wxDialog* d) { online(d);
                            SetText(d, "ID_URL", wxString::Format("http://127.0.0.1:%d/shelf/b1", ClosedLoopbackPort()));
                            SetText(d, "ID_PUBLISHDATE", "01-02-2024");
                            hook.Run("ID_CHECKURLWAIT", [](wxDialog*) {}); },
         "ID_PUBLISHDATE", "ID_URL", [&](wxDialog* d) { return ClickAndWait(d, XRCID("ID_OK"), hook); }, true},
        // Neither a book nor a library index: Enter on the wizard's Next
        // would bring the same box back.
        {"wizard: no books", [this](wxWindow* parent) {
             app->books.clear();
             app->serverURL.clear();
             return PageHost<TWAppPublicationView>(parent, app); },
         [](wxDialog*) {}, "ID_SUB_YEAR", "ID_ADDBOOK", checkPage, false},
        // Through the sheet's OK, on its first page: the iOS page comes to
        // the front with its first package's check box.
        {"sheet: no iOS package", [this](wxWindow*) {
             app->serverURL = "http://127.0.0.1/shelf/index.xml";
             app->config.enableAndroidExport = false;
             app->config.enableIOSExport = true;
             app->config.iosInfo.bundleID = "TEAMID.com.example.demo";
             app->config.iosInfo.enableTestOutput = false;
             app->config.iosInfo.enableAppStoreOutput = false;
             return new TWAppPropertyEditor(app); },
         [](wxDialog*) {}, "ID_APPNAME", "ID_OUTPUTTEST",
         [&](wxDialog* d) { return ClickAndWait(d, wxID_OK, hook); }, false},
        // Browse finds a server that refuses the listing: its box names the
        // server, the field to correct.  Browse was clicked.
        {"host editor: Browse refused", [&](wxWindow* parent) {
             EXPECT_TRUE(StartServer(refusing)) << refusing.Error();
             TWFTPHost host;
             host.label = "Loopback";
             host.address = "127.0.0.1";
             host.httpAddress = "http://127.0.0.1/site";
             host.username = "nobody";
             return new TWFTPHostEditor(parent, &host); },
         [&](wxDialog*) { hook.Run("ID_WAITDIALOG", [](wxDialog*) {}); }, "ID_USERNAME", "ID_HOSTADDR",
         [&](wxDialog* d) { return ClickAndWait(d, XRCID("ID_SELECTFOLDER"), hook); }, true},
        // The same in the Upload dialog: the server is the one the dialog
        // names, its address the field to correct.
        {"upload: Browse refused", [&](wxWindow* parent) {
             EXPECT_TRUE(StartServer(refusing)) << refusing.Error();
             ChooseLoopbackHost(refusing, "public_html");
             return new TWUploadIndex(parent, app); },
         [&](wxDialog*) { hook.Run("ID_WAITDIALOG", [](wxDialog*) {}); }, "ID_FOLDER", "ID_HOSTADDR",
         [&](wxDialog* d) { return ClickAndWait(d, XRCID("ID_SELECT_FOLDER"), hook); }, true},
        {"re-signing: source file", [](wxWindow* parent) { return new TWCodesignIPA(parent); },
         [](wxDialog*) {}, "ID_TEST_CA", "ID_SELSOURCEFILE", [](wxDialog* d) { return d->Validate(); }, false},
    };
    wxUIActionSimulator keys;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wxDialog* dialog = row.open(main);
        wxString beforeText, faultText;
        hook.Run(dialog->GetName(), [&](wxDialog* shown) {
            ASSERT_TRUE(SpinUntil([&] { return shown->IsShownOnScreen(); }));
            SpinUntil([&] { return shown->IsActive(); }, 2);
            row.fill(shown);
            wxWindow* before = shown->FindWindow(XRCID(row.before));
            wxWindow* fault = shown->FindWindow(XRCID(row.fault));
            ASSERT_NE(before, nullptr) << row.before;
            ASSERT_NE(fault, nullptr) << row.fault;
            before->SetFocus();
            ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == before; }));
            hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
                SpinUntil([&] { return box->IsShownOnScreen() && box->IsActive(); }, 2);
                box->EndModal(wxID_OK);
            });
            EXPECT_FALSE(row.check(shown));
            // The focus return runs once the loop runs again.
            SpinUntil([&] { return wxWindow::FindFocus() == fault; }, 3);
            Spin(300);
            EXPECT_EQ(wxWindow::FindFocus(), fault)
                << "the focus is on "
                << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
            if (row.typed) {
                beforeText = TextOf(shown, row.before);
                faultText = TextOf(shown, row.fault);
                keys.Char('z');
                SpinUntil([&] { return TextOf(shown, row.fault) != faultText; }, 3);
                // The text at fault was selected: the key replaced it.
                EXPECT_EQ(TextOf(shown, row.fault), "z");
                EXPECT_EQ(TextOf(shown, row.before), beforeText);
            } else if (auto* box = dynamic_cast<wxCheckBox*>(fault)) {
                // Space ticks the box that has the focus.
                const bool was = box->GetValue();
                keys.Char(' ');
                EXPECT_TRUE(SpinUntil([&] { return box->GetValue() != was; }, 3)) << "space did not reach it";
            }
            wxString folder;
            if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
                wxString name = wxString("FieldAtFault-") + row.what + (Row().empty() ? "" : "-" + Row());
                for (wxString::iterator c = name.begin(); c != name.end(); ++c)
                    if (!wxIsalnum(*c) && *c != '-')
                        *c = '_';
                RunProcess({"import", "-window", "root", (folder + "/" + name + ".png").ToStdString()});
            }
            shown->EndModal(wxID_CANCEL);
        });
        dialog->ShowModal();
        dialog->Destroy();
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
        hook.Clear();
        Spin(100);
    }

    // Boxes over a window no check focused: a box without a parent over the
    // main window, and one over a window whose second field had the focus.
    auto* mainField = new wxTextCtrl(main, wxID_ANY, "main");
    main->Layout();
    mainField->SetFocus();
    ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == mainField; }));
    hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
        SpinUntil([&] { return box->IsShownOnScreen() && box->IsActive(); }, 2);
        box->EndModal(wxID_OK);
    });
    wxShowUserMsgBox(nullptr, "The app list could not be read.");
    EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == mainField; }, 5))
        << "after a box without a parent the focus is on "
        << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));

    auto* two = new wxDialog(main, wxID_ANY, "Two", wxDefaultPosition, wxSize(400, 200), wxDEFAULT_DIALOG_STYLE,
                             "TwoFields");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxTextCtrl(two, wxID_ANY, "first"));
    auto* second = new wxTextCtrl(two, wxID_ANY, "second");
    sizer->Add(second);
    two->SetSizer(sizer);
    hook.Run("TwoFields", [&](wxDialog* shown) {
        ASSERT_TRUE(SpinUntil([&] { return shown->IsShownOnScreen(); }));
        SpinUntil([&] { return shown->IsActive(); }, 2);
        second->SetFocus();
        ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == second; }));
        hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
            SpinUntil([&] { return box->IsShownOnScreen() && box->IsActive(); }, 2);
            box->EndModal(wxID_OK);
        });
        wxShowUserMsgBox(shown, "The folder could not be listed.");
        EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == second; }, 5))
            << "the focus is on "
            << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
        shown->EndModal(wxID_CANCEL);
    });
    two->ShowModal();
    two->Destroy();

    // A box that closes while another top-level window holds the focus
    // (one opened while the box was up): that window keeps it, and the
    // window under the box is not brought over it.
    mainField->SetFocus();
    ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == mainField; }));
    wxFrame* other = nullptr;
    wxTextCtrl* otherField = nullptr;
    hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
        SpinUntil([&] { return box->IsShownOnScreen() && box->IsActive(); }, 2);
        other = new wxFrame(nullptr, wxID_ANY, "Other", wxPoint(500, 300), wxSize(360, 160));
        otherField = new wxTextCtrl(other, wxID_ANY, "other");
        other->Show();
        other->Raise();
        otherField->SetFocus();
        EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == otherField && other->IsActive(); }, 5))
            << "the other window did not get the focus";
        box->EndModal(wxID_OK);
    });
    wxShowUserMsgBox(main, "The index was uploaded.");
    ASSERT_NE(other, nullptr);
    // The focus return runs once the loop runs again; a window it brought
    // to the front would be active a moment later (the manager's answer).
    EXPECT_FALSE(SpinUntil([&] { return main->IsActive() || wxWindow::FindFocus() != otherField; }, 5));
    EXPECT_EQ(wxWindow::FindFocus(), otherField)
        << "the focus is on " << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
    EXPECT_TRUE(other->IsActive());
    EXPECT_FALSE(main->IsActive());
    other->Destroy();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    main->Destroy();
}

// The book editor opens with the focus in its first field, so that typing
// goes somewhere, and no larger than its rows: no empty band under its
// buttons, for either kind of book.  In the date picker Enter presses OK.
TEST_F(TWWindowPlacementTest, TheBookEditorFitsItsRowsAndTakesTypingAndEnterPicksTheDate)
{
    wxFrame* main = ShowMainWindow();
    auto emptyBelowTheButtons = [](wxDialog* editor) {
        wxWindow* ok = editor->FindWindow(XRCID("ID_OK"));
        const int bottom = editor->ScreenToClient(ok->GetScreenRect().GetBottomLeft()).y;
        return editor->GetClientSize().y - bottom;
    };
    int datePickerResult = -1;
    hook.Run("ID_PUBLICATIONEDITOR", [&](wxDialog* editor) {
        ExpectCentredOver(editor, main);
        wxWindow* field = editor->FindWindow(XRCID("ID_LOCALPATH"));
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == field; }, 5))
            << "the focus is on "
            << (wxWindow::FindFocus() ? Describe(wxWindow::FindFocus()) : wxString("no window"));
        // The layout's border under the buttons, and a pixel for rounding.
        SpinUntil([&] { return emptyBelowTheButtons(editor) <= 13; }, 5);
        EXPECT_LE(emptyBelowTheButtons(editor), 13) << Describe(editor);
        // Switched once the editor has long stood where it opened (the
        // placement of its first show has ended).
        Spin(1500);
        wxCommandEvent online(wxEVT_RADIOBUTTON, XRCID("ID_TYPE_URL"));
        online.SetEventObject(editor);
        editor->GetEventHandler()->ProcessEvent(online);
        SpinUntil([&] { return emptyBelowTheButtons(editor) <= 13; }, 5);
        EXPECT_LE(emptyBelowTheButtons(editor), 13) << "online: " << Describe(editor);
        // Its new size keeps it centred over the window it belongs to.
        ExpectCentredOver(editor, main);

        hook.Run("ID_DATEPICK", [&](wxDialog* picker) {
            EXPECT_TRUE(PressKeyToClose(picker, WXK_RETURN)) << "Enter did not end the date picker";
        });
        Click(editor, XRCID("ID_DATE_SELECT"));
        datePickerResult = hook.Shown().back().result;
        editor->EndModal(wxID_CANCEL);
    });
    TWPublicationEditor editor(main, nullptr);
    editor.ShowModal();
    EXPECT_EQ(datePickerResult, wxID_OK) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    main->Destroy();
}

} // namespace

