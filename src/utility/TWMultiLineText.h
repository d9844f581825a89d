// A static text that resizes itself to its whole multi-line label whenever
// the label is set.  A layout resource uses it through a static text's
// subclass attribute: <object class="wxStaticText" subclass="wxMultiLineStaticText">.
#pragma once

#include <wx/stattext.h>

class wxMultiLineStaticText : public wxStaticText
{
public:
    wxMultiLineStaticText() = default;
    wxMultiLineStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                          const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize, long style = 0,
                          const wxString& name = wxStaticTextNameStr);

    void SetLabel(const wxString& label) override;

private:
    wxDECLARE_DYNAMIC_CLASS(wxMultiLineStaticText);
};


// The layout resources create this class by name only.  A program that
// takes it from a static library calls this once, so that the linker keeps
// the class and its registration.
void TWLinkLayoutClasses();
