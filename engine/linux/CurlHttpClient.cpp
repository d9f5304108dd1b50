#include "engine/linux/CurlHttpClient.h"

#include <utility>

#include "engine/linux/CurlRequest.h"
#include "platform/Log.h"

namespace engine {
namespace {

constexpr const char* kAborted = "aborted";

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

}  // namespace

CurlHttpClient::CurlHttpClient() {
    if (!InitialiseCurl())
        return;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_ASYNCHDNS) == 0) {
        platform::Log::Error(
            "http: this libcurl resolves host names synchronously, so a slow name server "
            "will stall frames; install a libcurl with the threaded resolver");
    }
    _multi = curl_multi_init();
    if (_multi == nullptr)
        platform::Log::Error("http: cannot create the curl multi handle; requests will fail");
}

CurlHttpClient::~CurlHttpClient() {
    AbortAll();
    if (_multi != nullptr)
        curl_multi_cleanup(_multi);
}

std::shared_ptr<platform::IHttpRequest> CurlHttpClient::Post(
    const std::string& url, const platform::HttpForm& form,
    const platform::HttpRequestOptions& options) {
    auto request = std::make_shared<CurlRequest>(url, form, options, _tls);
    if (request->IsDone())
        return request;
    if (_multi == nullptr) {
        request->Fail("the HTTP client could not start");
        return request;
    }
    if (curl_multi_add_handle(_multi, request->Handle()) != CURLM_OK) {
        request->Fail("cannot start the transfer");
        return request;
    }
    request->SetOwner(this);
    _transfers.emplace(request.get(), request);
    return request;
}

void CurlHttpClient::Pump() {
    if (_multi == nullptr || _transfers.empty())
        return;
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(_multi, &running); code != CURLM_OK)
        platform::Log::Error(std::string("http: ") + curl_multi_strerror(code));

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
        const auto found = _transfers.find(reinterpret_cast<CurlRequest*>(owner));
        if (found == _transfers.end())
            continue;
        const std::shared_ptr<CurlRequest> request = std::move(found->second);
        _transfers.erase(found);
        request->Complete(result);
    }
}

void CurlHttpClient::AbortAll() {
    auto transfers = std::move(_transfers);
    _transfers.clear();
    for (auto& [raw, request] : transfers) {
        curl_multi_remove_handle(_multi, request->Handle());
        request->Fail(kAborted);
    }
}

void CurlHttpClient::Abort(CurlRequest& request) {
    const auto found = _transfers.find(&request);
    if (found == _transfers.end()) {
        request.Fail(kAborted);
        return;
    }
    const std::shared_ptr<CurlRequest> keep = std::move(found->second);
    _transfers.erase(found);
    curl_multi_remove_handle(_multi, request.Handle());
    request.Fail(kAborted);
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

}  // namespace engine
