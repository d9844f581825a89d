// The main window's stored geometry against the display it opens on, as a
// table: what config.xml may hold after a crash, a hand edit or a larger
// screen, and what the window makes of it.  No display needed.
#include <gtest/gtest.h>

#include <climits>

#include "TWWindowGeometry.h"

namespace {

TEST(WindowGeometry, StoredSizesAreClampedToTheDisplayOrReplacedByTheDefault)
{
    const wxRect display(0, 0, 1280, 1024);
    const struct
    {
        const char* what;
        int x, y, width, height;
        bool maximised;
        wxRect opens;
    } rows[] = {
        {"a window that fits", 100, 80, 960, 680, false, wxRect(100, 80, 960, 680)},
        {"no geometry stored (the default)", 0, 0, -1, -1, true, wxRect()},
        // "99999999999", beyond an int: read as the largest one.
        {"a height of 99999999999", 20, 10, 960, INT_MAX, false, wxRect(20, 10, 960, 1024)},
        {"both sizes far too large", 0, 0, INT_MAX, INT_MAX, false, wxRect(0, 0, 1280, 1024)},
        {"from a larger screen", 0, 0, 2560, 1400, false, wxRect(0, 0, 1280, 1024)},
        // "abc": no digits, read as 0.
        {"a width that was no number", 20, 10, 0, 680, true, wxRect()},
        {"a height that was no number", 20, 10, 960, 0, true, wxRect()},
        {"a negative width", 20, 10, -200, 680, true, wxRect()},
        {"a negative height", 20, 10, 960, INT_MIN, true, wxRect()},
        {"too small to use", 20, 10, 128, 128, true, wxRect()},
        {"the smallest usable", 20, 10, kMinimumWindowWidth, kMinimumWindowHeight, false,
         wxRect(20, 10, kMinimumWindowWidth, kMinimumWindowHeight)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TWWindowGeometry geometry = TWRestoredGeometry(row.x, row.y, row.width, row.height, display);
        EXPECT_EQ(geometry.maximised, row.maximised);
        if (!row.maximised) {
            EXPECT_EQ(geometry.rect, row.opens);
        }
    }

    // On a display's usable area that does not start at the origin, or is
    // smaller than the smallest window, the size still fits or is usable.
    EXPECT_EQ(TWRestoredGeometry(0, 0, INT_MAX, INT_MAX, wxRect(1280, 30, 1024, 738)).rect.GetSize(),
              wxSize(1024, 738));
    EXPECT_EQ(TWRestoredGeometry(0, 0, 800, 600, wxRect(0, 0, 200, 100)).rect.GetSize(),
              wxSize(kMinimumWindowWidth, kMinimumWindowHeight));
}

// What is stored at the end is what the next start can show whole: the
// frame as seen, inside the usable area (below a panel, within its size).
TEST(WindowGeometry, TheStoredFrameLiesInsideTheUsableArea)
{
    const wxRect area(0, 24, 1024, 744); // below a 24-pixel panel
    const struct
    {
        const char* what;
        wxRect frame;
        wxRect stored;
    } rows[] = {
        {"a window inside", wxRect(200, 150, 700, 500), wxRect(200, 150, 700, 500)},
        {"maximised, reporting the whole screen's height", wxRect(0, 19, 1024, 768), wxRect(0, 24, 1024, 744)},
        {"over the right and bottom edges", wxRect(600, 500, 700, 500), wxRect(324, 268, 700, 500)},
        {"above the panel", wxRect(100, 0, 700, 500), wxRect(100, 24, 700, 500)},
        {"larger than the area", wxRect(-50, -50, 3000, 2000), wxRect(0, 24, 1024, 744)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(TWStoredGeometry(row.frame, area), row.stored);
    }
}

} // namespace
