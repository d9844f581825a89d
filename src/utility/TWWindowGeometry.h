// The rule for the main window's geometry as config.xml stored it: what of
// it can be used on the display the window opens on.  A plain function, so
// that the rule is tested without a display.
#pragma once

#include <wx/gdicmn.h>

struct TWWindowGeometry
{
    bool maximised = false; // the default: no usable size was stored
    wxRect rect;            // position and size when not maximised
};

// The smallest size a stored window may have; anything smaller (0 from a
// value that was no number, negative sizes) is taken for damage.
constexpr int kMinimumWindowWidth = 320;
constexpr int kMinimumWindowHeight = 240;

// The stored position and size as the window may open on a display whose
// usable area is area: maximised when the width says so (-1, the default)
// or when a size is unusable; otherwise the stored position with the size
// cut to the area (a window larger than the display could not be moved or
// resized by the user).  Where the position lands is left to the caller,
// who knows the displays.
TWWindowGeometry TWRestoredGeometry(int x, int y, int width, int height, const wxRect& area);

// The frame's place and size as config.xml keeps them: inside area, the
// display's usable area (a maximised frame may report a little more), so
// that the next start opens the window where it can be seen whole.
wxRect TWStoredGeometry(const wxRect& frame, const wxRect& area);
