// Images the program decodes from files the user supplies.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxImage;

// Decodes the image file at path into image (wxBITMAP_TYPE_ANY: the kind its
// bytes show).  The file is opened as a TWInputFile (through a link) and
// decoded from that descriptor, so the image decoded is the file that was
// judged.  False when it cannot be opened, is no regular file, is larger
// than kMaxImageFileSize (that alone is logged, with the file and the
// bound) or does not decode; the caller says what failed in its own words.
bool wxLoadImageFile(wxImage& image, const wxString& path, wxBitmapType type = wxBITMAP_TYPE_ANY);
