#include "engine/linux/CurlHttpClient.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "engine/linux/CurlRequest.h"
#include "platform/Log.h"
#include "platform/MutexLock.h"

namespace engine {
namespace {

// The longest the network thread sleeps when nothing happens; curl wakes it sooner for its
// own timers (time-outs, the resolver), and Post, Abort and the destructor wake it at once.
constexpr int kIdleWaitMilliseconds = 1000;

// curl's global set-up, once for the process and before any transfer; it is never undone
// because other clients may still be running at exit.
bool InitialiseCurl() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        platform::Log::Error(std::string("http: libcurl failed to initialise: ") +
                             curl_easy_strerror(result));
        return false;
    }
    return true;
}

using Running = std::unordered_map<std::uint64_t, std::unique_ptr<CurlTransfer>>;

}  // namespace

CurlHttpClient::CurlHttpClient() {
    if (!InitialiseCurl())
        return;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_ASYNCHDNS) == 0) {
        platform::Log::Error(
            "http: this libcurl resolves host names synchronously, so a slow name server "
            "will hold up every transfer; install a libcurl with the threaded resolver");
    }
    _multi = curl_multi_init();
    if (_multi == nullptr) {
        platform::Log::Error("http: cannot create the curl multi handle; requests will fail");
        return;
    }
    try {
        _network = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        platform::Log::Error(std::string("http: cannot start the network thread (") + error.what() +
                             "); requests will fail");
        return;
    }
    // The name shows in debuggers and profilers; failing to set it changes nothing.
    pthread_setname_np(_network.native_handle(), "slimefarm-http");
}

CurlHttpClient::~CurlHttpClient() {
    AbortAll();
    if (_network.joinable()) {
        {
            platform::MutexLock lock(_mutex);
            _stopping = true;
        }
        curl_multi_wakeup(_multi);
        _network.join();
    }
    _handedOver.clear();
    if (_multi != nullptr)
        curl_multi_cleanup(_multi);
}

std::shared_ptr<platform::IHttpRequest> CurlHttpClient::Post(
    const std::string& url, const platform::HttpForm& form,
    const platform::HttpRequestOptions& options) {
    if (!_network.joinable())
        return std::make_shared<CurlRequest>("the HTTP client could not start");
    const std::uint64_t id = _nextId++;
    auto transfer = std::make_unique<CurlTransfer>(id, url, form, options, _tls);
    if (!transfer->SetUpError().empty())
        return std::make_shared<CurlRequest>(transfer->SetUpError());
    auto request = std::make_shared<CurlRequest>(*this, id);
    {
        platform::MutexLock lock(_mutex);
        _handedOver.push_back(std::move(transfer));
    }
    curl_multi_wakeup(_multi);
    _pending.emplace(id, request);
    return request;
}

void CurlHttpClient::Pump() {
    std::vector<CurlTransfer::Outcome> completed;
    std::vector<std::string> errors;
    {
        platform::MutexLock lock(_mutex);
        completed.swap(_completed);
        errors.swap(_errors);
    }
    for (const std::string& error : errors)
        platform::Log::Error("http: " + error);
    for (CurlTransfer::Outcome& outcome : completed) {
        // An aborted request is done already, and its late outcome is dropped here.
        const auto found = _pending.find(outcome.id);
        if (found == _pending.end())
            continue;
        const std::shared_ptr<CurlRequest> request = std::move(found->second);
        _pending.erase(found);
        request->Finish(outcome.status, std::move(outcome.error), std::move(outcome.body));
    }
}

void CurlHttpClient::AbortAll() {
    auto pending = std::move(_pending);
    _pending.clear();
    if (pending.empty())
        return;
    {
        platform::MutexLock lock(_mutex);
        for (const auto& entry : pending)
            _cancelled.push_back(entry.first);
        // Every outcome waiting here belongs to a request that is aborted now or was before.
        _completed.clear();
    }
    curl_multi_wakeup(_multi);
    for (auto& entry : pending)
        entry.second->Finish(0, kAborted, std::string());
}

