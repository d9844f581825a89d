#include "TWStop.h"

#include <wx/thread.h>

#include <atomic>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_allWorkStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void TWStopAllWork()
{
    g_allWorkStopped = true;
}

bool TWAllWorkStopped()
{
    return g_allWorkStopped;
}

bool TWStopRequested()
{
    if (g_allWorkStopped && !wxThread::IsMain())
        return true;
    wxThread* current = wxThread::This();
    return current && current->TestDestroy();
}
