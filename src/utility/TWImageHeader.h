// What an image's header declares, read before anything is decoded: the
// decoder makes room for width x height pixels, whatever the file's size
// (a file of a few hundred bytes can declare gigabytes).
#pragma once

#include <cstdint>
#include <string>

// No image the program decodes or hands to the viewer is larger on a side.
constexpr uint32_t kMaxImageSide = 8192;

// The sides a PNG's header (IHDR) declares; false when bytes do not begin
// with a PNG header.
bool wxPngHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height);

// The sides a JPEG's frame header declares: the file begins with its
// start-of-image marker, and the segments before the frame header are
// whole.  False otherwise (also for a scan or the end before any frame).
bool wxJpegHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height);