void CurlHttpClient::Abort(CurlRequest& request) {
    const auto found = _pending.find(request.Id());
    if (found == _pending.end()) {
        request.Finish(0, kAborted, std::string());
        return;
    }
    const std::shared_ptr<CurlRequest> keep = std::move(found->second);
    _pending.erase(found);
    {
        platform::MutexLock lock(_mutex);
        _cancelled.push_back(request.Id());
    }
    curl_multi_wakeup(_multi);
    request.Finish(0, kAborted, std::string());
}

void CurlHttpClient::SetCertificateCheck(platform::CertificateCheck check) {
    _tls.SetCheck(std::move(check));
}

bool CurlHttpClient::SetCaFile(const std::string& path) {
    std::string error;
    if (!_tls.AddTrustAnchors(path, error)) {
        platform::Log::Error("http: " + error);
        return false;
    }
    return true;
}

void CurlHttpClient::Run() {
    Running running;
    std::vector<CurlTransfer::Outcome> finished;
    std::vector<std::string> errors;
    // A multi handle that keeps failing would report the same error at every turn.
    std::string lastError;
    const auto report = [&](CURLMcode code) {
        std::string text = curl_multi_strerror(code);
        if (text != lastError)
            errors.push_back(text);
        lastError = std::move(text);
    };

    while (TakeWork(running, finished)) {
        int active = 0;
        if (const CURLMcode code = curl_multi_perform(_multi, &active); code != CURLM_OK)
            report(code);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // The message belongs to the handle: read it before the handle leaves the multi.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(_multi, easy);
            char* owner = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
            const auto* transfer = reinterpret_cast<CurlTransfer*>(owner);
            const auto found = transfer != nullptr ? running.find(transfer->Id()) : running.end();
            if (found == running.end())
                continue;
            finished.push_back(found->second->Finish(result));
            running.erase(found);
        }
        if (!finished.empty() || !errors.empty()) {
            platform::MutexLock lock(_mutex);
            for (CurlTransfer::Outcome& outcome : finished)
                _completed.push_back(std::move(outcome));
            for (std::string& error : errors)
                _errors.push_back(std::move(error));
        }
        finished.clear();
        errors.clear();

        if (const CURLMcode code =
                curl_multi_poll(_multi, nullptr, 0, kIdleWaitMilliseconds, nullptr);
            code != CURLM_OK) {
            report(code);
            // Without a working wait the loop would spin; a short sleep keeps it a loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    for (const auto& entry : running)
        curl_multi_remove_handle(_multi, entry.second->Handle());
}

bool CurlHttpClient::TakeWork(Running& running, std::vector<CurlTransfer::Outcome>& finished) {
    std::vector<std::unique_ptr<CurlTransfer>> handedOver;
    std::vector<std::uint64_t> cancelled;
    {
        platform::MutexLock lock(_mutex);
        if (_stopping)
            return false;
        handedOver.swap(_handedOver);
        cancelled.swap(_cancelled);
    }
    // New transfers go in before the cancellations are applied, so a request aborted right
    // after it was posted is taken out again in the same turn.
    for (std::unique_ptr<CurlTransfer>& transfer : handedOver) {
        if (curl_multi_add_handle(_multi, transfer->Handle()) != CURLM_OK) {
            finished.push_back(transfer->Failed("cannot start the transfer"));
            continue;
        }
        const std::uint64_t id = transfer->Id();
        running.emplace(id, std::move(transfer));
    }
    for (const std::uint64_t id : cancelled)
        Drop(running, id);
    return true;
}

void CurlHttpClient::Drop(Running& running, std::uint64_t id) {
    const auto found = running.find(id);
    if (found == running.end())
        return;
    curl_multi_remove_handle(_multi, found->second->Handle());
    running.erase(found);
}

}  // namespace engine
