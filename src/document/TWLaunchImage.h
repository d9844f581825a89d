// How a launch image is fitted to each size the bundle carries.  Pure
// functions of the image and the size: the settings page and the exporters
// share them, and tests check them as tables.
#pragma once

#include <wx/image.h>

// Where a launch image of srcW x srcH lands when it is fitted to a row of
// w x h in the "cut" mode: it is centred on a canvas of the row's aspect
// ratio that keeps one side of the image (the width for a landscape row,
// the height for a portrait row), and the canvas is then scaled to the row.
// A positive offset leaves transparent bands, a negative one crops the image
// to its middle.
struct TWLaunchCanvas
{
    int width;
    int height;
    int x; // where the image's left edge stands on the canvas
    int y;
};

// Single-precision arithmetic, the row's ratio taken first, truncated, as
// the images the viewer was designed with were cut.
TWLaunchCanvas TWLaunchCutCanvas(int srcW, int srcH, int w, int h);

// The launch image fitted to w x h by mode: LAUNCH_AUTOSCALE (0) stretches
// it, turned clockwise first for a landscape row; every other mode cuts it
// (TWLaunchCutCanvas) without turning, bands transparent.
wxImage TWFitLaunchImage(const wxImage& source, int w, int h, int mode);
