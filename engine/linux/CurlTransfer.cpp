#include "engine/linux/CurlTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace engine {

CurlTransfer::CurlTransfer(std::uint64_t id, const std::string& url, const platform::HttpForm& form,
                           const platform::HttpRequestOptions& options, const CurlTlsPolicy& tls)
    : _id(id),
      _requestBody(form.Encode()),
      _maxBodyBytes(options.maxBodyBytes > 0 ? options.maxBodyBytes
                                             : platform::HttpRequestOptions::DefaultMaxBodyBytes) {
    _tlsTarget.policy = &tls;
    _tlsTarget.host = CurlTlsPolicy::HostOf(url);
    _easy = curl_easy_init();
    if (_easy == nullptr) {
        _setUpError = "cannot create a transfer";
        return;
    }
    SetUp(options, url);
}

CurlTransfer::~CurlTransfer() {
    if (_easy != nullptr)
        curl_easy_cleanup(_easy);
    curl_slist_free_all(_headers);
}

void CurlTransfer::SetUp(const platform::HttpRequestOptions& options, const std::string& url) {
    const bool chunked = options.chunked.value_or(false);
    const long timeout =
        options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultTimeoutSeconds;
    const long connectTimeout = std::min(timeout, kConnectTimeoutSeconds);

    bool ok = true;
    const auto header = [&](const char* line) {
        curl_slist* list = curl_slist_append(_headers, line);
        ok = ok && list != nullptr;
        if (list != nullptr)
            _headers = list;
    };
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(_easy, option, value) == CURLE_OK;
    };

    // An empty "Expect:" stops curl from asking for 100-continue, which costs a round trip
    // and which some servers never answer.
    header("Expect:");
    header("Content-Type: application/x-www-form-urlencoded");
    if (chunked)
        header("Transfer-Encoding: chunked");
    set(CURLOPT_URL, url.c_str());
    // HTTPS only, redirects included: a plain-HTTP transfer would send the form (and its
    // secret key) in the clear and take an answer nobody vouched for.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // No signals: curl would otherwise arm SIGALRM for time-outs in a process that runs
    // other threads, and the threaded resolver needs none.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_ERRORBUFFER, _errorBuffer);
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::Receive);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_POST, 1L);
    if (chunked) {
        // Chunked encoding exists only in HTTP/1.1; the body comes from the read callback,
        // and the seek callback lets curl send it again on a fresh connection when a kept
        // connection turns out to be closed.
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_READFUNCTION, &CurlTransfer::Send);
        set(CURLOPT_READDATA, static_cast<void*>(this));
        set(CURLOPT_SEEKFUNCTION, &CurlTransfer::Seek);
        set(CURLOPT_SEEKDATA, static_cast<void*>(this));
    } else {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_requestBody.size()));
        set(CURLOPT_POSTFIELDS, _requestBody.data());
    }
    set(CURLOPT_HTTPHEADER, _headers);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // A resumed TLS session skips the certificate validation, and with it the hook; every
    // new connection is validated in full instead. Kept connections are still reused.
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    set(CURLOPT_CONNECTTIMEOUT, connectTimeout);
    set(CURLOPT_TIMEOUT, timeout);
    set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // A declared length over the cap fails before the first byte; the write callback still
    // counts, because a chunked or unannounced body declares none.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_maxBodyBytes));
    if (!ok) {
        _setUpError = "cannot set up the transfer";
        return;
    }
    if (!CurlTlsPolicy::Install(_easy, _tlsTarget))
        _setUpError =
            "this libcurl cannot apply the certificate checks (it is not built on OpenSSL)";
}

CurlTransfer::Outcome CurlTransfer::Finish(CURLcode result) {
    if (result == CURLE_FILESIZE_EXCEEDED)
        _refusal = Refusal::TooLarge;
    if (result != CURLE_OK && _refusal == Refusal::TooLarge)
        return Failed("the answer is larger than " + std::to_string(_maxBodyBytes) + " bytes");
    if (result != CURLE_OK && _refusal == Refusal::OutOfMemory)
        return Failed("out of memory for the answer");
    if (result != CURLE_OK)
        return Failed(_errorBuffer[0] != '\0' ? std::string(_errorBuffer)
                                              : curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        return Failed("the server sent no HTTP status");
    return Outcome{_id, status, std::string(), std::move(_response)};
}

CurlTransfer::Outcome CurlTransfer::Failed(std::string error) const {
    // Whatever arrived before the failure is not an answer.
    return Outcome{_id, 0, std::move(error), std::string()};
}

std::size_t CurlTransfer::Receive(char* data, std::size_t size, std::size_t count,
                                  void* transfer) noexcept {
    auto* self = static_cast<CurlTransfer*>(transfer);
    const std::size_t length = size * count;
    // Returning less than was given fails the transfer; nothing may unwind into curl.
    if (length > self->_maxBodyBytes - self->_response.size()) {
        self->_refusal = Refusal::TooLarge;
        return 0;
    }
    try {
        self->_response.append(data, length);
    } catch (...) {
        self->_refusal = Refusal::OutOfMemory;
        return 0;
    }
    return length;
}

std::size_t CurlTransfer::Send(char* buffer, std::size_t size, std::size_t count,
                               void* transfer) noexcept {
    auto* self = static_cast<CurlTransfer*>(transfer);
    const std::size_t length = std::min(size * count, self->_requestBody.size() - self->_sent);
    std::memcpy(buffer, self->_requestBody.data() + self->_sent, length);
    self->_sent += length;
    return length;
}

int CurlTransfer::Seek(void* transfer, curl_off_t offset, int origin) noexcept {
    auto* self = static_cast<CurlTransfer*>(transfer);
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<std::size_t>(offset) > self->_requestBody.size())
        return CURL_SEEKFUNC_CANTSEEK;
    self->_sent = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

}  // namespace engine
