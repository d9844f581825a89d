// The process-wide notification bus: a sender posts an id with an untyped
// payload from any thread; every registered listener receives it later, on
// the GUI thread, in registration order.
#pragma once

#include <wx/dynarray.h>
#include <wx/event.h>

// Bus ids.  The payload of each is documented beside it; the receiver casts
// it to that type.  Every listener receives every id and ignores the ones it
// does not handle.
enum
{
    EVENT_APP_ADDED = 1,           // the new TWApp*
    EVENT_SELECTION_CHANGED = 2,   // null
    EVENT_APPS_REMOVED = 3,        // null
    EVENT_APP_ICON_CHANGED = 4,    // the TWApp*
    EVENT_FTP_DIRLIST_FAILED = 6,  // the requesting dialog
    EVENT_FTP_DIRLIST_DONE = 7,    // the requesting dialog
    EVENT_FTP_NEWDIR_FAILED = 8,   // null
    EVENT_FTP_NEWDIR_DONE = 9,     // null
    EVENT_FTP_UPLOAD_FAILED = 10,  // null
    EVENT_FTP_UPLOAD_DONE = 11,    // null
    EVENT_PUBLICATION_CHANGED = 12 // null
};

class TWEventHandler
{
public:
    virtual ~TWEventHandler() = default;
    virtual void OnTWEvent(int id, void* data) = 0;
};

// The queued form of one posting.
class TWCommonEvent : public wxEvent
{
public:
    TWCommonEvent(int id, void* payload);
    wxEvent* Clone() const override;

    void* data;
    int id;
};

class TWEvent : public wxEvtHandler
{
public:
    // The bus, created on the first call (on the GUI thread, during start-up,
    // before any worker thread exists).
    static TWEvent* Get();

    // GUI thread only.  A listener added twice is called twice; removing it
    // removes every entry, and it then receives nothing, not even events
    // posted before the removal.
    void AddHandler(TWEventHandler* handler);
    void RemoveHandler(TWEventHandler* handler);

    // Posts one event and returns at once; safe from any thread.
    void ProcessEvent(int id, void* data = nullptr);

    // Delivery, run by the toolkit on the GUI thread.
    bool ProcessEvent(wxEvent& event) override;

private:
    TWEvent() = default;

    wxVector<TWEventHandler*> handlers;
    // For each delivery in progress (a listener's modal window runs a nested
    // event loop, so deliveries can nest): the next entry to call.  A
    // removal in front of it moves it back so that no listener is skipped.
    wxVector<size_t> deliveries;
};
