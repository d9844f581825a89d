// The program's workers: toolkit threads that the program's end stops and
// waits for, so that none is cut off half-way through its clean-up (a work
// folder left, a file half-written) when the process exits.
#pragma once

#include <wx/thread.h>

#include <chrono>

class TWWorkerThread : public wxThread
{
public:
    // Counted as running from here until its OnExit, or its destruction if
    // it never ran.
    explicit TWWorkerThread(wxThreadKind kind = wxTHREAD_DETACHED);
    ~TWWorkerThread() override;

    // Waits until no worker runs, or for limit at most; false when some
    // still ran.  For the program's end, after TWStopAllWork.
    static bool WaitForNone(std::chrono::milliseconds limit);

protected:
    // Counts the worker out.  Once it runs, the toolkit counts the thread
    // as ending and its shutdown waits for the rest itself.  A worker that
    // overrides it calls it.
    void OnExit() override;
    // The stop asked for through Delete ends the tool the worker waits for
    // now, not when it has done its work.
    void OnDelete() override;

private:
    void Leave();
    bool counted = true;
};
