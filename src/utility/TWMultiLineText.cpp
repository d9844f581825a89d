#include "TWMultiLineText.h"

#include <wx/dcclient.h>
#include <wx/tokenzr.h>

wxIMPLEMENT_DYNAMIC_CLASS(wxMultiLineStaticText, wxStaticText);

wxMultiLineStaticText::wxMultiLineStaticText(wxWindow* parent, wxWindowID id,
                                             const wxString& label, const wxPoint& pos,
                                             const wxSize& size, long style,
                                             const wxString& name)
{
    Create(parent, id, label, pos, size, style, name);
    SetLabel(label);
}

void wxMultiLineStaticText::SetLabel(const wxString& label)
{
    wxStaticText::SetLabel(label);
    if (!GetHandle())
        return; // called by the static text's own creation, before the window exists

    wxClientDC dc(this);
    dc.SetFont(GetFont());
    wxCoord width = 0;
    wxCoord height = 0;
    // GetMultiLineTextExtent counts an empty last line too, as the label does.
    dc.GetMultiLineTextExtent(label, &width, &height);
    SetClientSize(width, height);
    SetMinSize(GetSize());
    InvalidateBestSize();
}

void TWLinkLayoutClasses() {}
