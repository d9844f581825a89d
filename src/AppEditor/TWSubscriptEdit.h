// The product ids of an app's three subscriptions, and the month calendar
// the book editor picks a publish date on.
#pragma once

#include <wx/datetime.h>
#include <wx/dialog.h>

class TWApp;
class wxGenericCalendarCtrl;

class TWSubscriptEdit : public wxDialog
{
public:
    TWSubscriptEdit(wxWindow* parent, TWApp* app);
    // None of the three ids may be empty.
    bool Validate() override;

private:
    void OnCancel(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    TWApp* app;
    wxString iapYear;
    wxString iapHalfYearly;
    wxString iapQuarter;

    wxDECLARE_EVENT_TABLE();
};

class DatePickDialog : public wxDialog
{
public:
    // An invalid date shows today.
    DatePickDialog(wxWindow* parent, const wxDateTime& date);
    wxDateTime GetDate() const;

private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxGenericCalendarCtrl* calendar = nullptr;

    wxDECLARE_EVENT_TABLE();
};
