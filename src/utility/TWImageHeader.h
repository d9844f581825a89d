// What an image's header declares, read before anything is decoded: the
// decoder makes room for width x height pixels, whatever the file's size
// (a file of a few hundred bytes can declare gigabytes).
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

class wxImage;

// No image the program decodes or hands to the viewer is larger on a side.
constexpr uint32_t kMaxImageSide = 8192;

// The sides a PNG's header (IHDR) declares; false when bytes do not begin
// with a PNG header.
bool wxPngHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height);

// The sides a JPEG's frame header declares: the file begins with its
// start-of-image marker, and the segments before the frame header are
// whole.  False otherwise (also for a scan or the end before any frame).
bool wxJpegHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height);

// Decodes the image file at path into image (wxBITMAP_TYPE_ANY: the kind its
// bytes show).  The file is opened as a TWInputFile and decoded from that
// descriptor, so the image decoded is the file that was judged.  False when
// it cannot be opened, is no regular file or does not decode; nothing is
// logged (the caller says what failed in its own words).
bool wxLoadImageFile(wxImage& image, const wxString& path, wxBitmapType type = wxBITMAP_TYPE_ANY);
