#include "TWAppBaseInfoView.h"

#include <wx/filedlg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include "TWApp.h"
#include "TWAppName.h"
#include "TWConfig.h"
#include "TWMessageBox.h"
#include "TWTextValidator.h"
#include "TWUtils.h"

namespace {

wxString ChoosePng(wxWindow* parent, const char* key)
{
    return TWChooseFile(parent, wxGetTranslation(key), "Image files (*.png)|*.png");
}

void BindField(wxWindow* page, const char* id, wxString* value, unsigned long maxLength)
{
    // A missing id, or a window that is not a text control, leaves that field without a validator
    // instead of failing.
    auto* field = wxDynamicCast(page->FindWindow(XRCID(id)), wxTextCtrl);
    if (!field)
        return;
    field->SetValidator(TWTextValidator(wxFILTER_ASCII, value, maxLength));
}

} // namespace

wxBEGIN_EVENT_TABLE(TWAppBaseInfoView, TWAppPage)
    EVT_BUTTON(XRCID("ID_SELECT_ICON"), TWAppBaseInfoView::OnSelectIcon)
    EVT_BUTTON(XRCID("ID_SELECT_STARTUP"), TWAppBaseInfoView::OnSelectStartup)
    EVT_BUTTON(XRCID("ID_RESET_STARTUP"), TWAppBaseInfoView::OnResetStartup)
wxEND_EVENT_TABLE()

TWAppBaseInfoView::TWAppBaseInfoView(wxWindow* parent, TWApp* app) : app(app)
{
    LoadLayout(parent, "ID_APPBASEINFO");
    Layout();
    BindField(this, "ID_APPNAME", &name, kAppNameMaxLength);
    BindField(this, "ID_APPVERSION", &version, 10);
    BindField(this, "ID_APPCOPYRIGHT", &copyright, 100);
    if (wxWindow* field = FindWindow(XRCID("ID_APPNAME")))
        field->SetFocus();
    // Registered so OnTWEvent receives bus events; the destructor removes the page, so the bus
    // never calls a destroyed page.
    TWEvent::Get()->AddHandler(this);
    UpdateData();
}

TWAppBaseInfoView::~TWAppBaseInfoView()
{
    TWEvent::Get()->RemoveHandler(this);
}

void TWAppBaseInfoView::UpdateData()
{
    // The app is dereferenced without a check, so this page needs a non-null app.
    name = app->name;
    copyright = app->copyright;
    // Shown as bundle version, a dot, then the version string: 2 and "5" give "2.5", the form
    // CheckPage and CommitPage split again.
    version = wxString::Format("%d.%s", app->config.iosInfo.bundleVersion,
                               app->config.iosInfo.versionString);
    wxPanel::TransferDataToWindow();
    UpdateAppIcon();
    UpdateStartupImage();
}

void TWAppBaseInfoView::UpdateAppIcon()
{
    auto* icon = XRCCTRL(*this, "ID_APPICON", wxStaticBitmap);
    if (!icon)
        return;
    icon->SetBitmap(app->GetAppIconPreview());
    icon->SetSize(wxSize(128, 128));
    icon->SetMinSize(wxSize(128, 128));
}

void TWAppBaseInfoView::UpdateStartupImage()
{
    if (auto* label = XRCCTRL(*this, "ID_STARTUPIMAGE", wxStaticText))
        label->SetLabel(app->sourceStartupImage);
}

bool TWAppBaseInfoView::Fail(const char* key, const char* focus)
{
    return FailAt(wxGetTranslation(key), focus);
}

bool TWAppBaseInfoView::CheckPage()
{
    // Runs the bound validators; on failure the page is brought forward so the user sees the
    // offending field.
    if (!wxPanel::TransferDataFromWindow()) {
        ShowPage();
        return false;
    }
    if (name.empty())
        return Fail("VLD_AppNameEmpty", "ID_APPNAME");
    // The name becomes folder and file names of the packages; pasted text
    // gets past the key filter, so the value itself is checked.
    wxString why;
    if (!TWIsSafeAppName(name, &why)) {
        ShowPage();
        wxShowUserMsgBox(this, why);
        if (wxWindow* field = FindWindow(XRCID("ID_APPNAME")))
            field->SetFocus();
        return false;
    }
    if (!wxIsVersionString(version))
        return Fail("VLD_AppVersionBad", "ID_APPVERSION");
    // A sub-version of seven or more characters is refused.
    if (wxGetSubVersion(version).length() >= 7)
        return Fail("VLD_AppSubVersionTooLong", "ID_APPVERSION");
    return true;
}

void TWAppBaseInfoView::CommitPage()
{
    app->name = name;
    app->copyright = copyright;
    const int major = wxGetMajorVersion(version);
    const wxString sub = wxGetSubVersion(version);
    // The same major number and sub-version are stored for both iOS and Android.
    app->config.iosInfo.bundleVersion = major;
    app->config.iosInfo.versionString = sub;
    app->config.androidInfo.majorVersion = major;
    app->config.androidInfo.versionString = sub;
}

void TWAppBaseInfoView::OnTWEvent(int id, void*)
{
    // A publication change can affect these fields, so the validators run again.
    if (id == EVENT_PUBLICATION_CHANGED)
        Validate();
}

void TWAppBaseInfoView::OnSelectIcon(wxCommandEvent&)
{
    const wxString path = ChoosePng(this, "SelectAppIconFile");
    if (path.empty())
        return;
    wxString why;
    // On failure the app's reason is shown and the preview stays as it was.
    if (app->SetAppIcon(path.wc_str(), &why))
        UpdateAppIcon();
    else
        wxShowUserMsgBox(this, wxGetTranslation("SetAppIconError"), why);
}

void TWAppBaseInfoView::OnSelectStartup(wxCommandEvent&)
{
    const wxString path = ChoosePng(this, "SelectAppStartupFile");
    if (path.empty())
        return;
    wxString why;
    if (app->SetStartupImage(path.wc_str(), &why))
        UpdateStartupImage();
    else
        wxShowUserMsgBox(this, wxGetTranslation("SetAppStartupError"), why);
}

void TWAppBaseInfoView::OnResetStartup(wxCommandEvent&)
{
    const wxString path = TWConfig::GetResourcesPath() + "/DefaultStartup.png";
    // The result is not checked; the label is refreshed from whatever the app now holds.
    app->SetStartupImage(path.wc_str());
    UpdateStartupImage();
}
