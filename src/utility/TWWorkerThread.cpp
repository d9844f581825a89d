/*
 * Keeps one process-wide count of running workers under a mutex, so the program's end can wait for
 * it to reach zero. Each worker enters in its constructor and leaves once, through OnExit or its
 * destructor, whichever comes first.
 */
#include "TWWorkerThread.h"

#include <condition_variable>
#include <mutex>

#include "ShellCommand.h"

namespace {

class RunningWorkers
{
public:
    static RunningWorkers& Get()
    {
        static RunningWorkers workers;
        return workers;
    }
    void Enter()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
    }
    void Leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        // Wakes every waiter so that WaitForNone checks the count again.
        changed.notify_all();
    }
    bool WaitForNone(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return running <= 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

} // namespace

TWWorkerThread::TWWorkerThread(wxThreadKind kind) : wxThread(kind)
{
    RunningWorkers::Get().Enter();
}

TWWorkerThread::~TWWorkerThread()
{
    Leave();
}

bool TWWorkerThread::WaitForNone(std::chrono::milliseconds limit)
{
    return RunningWorkers::Get().WaitForNone(limit);
}

void TWWorkerThread::OnExit()
{
    Leave();
}

void TWWorkerThread::OnDelete()
{
    ShellCommand::EndToolsOfThread(GetId());
}

void TWWorkerThread::Leave()
{
    if (!counted)
        return;
    // Cleared first, so the later of OnExit and the destructor does not count the worker out
    // twice.
    counted = false;
    RunningWorkers::Get().Leave();
}
