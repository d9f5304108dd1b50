/*
 * Keeps each posted request in a list and moves it from waiting to scripted to done. Script stores
 * an answer inside the request, and Pump later passes it to Finish, which Abort also uses. Tests
 * address requests by their position in that list, which never shrinks.
 */
#include "tests/support/FakeHttpClient.h"

#include <gtest/gtest.h>

namespace tests {

void FakeHttpClient::Request::Finish(long status, std::string body, std::string error) {
    // The first result stands, so aborting a request that has its answer changes nothing.
    if (_done)
        return;
    _done = true;
    _status = status;
    _body = std::move(body);
    _error = std::move(error);
    _answer.reset();
}

std::optional<std::string> FakeHttpClient::Call::Field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name)
            return value;
    }
    return std::nullopt;
}

std::shared_ptr<platform::IHttpRequest> FakeHttpClient::Post(
    const std::string& url, const platform::HttpForm& form,
    const platform::HttpRequestOptions& options) {
    auto request = std::make_shared<Request>();
    _calls.push_back({url, form.Fields(), options, request});
    return request;
}

void FakeHttpClient::Pump() {
    for (const Call& call : _calls) {
        Request& request = *call.request;
        // Requests without a scripted answer stay in flight through any number of pumps.
        if (!request._done && request._answer.has_value()) {
            Request::Answer answer = std::move(*request._answer);
            request.Finish(answer.status, std::move(answer.body), std::move(answer.error));
        }
    }
}

std::size_t FakeHttpClient::InFlight() const {
    std::size_t count = 0;
    for (const Call& call : _calls)
        count += call.request->IsDone() ? 0 : 1;
    return count;
}

void FakeHttpClient::AbortAll() {
    for (const Call& call : _calls)
        call.request->Abort();
}

void FakeHttpClient::Respond(std::size_t index, long status, std::string body) {
    Script(index, {status, std::move(body), {}});
}

bool FakeHttpClient::RespondNext(long status, std::string body) {
    for (std::size_t i = 0; i < _calls.size(); ++i) {
        const Request& request = *_calls[i].request;
        // Scripted requests are passed over even before Pump, so two calls in a row answer the two
        // oldest waiting requests.
        if (!request._done && !request._answer.has_value()) {
            Script(i, {status, std::move(body), {}});
            return true;
        }
    }
    return false;
}

void FakeHttpClient::Fail(std::size_t index, std::string error) {
    Script(index, {0, {}, std::move(error)});
}

void FakeHttpClient::Script(std::size_t index, Request::Answer answer) {
    // With two requests posted, index 2 fails the test, but the test runs on.
    if (index >= _calls.size()) {
        ADD_FAILURE() << "FakeHttpClient: no request " << index << " (" << _calls.size()
                      << " posted)";
        return;
    }
    Request& request = *_calls[index].request;
    // A second script before Pump replaces the first.
    if (!request._done)
        request._answer = std::move(answer);
}

}  // namespace tests
