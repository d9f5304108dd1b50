#include "engine/web/FetchRequest.h"

#include <emscripten.h>

#include <cstdlib>

namespace engine {
namespace {

// The transfers live in Module.slimefarmFetches, keyed by id, until the request forgets
// them. -1 while one runs, else its status (0 for a failed transfer).
// clang-format off
EM_JS(int, slimefarm_fetch_poll, (int id), {
    var entry = Module.slimefarmFetches && Module.slimefarmFetches[id];
    if (!entry) return 0;
    return entry.done ? entry.status : -1;
});
EM_JS(int, slimefarm_fetch_body_length, (int id), {
    var entry = Module.slimefarmFetches[id];
    return entry.body ? entry.body.length : 0;
});
EM_JS(void, slimefarm_fetch_body, (int id, char* out), {
    var entry = Module.slimefarmFetches[id];
    if (entry.body) HEAPU8.set(entry.body, out);
});
EM_JS(char*, slimefarm_fetch_error, (int id), {
    var entry = Module.slimefarmFetches && Module.slimefarmFetches[id];
    return stringToNewUTF8(entry ? entry.error : "the transfer is unknown");
});
EM_JS(void, slimefarm_fetch_abort, (int id), {
    var entry = Module.slimefarmFetches && Module.slimefarmFetches[id];
    if (entry && !entry.done) {
        entry.finish(0, null, "aborted");
        entry.controller.abort();
    }
});
EM_JS(void, slimefarm_fetch_forget, (int id), {
    if (Module.slimefarmFetches) delete Module.slimefarmFetches[id];
});
// clang-format on

}  // namespace

FetchRequest::FetchRequest(std::string error) : _done(true), _error(std::move(error)) {}

FetchRequest::FetchRequest(int id) : _id(id) {}

FetchRequest::~FetchRequest() {
    if (_id != 0) {
        slimefarm_fetch_abort(_id);
        slimefarm_fetch_forget(_id);
    }
}

void FetchRequest::Abort() {
    if (_done)
        return;
    slimefarm_fetch_abort(_id);
    Poll();
}

bool FetchRequest::Poll() {
    if (_done)
        return true;
    const int status = slimefarm_fetch_poll(_id);
    if (status < 0)
        return false;
    _status = status;
    if (status > 0) {
        _body.resize(static_cast<std::size_t>(slimefarm_fetch_body_length(_id)));
        if (!_body.empty())
            slimefarm_fetch_body(_id, _body.data());
    } else {
        char* error = slimefarm_fetch_error(_id);
        _error = error;
        std::free(error);
    }
    slimefarm_fetch_forget(_id);
    _id = 0;
    _done = true;
    return true;
}

}  // namespace engine
