/*
 * Sends the simulated devices' requests over HTTPS and gathers what came back. Run deals the
 * devices out to worker threads, and each thread loops in RunShare: start the requests that are
 * due, let libcurl move data, hand each finished answer to its device's session, and set when that
 * device sends again. A device has at most one request under way, since a session's OnAnswer
 * refers to the request Next gave last. Threads share no device and write to results of their own,
 * so they take no locks; Run merges the results after joining them all.
 */
#include "tools/loadgen/LoadRunner.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace loadgen {
namespace {

using Clock = std::chrono::steady_clock;

// No answer of the protocol comes near this; a larger one is the tracker's fault.
constexpr std::size_t MaxAnswerBytes = 1 << 20;

// libcurl takes a return value other than the number of bytes offered as a write error, so an
// answer over the limit ends as a transport error in RunShare.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (body->size() + bytes > MaxAnswerBytes)
        return 0;
    body->append(data, bytes);
    return bytes;
}

}  // namespace

// libcurl holds pointers to the device and its body during a transfer, so a busy device must keep
// its address; holding it by unique_ptr keeps that true when the vector grows.
struct LoadRunner::Device {
    Device(const LoadOptions& options, int index, std::int64_t start)
        : session(options, index, start), easy(curl_easy_init()) {}
    ~Device() {
        if (easy != nullptr)
            curl_easy_cleanup(easy);
    }
    DeviceSession session;
    CURL* easy;
    std::string url;
    std::string body;
    DeviceSession::Kind kind = DeviceSession::Kind::Initialize;
    Clock::time_point due{};
    bool busy = false;
};

// All devices get the same start time. The options are kept by reference and must outlive the
// runner.
LoadRunner::LoadRunner(const LoadOptions& options) : _options(options) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto start = static_cast<std::int64_t>(std::time(nullptr));
    for (int i = 0; i < options.devices; ++i)
        _devices.push_back(std::make_unique<Device>(options, i, start));
}

LoadRunner::~LoadRunner() {
    // The easy handles go before the global cleanup; left to the member's own destruction they
    // would go after it.
    _devices.clear();
    curl_global_cleanup();
}

// Threads run side by side, so counts add up while times take the longest: two shares of 900
// steady requests in 9 s make 1800 in 9 s, 200 per second. The error kept is that of the first
// share having one, not the earliest in time.
void LoadResult::Merge(LoadResult&& other) {
    requests += other.requests;
    seconds = std::max(seconds, other.seconds);
    steadyRequests += other.steadyRequests;
    steadySeconds = std::max(steadySeconds, other.steadySeconds);
    transportErrors += other.transportErrors;
    httpErrors += other.httpErrors;
    refused += other.refused;
    for (std::size_t i = 0; i < requestsByKind.size(); ++i)
        requestsByKind[i] += other.requestsByKind[i];
    latency.Merge(other.latency);
    accepted.insert(accepted.end(), other.accepted.begin(), other.accepted.end());
    if (firstError.empty())
        firstError = std::move(other.firstError);
}

LoadResult LoadRunner::Run() {
    const int threads = std::clamp(_options.threads, 1, static_cast<int>(_devices.size()));
    std::vector<std::vector<Device*>> shares(static_cast<std::size_t>(threads));
    for (std::size_t i = 0; i < _devices.size(); ++i)
        shares[i % shares.size()].push_back(_devices[i].get());
    std::vector<LoadResult> results(shares.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < shares.size(); ++i)
        workers.emplace_back([this, &shares, &results, i] { RunShare(shares[i], results[i]); });
    for (auto& worker : workers)
        worker.join();
    LoadResult result;
    for (auto& share : results)
        result.Merge(std::move(share));
    return result;
}

