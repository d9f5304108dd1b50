#include "engine/web/FetchHttpClient.h"

#include <emscripten.h>

#include <algorithm>

#include "engine/web/FetchRequest.h"

namespace engine {
namespace {

// Starts the transfer `id`; its end is kept in Module.slimefarmFetches[id] for
// FetchRequest to poll. A redirect is not followed (the desktop's client follows none to
// another protocol and the tracker sends none), and no cookie or cache takes part.
// clang-format off
EM_JS(void, slimefarm_fetch_start, (int id, const char* url, const char* body, int timeoutMs,
                                    int maxBytes, int keepalive), {
    var table = Module.slimefarmFetches || (Module.slimefarmFetches = {});
    var controller = new AbortController();
    var entry = {done: false, status: 0, body: null, error: "", controller: controller};
    table[id] = entry;
    var timer = setTimeout(function() {
        entry.finish(0, null, "timed out after " + (timeoutMs / 1000) + " s");
        controller.abort();
    }, timeoutMs);
    entry.finish = function(status, bytes, error) {
        if (entry.done) return;
        clearTimeout(timer);
        entry.done = true;
        entry.status = status;
        entry.body = bytes;
        entry.error = error;
    };
    var readCapped = function(response) {
        if (!response.body) {
            return response.arrayBuffer().then(function(buffer) {
                if (buffer.byteLength > maxBytes) throw new Error("the answer is larger than " + maxBytes + " bytes");
                return new Uint8Array(buffer);
            });
        }
        var reader = response.body.getReader();
        var chunks = [];
        var total = 0;
        var pump = function() {
            return reader.read().then(function(part) {
                if (part.done) return;
                total += part.value.length;
                if (total > maxBytes) {
                    controller.abort();
                    throw new Error("the answer is larger than " + maxBytes + " bytes");
                }
                chunks.push(part.value);
                return pump();
            });
        };
        return pump().then(function() {
            var all = new Uint8Array(total);
            var offset = 0;
            chunks.forEach(function(chunk) { all.set(chunk, offset); offset += chunk.length; });
            return all;
        });
    };
    var options = {
        method: "POST",
        headers: {"Content-Type": "application/x-www-form-urlencoded"},
        body: UTF8ToString(body),
        signal: controller.signal,
        keepalive: keepalive !== 0,
        credentials: "omit",
        cache: "no-store",
        redirect: "manual"
    };
    try {
        fetch(UTF8ToString(url), options).then(function(response) {
            if (response.type === "opaqueredirect") {
                entry.finish(0, null, "the server answered with a redirect, which is not followed");
                return;
            }
            return readCapped(response).then(function(bytes) {
                entry.finish(response.status, bytes, "");
            });
        }).catch(function(e) {
            entry.finish(0, null, "the transfer failed (" + (e && e.message ? e.message : String(e)) + ")");
        });
    } catch (e) {
        entry.finish(0, null, "the transfer could not start (" + (e && e.message ? e.message : String(e)) + ")");
    }
});
// clang-format on

}  // namespace

std::shared_ptr<platform::IHttpRequest> FetchHttpClient::Post(
    const std::string& url, const platform::HttpForm& form,
    const platform::HttpRequestOptions& options) {
    if (url.rfind("https://", 0) != 0)
        return std::make_shared<FetchRequest>("only https addresses are allowed");
    const int timeoutSeconds =
        options.timeoutSeconds > 0 ? options.timeoutSeconds : DefaultTimeoutSeconds;
    const std::size_t maxBytes = options.maxBodyBytes > 0
                                     ? options.maxBodyBytes
                                     : platform::HttpRequestOptions::DefaultMaxBodyBytes;
    const int id = _nextId++;
    const std::string body = form.Encode();
    slimefarm_fetch_start(id, url.c_str(), body.c_str(), timeoutSeconds * 1000,
                          static_cast<int>(std::min<std::size_t>(maxBytes, 1u << 30)),
                          _outlivesPage ? 1 : 0);
    auto request = std::make_shared<FetchRequest>(id);
    _inFlight.push_back(request);
    return request;
}

void FetchHttpClient::Pump() {
    std::erase_if(_inFlight, [](const std::shared_ptr<FetchRequest>& r) { return r->Poll(); });
}

void FetchHttpClient::AbortAll() {
    for (const auto& request : _inFlight)
        request->Abort();
    _inFlight.clear();
}

}  // namespace engine
