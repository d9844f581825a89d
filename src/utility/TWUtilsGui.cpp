// The helpers that need a display: images from res.zip, fonts, sizers.
#include "TWUtils.h"

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/weakref.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <memory>

#include "TWConfig.h"

wxBitmap wxLoadBitmapFromResource(const wxString& name, wxBitmapType type)
{
    wxLogNull quiet; // a missing archive or image gives a null bitmap
    wxFFileInputStream file(TWConfig::GetResourceFile().GetFullPath());
    if (!file.IsOk())
        return wxNullBitmap;
    wxZipInputStream zip(file, wxConvUTF8);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry())) {
        if (entry->IsDir() || entry->GetName(wxPATH_UNIX) != name)
            continue;
        wxImage image;
        if (!image.LoadFile(zip, type))
            return wxNullBitmap;
        return wxBitmap(image);
    }
    return wxNullBitmap;
}

wxBitmap wxLoadBitmapFromResourcesFolder(const wxString& name)
{
    const wxString path = TWConfig::GetResourcesPath() + "/" + name;
    if (!wxFileName::FileExists(path))
        return wxNullBitmap;
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(path, wxBITMAP_TYPE_PNG))
        return wxNullBitmap;
    return wxBitmap(image);
}

namespace {

class ResourcesFolderArt : public wxArtProvider
{
protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize&) override
    {
        if (client != wxART_MAKE_CLIENT_ID_FROM_STR(wxString("TW_RESOURCES")))
            return wxNullBitmap;
        return wxLoadBitmapFromResourcesFolder(id);
    }
};

} // namespace

void wxRegisterResourcesFolderArt()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    wxArtProvider::Push(new ResourcesFolderArt);
}

namespace {

wxRect UsableArea(wxWindow* window)
{
    const int index = wxDisplay::GetFromWindow(window);
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

// rect moved as little as it takes to lie inside area (its top left corner
// inside when it is larger).
wxRect MovedInside(wxRect rect, const wxRect& area)
{
    rect.x = std::max(area.x, std::min(rect.x, area.GetRight() + 1 - rect.width));
    rect.y = std::max(area.y, std::min(rect.y, area.GetBottom() + 1 - rect.height));
    return rect;
}

} // namespace

void wxGrowWithinDisplay(wxWindow* top, const wxSize& wanted)
{
    const wxRect area = UsableArea(top);
    const wxSize size = top->GetSize();
    const wxSize grown(std::min(std::max(size.x, wanted.x), std::max(size.x, area.width)),
                       std::min(std::max(size.y, wanted.y), std::max(size.y, area.height)));
    if (grown != size)
        top->SetSize(grown);
    const wxRect rect = top->GetScreenRect();
    const wxRect inside = MovedInside(rect, area);
    if (inside.GetPosition() != rect.GetPosition())
        top->Move(inside.GetPosition());
}

namespace {

void FitAndPlace(wxWindow* top, wxWindow* over)
{
    top->SetMinSize(wxDefaultSize);
    top->Fit();
    top->SetMinSize(top->GetSize());
    if (over)
        over = wxGetTopLevelParent(over);
    const bool onOver = over && over != top && over->IsShownOnScreen();
    const wxRect area = UsableArea(onOver ? over : top);
    const wxRect centred = top->GetRect().CentreIn(onOver ? over->GetScreenRect() : area);
    top->Move(MovedInside(centred, area).GetPosition());
}

} // namespace

void wxFitWithinDisplay(wxWindow* top, wxWindow* over)
{
    FitAndPlace(top, over);
    // The manager frames and places a new window after the toolkit has
    // shown it, at a moment the program does not learn: for a short while
    // after the window is shown, every move and resize it reports is met by
    // fitting and placing it again.  Bounded in rounds, so that a manager
    // that insists on its own place is not fought, and in time, so that the
    // user may move the window.
    struct Settling
    {
        wxWeakRef<wxWindow> over;
        wxLongLong shownAt = -1;
        int roundsLeft = 8;
        bool queued = false;
    };
    auto settling = std::make_shared<Settling>();
    settling->over = over;
    auto settle = [top, settling] {
        const wxLongLong kSettlingMs = 1000;
        if (settling->shownAt < 0 || settling->queued || settling->roundsLeft <= 0 ||
            wxGetLocalTimeMillis() - settling->shownAt > kSettlingMs)
            return;
        settling->queued = true;
        top->CallAfter([top, settling] {
            settling->queued = false;
            --settling->roundsLeft;
            FitAndPlace(top, settling->over.get());
        });
    };
    top->Bind(wxEVT_SHOW, [settling, settle](wxShowEvent& event) {
        event.Skip();
        settling->shownAt = event.IsShown() ? wxGetLocalTimeMillis() : wxLongLong(-1);
        settle();
    });
    top->Bind(wxEVT_SIZE, [settle](wxSizeEvent& event) {
        event.Skip();
        settle();
    });
    top->Bind(wxEVT_MOVE, [settle](wxMoveEvent& event) {
        event.Skip();
        settle();
    });
}

void wxSetStaticTextBold(wxStaticText* label, int pointSize)
{
    wxFont font = label->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    font.SetPointSize(pointSize);
    label->SetFont(font);
}

void wxSetWrappedLabel(wxStaticText* label, const wxString& text, int width)
{
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    label->SetLabelText(wxWrapText(text, width, [&dc](const wxString& line) {
        return dc.GetTextExtent(line).x;
    }));
    label->InvalidateBestSize();
    label->SetMinSize(label->GetBestSize());
}

void wxEnableSectionOf(wxCheckBox* box, bool enable)
{
    wxSizer* section = box ? box->GetContainingSizer() : nullptr;
    if (!section)
        return;
    for (wxSizerItem* item : section->GetChildren())
        if (item->IsSizer())
            wxEnableSizerControls(item->GetSizer(), enable);
}

void wxEnableSizerControls(wxSizer* sizer, bool enable)
{
    if (!sizer)
        return;
    for (wxSizerItem* item : sizer->GetChildren()) {
        if (wxWindow* window = item->GetWindow()) {
            if (!wxDynamicCast(window, wxStaticText))
                window->Enable(enable);
        } else if (wxSizer* nested = item->GetSizer()) {
            wxEnableSizerControls(nested, enable);
        }
    }
}
