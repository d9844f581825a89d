#include "TWHttpClient.h"

#include "TWAddress.h"
#include "TWStop.h"

#include <wx/log.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// How often a request looks at the caller's stop flag while it waits.
constexpr int kStopCheckMs = 100;

struct Sink
{
    std::string* body;
    size_t limit;
    bool tooLarge = false;
};

// The announced length is checked by libcurl; a reply without one is
// counted here, and refused the moment it passes the limit.
size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t length = size * count;
    if (length > sink->limit - sink->body->size()) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, length);
    return length;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

} // namespace

TWHttpOutcome TWHttpGet(const wxString& address, std::string& body, const TWHttpLimits& limits,
                        const std::atomic<bool>* stop)
{
    body.clear();
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // libcurl fetches the very reading that is judged here: an address
    // that could be read with another host is refused before a name is
    // looked up, so no request and no error names a host the masking hid.
    const TWAddressReading reading(address);
    if (reading.Fault() == TWAddressFault::UnencodedUserInfo) {
        wxLogInfo("Request %s refused: its user name or password holds an unencoded '@', '#', "
                  "'?', '/' or blank, or an '@' follows the server's name",
                  TWMaskedAddress(address));
        return TWHttpOutcome::Failed;
    }
    if (reading.Fault() == TWAddressFault::ZeroByteInUserInfo) {
        wxLogInfo("Request %s refused: its user name or password holds %%00, which cannot be sent",
                  TWMaskedAddress(address));
        return TWHttpOutcome::Failed;
    }
    if (reading.Fault() != TWAddressFault::None) {
        wxLogInfo("Request %s refused: it is no address", TWMaskedAddress(address));
        return TWHttpOutcome::Failed;
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return TWHttpOutcome::Failed;
    Sink sink{&body, limits.maxBytes};
    char error[CURL_ERROR_SIZE] = "";
    const long deadlineMs = static_cast<long>(limits.deadline.count());
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_CURLU, reading.Handle());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Worker threads: no alarm signal for name look-ups.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A name look-up that hangs is left to end by itself: otherwise the
    // deadline or a stop would wait for it.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, deadlineMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, deadlineMs);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Tomewright");
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
        return TWHttpOutcome::Failed;

    // libcurl's own time-out ends the transfer at the deadline; the clock
    // here is only the loop's bound, a little later.
    const auto giveUp = std::chrono::steady_clock::now() + limits.deadline + std::chrono::seconds(2);
    TWHttpOutcome outcome = TWHttpOutcome::Failed;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        if ((stop && stop->load()) || TWStopRequested()) {
            outcome = TWHttpOutcome::Stopped;
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done && running == 0)
            break;
        if (!done)
            curl_multi_poll(multi.get(), nullptr, 0, kStopCheckMs, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), e);

    const wxString shown = TWMaskedAddress(address);
    if (outcome == TWHttpOutcome::Stopped)
        wxLogInfo("Request %s stopped", shown);
    else if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        outcome = TWHttpOutcome::TooLarge;
        wxLogInfo("Request %s: the reply is larger than %zu bytes", shown, limits.maxBytes);
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        outcome = TWHttpOutcome::TimedOut;
        wxLogInfo("Request %s: no whole reply within %ld ms", shown, deadlineMs);
    } else if (!done || result != CURLE_OK)
        wxLogInfo("Request %s failed: %s", shown,
                  error[0] ? wxString::FromUTF8(error) : wxString::FromUTF8(curl_easy_strerror(result)));
    else if (status < 200 || status > 299)
        wxLogInfo("Request %s answered %ld", shown, status);
    else
        outcome = TWHttpOutcome::Ok;
    if (outcome != TWHttpOutcome::Ok)
        body.clear();
    return outcome;
}
