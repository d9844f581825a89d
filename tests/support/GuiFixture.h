// The program's layouts for window tests: res.zip of the build when it
// exists, else the layout files of the source tree.  No catalog is loaded,
// so every translated text shows as its key.
#pragma once

#include <string>
#include <vector>

namespace tw::test {

// Registers the XRC handlers, the archive file system and the image
// handlers, then loads the layouts; once per test program.  False when no
// layout could be loaded.
bool LoadProgramResources();

// Presses the keys (xdotool's key names, "shift+a" for a chord) one after
// the other through the X server, to the window that has the keyboard.
bool PressKeys(const std::vector<std::string>& keys);

// Lays out the display's keyboard as a US keyboard with the accented
// letters on AltGr, so that the X server can send é, ü or ñ as a user's
// key would (the bare server's keyboard has no key for them).  The plain
// keys stay where they were.
bool UseKeyboardWithAccents();

} // namespace tw::test
