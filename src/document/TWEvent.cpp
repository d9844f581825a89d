#include "TWEvent.h"

namespace {
TWEvent* globalEvent = nullptr;
}

TWCommonEvent::TWCommonEvent(int id, void* payload)
    : wxEvent(id, wxEVT_NULL), data(payload), id(id)
{
}

wxEvent* TWCommonEvent::Clone() const
{
    return new TWCommonEvent(id, data);
}

TWEvent* TWEvent::Get()
{
    if (!globalEvent)
        globalEvent = new TWEvent();
    return globalEvent;
}

void TWEvent::AddHandler(TWEventHandler* handler)
{
    handlers.push_back(handler);
}

void TWEvent::RemoveHandler(TWEventHandler* handler)
{
    for (size_t i = handlers.size(); i-- > 0;) {
        if (handlers[i] != handler)
            continue;
        handlers.erase(handlers.begin() + i);
        for (size_t& next : deliveries)
            if (i < next)
                --next;
    }
}

void TWEvent::ProcessEvent(int id, void* data)
{
    TWCommonEvent event(id, data);
    AddPendingEvent(event);
}

bool TWEvent::ProcessEvent(wxEvent& event)
{
    // Nothing but bus events is ever queued here.
    auto* busEvent = dynamic_cast<TWCommonEvent*>(&event);
    if (!busEvent)
        return wxEvtHandler::ProcessEvent(event);
    // The length is read afresh at each step: a listener may add or remove
    // listeners while it handles the event.
    const size_t level = deliveries.size();
    deliveries.push_back(0);
    while (deliveries[level] < handlers.size()) {
        TWEventHandler* handler = handlers[deliveries[level]++];
        handler->OnTWEvent(busEvent->id, busEvent->data);
    }
    deliveries.pop_back();
    return true;
}
