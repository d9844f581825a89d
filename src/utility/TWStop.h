// The program's stop: the one check every loop that copies, packs or waits
// makes between its chunks.
#pragma once

// The program is ending: from now on TWStopRequested is true on every
// thread but the GUI thread, for good.  Async-signal-safe (a signal that
// ends the program calls it at once).
void TWStopAllWork();
// Whether TWStopAllWork was called.  Async-signal-safe.
bool TWAllWorkStopped();
// Whether the work under way is to end now: the program is ending
// (TWStopAllWork) and this is not the GUI thread, whose own saves at the end
// must still be made, or the toolkit thread that runs it has been asked to
// stop (wxThread::Delete).  The one stop check: every loop that copies,
// packs or waits checks it between chunks, so that a stop ends the work
// within moments whatever the file's size.
bool TWStopRequested();
