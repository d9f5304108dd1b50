#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"

namespace tests {

// A scripted HTTP client. It records every Post and answers a request only when the test
// says so, and then on the next Pump, so a test with a manual clock decides exactly in
// which frame each answer arrives. Like the real client it keeps every request until it
// is done, whether or not the caller still holds the handle.
class FakeHttpClient final : public platform::IHttpClient {
public:
    class Request final : public platform::IHttpRequest {
    public:
        bool IsDone() const override { return _done; }
        long Status() const override { return _status; }
        std::string Error() const override { return _error; }
        std::string Body() const override { return _body; }
        // Done at once with status 0, as the real client does.
        void Abort() override { Finish(0, {}, "aborted"); }

    private:
        friend class FakeHttpClient;
        struct Answer {
            long status = 0;
            std::string body;
            std::string error;
        };
        void Finish(long status, std::string body, std::string error);

        bool _done = false;
        long _status = 0;
        std::string _error;
        std::string _body;
        // Scripted and waiting for the next Pump.
        std::optional<Answer> _answer;
    };

    // One recorded Post.
    struct Call {
        std::string url;
        std::vector<std::pair<std::string, std::string>> fields;
        platform::HttpRequestOptions options;
        std::shared_ptr<Request> request;
        // The value of the first field with the name; nullopt when there is none.
        std::optional<std::string> Field(std::string_view name) const;
    };

    std::shared_ptr<platform::IHttpRequest> Post(
        const std::string& url, const platform::HttpForm& form,
        const platform::HttpRequestOptions& options) override;
    // Delivers the scripted answers, in the order the requests were posted.
    void Pump() override;
    // Requests posted and not done yet (a scripted answer not yet pumped still counts).
    std::size_t InFlight() const override;
    void AbortAll() override;
    void SetCertificateCheck(platform::CertificateCheck check) override {
        _check = std::move(check);
    }

    const std::vector<Call>& Calls() const { return _calls; }
    // The hook the code under test installed; empty when none.
    const platform::CertificateCheck& CertificateCheck() const { return _check; }

    // Scripts the answer to the request with the index (in Post order). An answer to a
    // request that is done already (aborted) is never delivered, as on a real network.
    void Respond(std::size_t index, long status, std::string body = {});
    // Scripts the answer to the oldest request still waiting for one; false when every
    // request has one or is done.
    bool RespondNext(long status, std::string body = {});
    // Scripts a transport failure: status 0 and the error text.
    void Fail(std::size_t index, std::string error = "connection failed");

private:
    void Script(std::size_t index, Request::Answer answer);

    std::vector<Call> _calls;
    platform::CertificateCheck _check;
};

}  // namespace tests
