// tw-test: timeout=120
// The program's HTTP client against the tests' own web server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BookServer.h"
#include "LogCapture.h"
#include "ShellCommand.h"
#include "TWHttpClient.h"
#include "TestSupport.h"

using namespace tw::test;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        root = MakeTempDir("site");
        ASSERT_TRUE(WriteFile(root + "/book.xml", "<bookinfo title='Served'/>"));
    }
    std::string root;
};

TEST_F(HttpClientTest, OnlyAWhole2xxReplyWithinTheLimitsCounts)
{
    const struct {
        const char* mode;
        const char* path;
        size_t maxBytes;
        TWHttpOutcome outcome;
    } rows[] = {
        {"ok", "/book.xml", 1024, TWHttpOutcome::Ok},
        {"ok", "/missing.xml", 1024, TWHttpOutcome::Failed},
        {"busy:9", "/book.xml", 1024, TWHttpOutcome::Failed},
        {"redirect", "/book.xml", 1024, TWHttpOutcome::Failed}, // not followed
        {"truncated", "/page.jpg", 1 << 20, TWHttpOutcome::Failed},
        {"ok", "/book.xml", 10, TWHttpOutcome::TooLarge},       // by its announced length
        {"endless", "/book.xml", 1 << 20, TWHttpOutcome::TooLarge}, // counted as it comes
        {"trickle", "/book.xml", 1 << 20, TWHttpOutcome::TimedOut},
    };
    ASSERT_TRUE(WriteFile(root + "/page.jpg", std::string(4096, 'j')));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.path);
        BookServer server(root, row.mode);
        ASSERT_GT(server.port, 0);
        std::string body = "left from before";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(TWHttpGet(wxString::FromUTF8(server.Base() + row.path), body, {2s, row.maxBytes}),
                  row.outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(body, row.outcome == TWHttpOutcome::Ok ? ReadFile(root + row.path) : "");
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(HttpClientTest, OtherSchemesAndBadAddressesAreRefused)
{
    for (const char* address : {"https://127.0.0.1:1/book.xml", "ftp://127.0.0.1:1/book.xml",
                                "file:///etc/passwd", "http://127.0.0.1:1/a b", "no address"}) {
        SCOPED_TRACE(address);
        std::string body;
        EXPECT_EQ(TWHttpGet(address, body, {2s, 1024}), TWHttpOutcome::Failed);
        EXPECT_EQ(body, "");
    }
}

// A password typed with an unencoded '@', '#', '?', '/' or blank would send
// part of it to the resolver as a host name (TOPSECRETX here, which would
// fail loudly as "Could not resolve host"): nothing is looked up, nothing
// is sent, and no line names what the masking hid.  A password libcurl
// would not send (%00) is refused the same way, not left to the transfer.
TEST_F(HttpClientTest, AnAddressReadWithAnotherHostSendsNothing)
{
    BookServer server(root, "ok");
    ASSERT_GT(server.port, 0);
    const std::string at = "@127.0.0.1:" + std::to_string(server.port) + "/book.xml";
    for (const std::string& userInfo :
         {std::string("bob:ab@TOPSECRETX#q"), std::string("bob:TOPSECRETX/q"),
          std::string("bob:TOPSECRETX?q"), std::string("bob:TOP SECRETX"),
          std::string("bob:q#TOPSECRETX"), std::string("bob:TOPSECRETX%00q")}) {
        SCOPED_TRACE(userInfo);
        LogCapture log;
        std::string body;
        EXPECT_EQ(TWHttpGet(wxString::FromUTF8("http://" + userInfo + at), body, {5s, 1024}),
                  TWHttpOutcome::Failed);
        EXPECT_EQ(body, "");
        const std::string all = log.All();
        EXPECT_EQ(all.find("SECRETX"), std::string::npos) << all;
        EXPECT_EQ(all.find("resolve"), std::string::npos) << all;
        EXPECT_NE(all.find("refused"), std::string::npos) << all;
    }
    EXPECT_TRUE(server.Requests().empty());
    // Percent-encoded, the same password reaches the server.
    std::string body;
    const std::string encoded = "http://bob:ab%40TOPSECRETX%23q" + at;
    EXPECT_EQ(TWHttpGet(wxString::FromUTF8(encoded), body, {5s, 1024}), TWHttpOutcome::Ok);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A stop ends a request that the server trickles, long before its bound:
// the caller's flag, or the program's end seen on the request's thread (an
// online-book check on a worker).
void ExpectAStopToEndTheRequest(const std::string& root, bool programsEnd)
{
    BookServer server(root, "trickle");
    ASSERT_GT(server.port, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    TWHttpOutcome outcome = TWHttpOutcome::Ok;
    std::string body;
    std::thread request([&] {
        outcome = TWHttpGet(wxString::FromUTF8(server.Base() + "/book.xml"), body, {60s, 1 << 20},
                            &stop);
        ended = true;
    });
    for (int i = 0; i < 100 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(50ms);
    if (programsEnd)
        ShellCommand::EndAllTools();
    else
        stop = true;
    for (int i = 0; i < 1000 && !ended; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended) << "the request still ran";
    stop = true; // lets a request that missed the end go
    request.join();
    EXPECT_EQ(outcome, TWHttpOutcome::Stopped);
    EXPECT_EQ(body, "");
}

TEST_F(HttpClientTest, ARaisedStopFlagEndsTheRequest)
{
    ExpectAStopToEndTheRequest(root, false);
}

// The end is for good, so it comes in a process of its own: this program,
// started again with only the test below.
class HttpClientEndChild : public HttpClientTest
{
};

TEST_F(HttpClientEndChild, TheProgramsEndEndsTheRequest)
{
    if (!getenv("TW_HTTP_END_CHILD"))
        GTEST_SKIP() << "runs only as the child of TheProgramsEndEndsTheRequest";
    ExpectAStopToEndTheRequest(root, true);
}

TEST_F(HttpClientTest, TheProgramsEndEndsTheRequest)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("HttpClientEndChild.*", "TW_HTTP_END_CHILD=1", output), 0) << output;
}

} // namespace
