// Small helpers that extend the toolkit, hence their wx prefix.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

class wxImage;
class wxXmlNode;
class wxStaticText;
class wxSizer;
class wxCheckBox;
class wxWindow;

// True iff the whole text is three runs of decimal digits joined by dots
// ("1.0.1"; leading zeros allowed).
bool wxIsVersionString(wxString text);
// The first run of decimal digits as a number; 0 when there is none.
int wxGetMajorVersion(wxString text);
// Everything after the first dot; empty when there is no dot.
wxString wxGetSubVersion(wxString text);

// "true" or "false" attributes.  Reading: exactly "true" or exactly "false";
// anything else (absent, "True", "1") gives the default.
void wxXmlAddBoolAttribute(wxXmlNode* node, const wxString& name, bool value);
bool wxXmlGetBoolAttribute(const wxXmlNode* node, const wchar_t* name, bool defaultValue);

// The value of node's attribute called name; null when it has none.  The
// name is compared as it stands, without a string made of it: an app list
// is some forty attributes per app, read at every start.
const wxString* wxXmlFindAttribute(const wxXmlNode* node, const wchar_t* name);
// Copies that value into target, or absent when node has no such attribute.
void wxXmlReadAttribute(const wxXmlNode* node, const wchar_t* name, wxString& target,
                        const wchar_t* absent = L"");

// The first node below node (not node itself) whose content equals text:
// direct children first, then depth first below each child; null when none.
wxXmlNode* wxFindXmlNodeByContent(const wxXmlNode* node, const wxString& text);

// True iff both images are valid, of one size, and alike in every pixel's
// colour and in every pixel's opacity.  An image without an alpha channel
// is opaque everywhere (its mask colour, where it has one, is transparent),
// so it equals the same pixels with an alpha channel that is opaque
// everywhere: what an image shows is compared, not how it is stored.  The
// colour under a transparent pixel counts too.  False when either image
// cannot be read (is not valid).
bool wxImageCompare(const wxImage& a, const wxImage& b);

// Every line of the text file joined with nothing between them (BOM, else
// UTF-8, else ISO-8859-1); empty when the file cannot be read.
wxString wxGetFileContent(const wxString& path);

// text with line breaks put in so that no line is wider than width, as
// widthOf measures a line: each line of text is broken at blanks (a blank
// at a break goes), and a word wider than width, such as a long path, is
// broken inside, after the last '/' that keeps the piece within width, else
// after the last character that does.  A word that is too wide begins on
// the line before it where there is room.  Every line holds at least one
// character.
wxString wxWrapText(const wxString& text, int width,
                    const std::function<int(const wxString&)>& widthOf);

// Sets label's text (no mnemonics taken from it) wrapped with wxWrapText to
// width pixels in the label's font, and sizes the label to it.
void wxSetWrappedLabel(wxStaticText* label, const wxString& text, int width);

// The image stored in res.zip under exactly that entry name (case-sensitive,
// full path inside the archive); a null bitmap when there is none.
wxBitmap wxLoadBitmapFromResource(const wxString& name, wxBitmapType type);
// The PNG file of that name in the resources folder itself (beside res.zip);
// a null bitmap, without a message, when it is missing or unreadable.
wxBitmap wxLoadBitmapFromResourcesFolder(const wxString& name);

// Lets a layout name an image of the resources folder as stock art:
// <bitmap stock_id="wizzard1.png" stock_client="TW_RESOURCES"/>.  Registers
// the art provider once; later calls do nothing.
void wxRegisterResourcesFolderArt();

// Makes the top-level window at least wanted in size, but never larger
// than the usable area of its display (a window larger than that already
// is made to fit it).  It grows around its centre, and is moved back
// inside that area when growing took it over an edge: a window past the
// screen's edge puts its buttons and its title bar's close button out of
// reach.
void wxGrowWithinDisplay(wxWindow* top, const wxSize& wanted);

// The rect the top-level window covers on the screen with the manager's
// frame, as the display server has it once the manager has framed the
// window (without a manager, the window itself).  The toolkit's own figure
// of the place is made from a frame it guessed and shares between windows
// of a kind: a window of that kind framed otherwise (maximised, a dialog as
// large as the screen, a box without a resize handle) makes it wrong for
// the others, by a title bar or a border.  Before the manager has framed a
// shown window, and for a hidden one, the server's figures are not where it
// will be (a manager held up has not even moved it): the toolkit's figure,
// the place asked for, is given.
wxRect wxGetFrameRect(wxWindow* top);
// Whether a window manager runs and has not yet put the window into its
// frame: until it has, the frame's rect is where the manager may put it,
// not where it is.
bool wxAwaitsFrame(wxWindow* top);

// Fits the top-level window to its sizer, holds it at that size (never
// larger than the display's usable area) and centres it on over (on the
// display when over is null or not on screen) inside that area, now and
// again once it is on screen.  Before the window manager has framed a
// window, the toolkit sizes it with a guess at that frame; when the real
// frame is larger, it keeps the outer size and takes the difference from
// the inside, which cuts a fitted text and squashes the buttons under it.
void wxFitWithinDisplay(wxWindow* top, wxWindow* over);

// Every dialog's first show is placed by one rule, without a call of its
// own: its size bounded by the usable area, centred on the nearest window
// up its parents that is on screen (on the display when none is), made
// there before it is shown, so that it opens where it belongs and not in a
// corner first, and placed again once the manager has framed it.  A
// dialog whose modal loop runs comes to the front with the focus; when it
// closes, the window it was shown over has the focus again, unless a modal
// window opened since is over it.
//
// A frame names its own place for its first show: the rect, its size
// bounded by the usable area and moved inside it, the same way.  Later
// calls for the same window do nothing.
void TWPlaceForFirstShow(wxWindow* top, const wxRect& wanted);

// After a check's box: the control named by the layout id inside window
// gets the focus, a text field with its whole text selected, so that what
// is typed next replaces what was found at fault.  A control that is
// missing, hidden or disabled leaves the focus where it is.
void TWFocusFieldAtFault(wxWindow* window, const char* id);

// Gives the label a bold font of that point size; face and style stay.
void wxSetStaticTextBold(wxStaticText* label, int pointSize);

// A window that stands for a label of its own (a link made of a static
// text): the sizer helpers leave its state as they leave a label's.
class TWStandsForALabel
{
public:
    virtual ~TWStandsForALabel() = default;
};

// Enables or disables every window in the sizer tree except static texts
// and the links made of them.
void wxEnableSizerControls(wxSizer* sizer, bool enable);
// The same for every sizer beside the check box in its own sizer: the
// section that the box switches on and off.  A box outside a sizer changes
// nothing.
void wxEnableSectionOf(wxCheckBox* box, bool enable);
