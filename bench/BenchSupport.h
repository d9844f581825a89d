// What the export benchmarks share: a private home for the run, a generated
// book of scanned-looking pages, an app with an icon and a launch image, and
// running a tool quietly while timing it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class TWApp;

namespace bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start);

// The median seconds of rounds runs of run, or -1 when one failed.
double MedianSeconds(const std::function<bool()>& run, int rounds);
// The median seconds of rounds loads of the book folder (as it is loaded
// when it is added), or -1 when one failed.
double MedianBookLoad(const std::string& folder, int rounds);

// Runs argv (no shell) in folder with its output discarded; its exit code,
// -1 when it did not exit normally.
int Run(const std::vector<std::string>& argv, const std::string& folder = "");

// The standard output of a shell command.
std::string Capture(const std::string& command);

// Makes a private temporary folder (name is its prefix below /tmp) and
// points HOME, XDG_* and TMPDIR into it, so a bench touches nothing of the
// user's; starts the toolkit with its image handlers and logging off.  The
// root folder, or an empty string when the toolkit cannot start.
std::string StartPrivateRun(const std::string& name);

// Stops the toolkit and removes the root folder.
void EndPrivateRun(const std::string& root);

// A book of pages as a scanner gives them: photo-like JPEGs of 1024 x 1366
// (noise of up to grain over a gradient) that deflate cannot shrink further.
std::string MakeBook(const std::string& parent, int pages, int grain);

// An app named "Bench App" holding book, with a plain icon and launch image
// written below root, added to the app list.
TWApp* MakeApp(const std::string& root, const std::string& book);

} // namespace bench
