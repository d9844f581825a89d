// The program's one HTTP client, for what it fetches from web servers it
// does not control (an online book's description and first page).
#pragma once

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

enum class TWHttpOutcome
{
    Ok,       // a 2xx reply whose body arrived whole
    Failed,   // no connection, another status, a body cut short, a bad address
    TooLarge, // the body is longer than the caller allows
    TimedOut, // the deadline passed before the last byte
    Stopped,  // the caller's stop flag was raised, or the work stopped
};

struct TWHttpLimits
{
    // From the connection's start to the body's last byte, the whole
    // request: a server that sends a byte now and then cannot hold it open.
    std::chrono::milliseconds deadline{30000};
    size_t maxBytes = 16 << 20;
};

// One GET of an http:// address on the calling thread (any thread).  Only
// http is spoken, redirects are not followed (a book's files are where its
// address says), and nothing is decompressed.  body holds the reply's body
// for Ok and is empty otherwise.  A raised stop flag, or a stop of the
// work (TWStopRequested), ends the request within a tenth of a second.  address is read once (TWAddressReading) and
// that reading is what libcurl fetches; an address the reading refuses (a
// user name or password with an unencoded '@', '#', '?', '/' or blank, or
// one that decodes to a zero byte) is Failed before any name is looked up.  What went wrong is logged.
TWHttpOutcome TWHttpGet(const wxString& address, std::string& body, const TWHttpLimits& limits,
                        const std::atomic<bool>* stop = nullptr);