void LoadRunner::RunShare(std::vector<Device*> devices, LoadResult& result) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(devices.size() + 8));
    // An empty Expect header stops libcurl from waiting for a 100 Continue before larger posts,
    // which would add a round trip.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");

    // At the default rate of 2 this is 500 ms; with 25 devices in a share, their first requests
    // fall due 20 ms apart.
    const auto interval = _options.rate > 0
                              ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1.0 / _options.rate))
                              : Clock::duration::zero();
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(_options.seconds));
    // The first second (a quarter of a short run) opens every connection with its TLS
    // handshake; the steady figures leave it out.
    const auto steadyFrom =
        begin + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(std::min(1.0, _options.seconds / 4)));
    // Devices start spread over the first interval, so the run does not open with a burst.
    // Each thread sets only its own share: the other shares belong to the other threads.
    for (std::size_t i = 0; i < devices.size(); ++i)
        devices[i]->due =
            begin + interval * static_cast<long>(i) / static_cast<long>(devices.size());

    std::size_t busy = 0;
    for (;;) {
        const auto now = Clock::now();
        const bool sending = now < end;
        if (!sending && busy == 0)
            break;
        // A run that ends waits for the answers in flight, but not for ever.
        if (!sending && now > end + std::chrono::seconds(30))
            break;
        for (Device* device : devices) {
            if (!sending || device->busy || device->due > now)
                continue;
            auto request = device->session.Next();
            device->kind = request.kind;
            device->url = _options.urls[static_cast<std::size_t>(device->session.Index()) %
                                        _options.urls.size()] +
                          "/" + request.endpoint;
            device->body.clear();
            const std::string encoded = request.form.Encode();
            CURL* easy = device->easy;
            curl_easy_setopt(easy, CURLOPT_URL, device->url.c_str());
            // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once;
            // encoded may then go out of scope while the transfer runs.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(encoded.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, encoded.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_CAINFO, _options.caFile.c_str());
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &device->body);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, device);
            curl_multi_add_handle(multi, easy);
            device->busy = true;
            ++busy;
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Device* device = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &device);
            long status = 0;
            curl_off_t micros = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(message->easy_handle, CURLINFO_TOTAL_TIME_T, &micros);
            if (message->data.result != CURLE_OK) {
                // A response code can be present even when the transfer failed later, for example
                // on an oversized body, so it is zeroed: the session must see a transport failure.
                status = 0;
                ++result.transportErrors;
                if (result.firstError.empty())
                    result.firstError =
                        device->url + ": " + curl_easy_strerror(message->data.result);
            } else if (status != 200) {
                ++result.httpErrors;
                if (result.firstError.empty())
                    result.firstError = device->url + ": HTTP " + std::to_string(status) + " " +
                                        device->body.substr(0, 200);
            }
            // The message is not valid after this call, so its result was read above. The easy
            // handle must also leave the multi handle before it can be added again.
            curl_multi_remove_handle(multi, message->easy_handle);
            const bool accepted = device->session.OnAnswer(status, device->body);
            if (status == 200 && !accepted) {
                ++result.refused;
                if (result.firstError.empty())
                    result.firstError = device->url + ": refused " + device->body.substr(0, 200);
            }
            ++result.requests;
            ++result.requestsByKind[static_cast<std::size_t>(device->kind)];
            const auto answered = Clock::now();
            if (answered >= steadyFrom && answered <= end) {
                ++result.steadyRequests;
                result.latency.Add(static_cast<std::int64_t>(micros));
            }
            device->busy = false;
            --busy;
            // After a failure a device waits a second, as a client waits before it retries.
            device->due = Clock::now() + (status == 200 ? interval : std::chrono::seconds(1));
        }
        // Waits for socket activity for at most 2 ms, so that devices falling due are noticed soon
        // even when nothing arrives.
        curl_multi_poll(multi, nullptr, 0, 2, nullptr);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // Taken from the planned window, not from the time spent waiting for late answers: a 10 s run
    // gives 9 s, a 2 s run 1.5 s.
    result.steadySeconds = std::chrono::duration<double>(end - steadyFrom).count();
    // Only this thread's share: the others are still running on their own threads.
    for (Device* device : devices) {
        // Transfers cut off by the 30 s limit are still attached; they must be removed before the
        // multi handle is cleaned up, and they are counted nowhere.
        if (device->busy)
            curl_multi_remove_handle(multi, device->easy);
        const auto& accepted = device->session.Accepted();
        result.accepted.insert(result.accepted.end(), accepted.begin(), accepted.end());
    }
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
}

}  // namespace loadgen
