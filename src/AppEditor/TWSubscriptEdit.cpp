#include "TWSubscriptEdit.h"

#include <wx/anybutton.h>
#include <wx/calctrl.h>
#include <wx/generic/calctrlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include "TWApp.h"
#include "TWAppManager.h"
#include "TWMessageBox.h"
#include "TWTextValidator.h"

wxBEGIN_EVENT_TABLE(TWSubscriptEdit, wxDialog)
    EVT_BUTTON(XRCID("ID_CANCEL"), TWSubscriptEdit::OnCancel)
    EVT_BUTTON(XRCID("ID_OK"), TWSubscriptEdit::OnOK)
wxEND_EVENT_TABLE()

TWSubscriptEdit::TWSubscriptEdit(wxWindow* parent, TWApp* app) : app(app)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_SUBSCRIPTEDIT");
    iapYear = app->subscribeIAPYear;
    iapHalfYearly = app->subscribeIAPHalfYearly;
    iapQuarter = app->subscribeIAPQuarter;
    auto bind = [this](const char* id, wxString* value) {
        if (wxWindow* field = FindWindow(XRCID(id)))
            field->SetValidator(TWTextValidator(wxFILTER_ASCII, value));
    };
    bind("ID_YEAR", &iapYear);
    bind("ID_HALFYEARLY", &iapHalfYearly);
    bind("ID_QUARTER", &iapQuarter);
    TransferDataToWindow();
    // The layout's buttons carry the program's own ids: Escape and Return
    // reach them only through these.
    SetAffirmativeId(XRCID("ID_OK"));
    SetEscapeId(XRCID("ID_CANCEL"));
    Layout();
    Fit();
}

bool TWSubscriptEdit::Validate()
{
    if (!TransferDataFromWindow())
        return false;
    auto fail = [this](const char* key, const char* field) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation(key));
        if (wxWindow* window = FindWindow(XRCID(field)))
            window->SetFocus();
        return false;
    };
    if (iapYear.empty())
        return fail("VLD_IAPYearEmpty", "ID_YEAR");
    if (iapHalfYearly.empty())
        return fail("VLD_IAPHalfYearlyEmpty", "ID_HALFYEARLY");
    if (iapQuarter.empty())
        return fail("VLD_IAPQuarterEmpty", "ID_QUARTER");
    return true;
}

void TWSubscriptEdit::OnOK(wxCommandEvent&)
{
    if (!Validate())
        return;
    app->subscribeIAPYear = iapYear;
    app->subscribeIAPHalfYearly = iapHalfYearly;
    app->subscribeIAPQuarter = iapQuarter;
    TWAppManager::Get()->Save();
    EndDialog(wxID_CANCEL);
}

// Both buttons end the dialog as its close box does, but not through
// Close(): closing clicks the escape button, which is Cancel itself.
void TWSubscriptEdit::OnCancel(wxCommandEvent&)
{
    EndDialog(wxID_CANCEL);
}

wxBEGIN_EVENT_TABLE(DatePickDialog, wxDialog)
    EVT_BUTTON(XRCID("ID_OK"), DatePickDialog::OnOK)
    EVT_BUTTON(XRCID("ID_CANCEL"), DatePickDialog::OnCancel)
wxEND_EVENT_TABLE()

DatePickDialog::DatePickDialog(wxWindow* parent, const wxDateTime& date)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_DATEPICK");
    SetEscapeId(XRCID("ID_CANCEL"));
    auto* panel = XRCCTRL(*this, "ID_PANEL", wxPanel);
    wxWindow* host = panel ? static_cast<wxWindow*>(panel) : this;
    calendar = new wxGenericCalendarCtrl(host, wxID_ANY, date.IsValid() ? date : wxDateTime::Today(),
                                         wxDefaultPosition, wxDefaultSize,
                                         wxCAL_SUNDAY_FIRST | wxCAL_SHOW_HOLIDAYS, "CalendarCtrl");
    if (host->GetSizer())
        host->GetSizer()->Insert(0, calendar, 0, wxEXPAND, 0);
    Layout();
    Fit();
    // Enter picks the date shown, as a double click on a day does: the
    // toolkit would give the focus to the calendar's month list, which takes
    // Enter for dropping down.  On a button, Enter presses that button.
    calendar->SetFocus();
    calendar->Bind(wxEVT_CALENDAR_DOUBLECLICKED, [this](wxCalendarEvent&) { EndModal(wxID_OK); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const bool enter = event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER;
        if (!enter || dynamic_cast<wxAnyButton*>(wxWindow::FindFocus())) {
            event.Skip();
            return;
        }
        EndModal(wxID_OK);
    });
}

wxDateTime DatePickDialog::GetDate() const
{
    return calendar->GetDate();
}

void DatePickDialog::OnOK(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void DatePickDialog::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
