// The program's layouts for window tests: res.zip of the build when it
// exists, else the layout files of the source tree.  No catalog is loaded,
// so every translated text shows as its key.
#pragma once

namespace tw::test {

// Registers the XRC handlers, the archive file system and the image
// handlers, then loads the layouts; once per test program.  False when no
// layout could be loaded.
bool LoadProgramResources();

} // namespace tw::test
