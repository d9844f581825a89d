// The event bus: delivery on the GUI thread in registration order, posts
// from any thread, removal of listeners.
#include <gtest/gtest.h>

#include <wx/app.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TWEvent.h"

namespace {

using Received = std::vector<std::pair<std::string, int>>;

class Recorder : public TWEventHandler
{
public:
    Recorder(std::string name, Received& log) : name(std::move(name)), log(log) {}
    void OnTWEvent(int id, void* data) override
    {
        log.emplace_back(name, id);
        lastData = data;
        if (onEvent)
            onEvent(id);
    }

    std::string name;
    Received& log;
    void* lastData = nullptr;
    std::function<void(int)> onEvent;
};

void Deliver()
{
    wxTheApp->ProcessPendingEvents();
}

// Every test leaves the bus without listeners and without queued events.
class TWEventTest : public ::testing::Test
{
protected:
    void TearDown() override { Deliver(); }
};

TEST_F(TWEventTest, IdsAreThoseOfTheTable)
{
    EXPECT_EQ(EVENT_APP_ADDED, 1);
    EXPECT_EQ(EVENT_SELECTION_CHANGED, 2);
    EXPECT_EQ(EVENT_APPS_REMOVED, 3);
    EXPECT_EQ(EVENT_APP_ICON_CHANGED, 4);
    EXPECT_EQ(EVENT_FTP_DIRLIST_FAILED, 6);
    EXPECT_EQ(EVENT_FTP_DIRLIST_DONE, 7);
    EXPECT_EQ(EVENT_FTP_NEWDIR_FAILED, 8);
    EXPECT_EQ(EVENT_FTP_NEWDIR_DONE, 9);
    EXPECT_EQ(EVENT_FTP_UPLOAD_FAILED, 10);
    EXPECT_EQ(EVENT_FTP_UPLOAD_DONE, 11);
    EXPECT_EQ(EVENT_PUBLICATION_CHANGED, 12);
    EXPECT_EQ(TWEvent::Get(), TWEvent::Get());
}

TEST_F(TWEventTest, DeliveredLaterInRegistrationOrderWithThePayload)
{
    Received log;
    Recorder a("a", log), b("b", log);
    TWEvent::Get()->AddHandler(&a);
    TWEvent::Get()->AddHandler(&b);
    int payload = 0;
    TWEvent::Get()->ProcessEvent(EVENT_APP_ADDED, &payload);
    TWEvent::Get()->ProcessEvent(EVENT_SELECTION_CHANGED, nullptr);
    EXPECT_TRUE(log.empty()); // posting returns before delivery
    Deliver();
    EXPECT_EQ(log, (Received{{"a", 1}, {"b", 1}, {"a", 2}, {"b", 2}}));
    TWEvent::Get()->ProcessEvent(EVENT_APP_ICON_CHANGED, &payload);
    Deliver();
    EXPECT_EQ(a.lastData, &payload);
    EXPECT_EQ(b.lastData, &payload);
    TWEvent::Get()->RemoveHandler(&a);
    TWEvent::Get()->RemoveHandler(&b);
}

TEST_F(TWEventTest, PostsWithoutListenersAreDropped)
{
    TWEvent::Get()->ProcessEvent(EVENT_PUBLICATION_CHANGED);
    Deliver();
    Received log;
    Recorder a("a", log);
    TWEvent::Get()->AddHandler(&a);
    Deliver();
    EXPECT_TRUE(log.empty());
    TWEvent::Get()->RemoveHandler(&a);
}

TEST_F(TWEventTest, ARemovedListenerGetsNothingAlreadyQueued)
{
    Received log;
    Recorder a("a", log), b("b", log);
    TWEvent::Get()->AddHandler(&a);
    TWEvent::Get()->AddHandler(&b);
    TWEvent::Get()->ProcessEvent(EVENT_APPS_REMOVED);
    TWEvent::Get()->RemoveHandler(&a);
    Deliver();
    EXPECT_EQ(log, (Received{{"b", 3}}));
    TWEvent::Get()->RemoveHandler(&b);
    TWEvent::Get()->RemoveHandler(&b); // not registered: nothing changes
}

TEST_F(TWEventTest, AListenerAddedTwiceIsCalledTwiceAndRemovedAtOnce)
{
    Received log;
    Recorder a("a", log);
    TWEvent::Get()->AddHandler(&a);
    TWEvent::Get()->AddHandler(&a);
    TWEvent::Get()->ProcessEvent(EVENT_FTP_UPLOAD_DONE);
    Deliver();
    EXPECT_EQ(log, (Received{{"a", 11}, {"a", 11}}));
    TWEvent::Get()->RemoveHandler(&a);
    TWEvent::Get()->ProcessEvent(EVENT_FTP_UPLOAD_DONE);
    Deliver();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(TWEventTest, ListenersChangingTheListDuringDelivery)
{
    Received log;
    Recorder a("a", log), b("b", log), c("c", log), late("late", log);
    // a removes itself while it is called: b must not be skipped; c adds a
    // listener behind itself, which is called for the same event.
    a.onEvent = [&](int) { TWEvent::Get()->RemoveHandler(&a); };
    c.onEvent = [&](int id) {
        if (id == EVENT_APP_ADDED)
            TWEvent::Get()->AddHandler(&late);
    };
    TWEvent::Get()->AddHandler(&a);
    TWEvent::Get()->AddHandler(&b);
    TWEvent::Get()->AddHandler(&c);
    TWEvent::Get()->ProcessEvent(EVENT_APP_ADDED);
    TWEvent::Get()->ProcessEvent(EVENT_APPS_REMOVED);
    Deliver();
    EXPECT_EQ(log, (Received{{"a", 1},
                             {"b", 1},
                             {"c", 1},
                             {"late", 1},
                             {"b", 3},
                             {"c", 3},
                             {"late", 3}}));
    TWEvent::Get()->RemoveHandler(&b);
    TWEvent::Get()->RemoveHandler(&c);
    TWEvent::Get()->RemoveHandler(&late);
}

TEST_F(TWEventTest, PostsFromWorkerThreadsArriveInEachThreadsOrder)
{
    struct Checker : TWEventHandler
    {
        std::thread::id gui = std::this_thread::get_id();
        int calls = 0;
        std::vector<int> ids;
        bool onGuiThread = true;
        void OnTWEvent(int id, void* data) override
        {
            onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
            ids.push_back(id * 1000 + int(reinterpret_cast<intptr_t>(data)));
            ++calls;
        }
    } checker;
    TWEvent::Get()->AddHandler(&checker);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (intptr_t i = 0; i < 200; ++i)
                TWEvent::Get()->ProcessEvent(EVENT_FTP_DIRLIST_FAILED + t,
                                             reinterpret_cast<void*>(i));
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(checker.calls, 0); // nothing before the GUI thread runs them
    Deliver();
    EXPECT_EQ(checker.calls, 800);
    EXPECT_TRUE(checker.onGuiThread);
    std::vector<int> next(4, 0);
    for (int v : checker.ids) {
        const int t = v / 1000 - EVENT_FTP_DIRLIST_FAILED;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(v % 1000, next[t]++);
    }
    TWEvent::Get()->RemoveHandler(&checker);
}

} // namespace
