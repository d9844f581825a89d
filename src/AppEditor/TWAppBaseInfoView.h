// The base-information page: name, version, copyright, icon, launch image.
#pragma once

#include "TWAppPage.h"
#include "TWEvent.h"

class TWAppBaseInfoView : public TWAppPage, public TWEventHandler
{
public:
    TWAppBaseInfoView(wxWindow* parent, TWApp* app);
    ~TWAppBaseInfoView() override;

    void UpdateData();
    void UpdateAppIcon();
    void UpdateStartupImage();

    bool CheckPage() override;
    // Name, copyright and the version of both platforms into the app.
    void CommitPage() override;

    // The library-index dialog is about to open: it must see the current
    // name and copyright.
    void OnTWEvent(int id, void* data) override;

private:
    void OnSelectIcon(wxCommandEvent& event);
    void OnSelectStartup(wxCommandEvent& event);
    void OnResetStartup(wxCommandEvent& event);
    bool Fail(const char* key, const char* focus);

    TWApp* app;
    wxString name;
    wxString version;
    wxString copyright;

    wxDECLARE_EVENT_TABLE();
};
