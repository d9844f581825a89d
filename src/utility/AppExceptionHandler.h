// The platform's crash-handler hook, installed early at start-up.
#pragma once

class AppExceptionHandler
{
public:
    // Nothing to install on this platform: a crash ends the process with
    // the system's own report (a core file where the user enabled them).
    // The log on disk lags at most one rewrite period behind.
    static void Init() {}
};
