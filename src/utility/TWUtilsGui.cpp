// The helpers that need a display: images from res.zip, fonts, sizers.
#include "TWUtils.h"

#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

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

void wxSetStaticTextBold(wxStaticText* label, int pointSize)
{
    wxFont font = label->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    font.SetPointSize(pointSize);
    label->SetFont(font);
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
