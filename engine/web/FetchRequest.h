#pragma once

#include <string>

#include "platform/IHttpClient.h"

namespace engine {

// One POST through the browser's Fetch API. The page's script does the transfer; the
// request learns its end when the client's Pump polls it, on the main thread, once a frame.
class FetchRequest final : public platform::IHttpRequest {
public:
    // A request that failed before it started (status 0 with the reason).
    explicit FetchRequest(std::string error);
    // A transfer the page's script runs under `id`.
    explicit FetchRequest(int id);
    ~FetchRequest() override;
    FetchRequest(const FetchRequest&) = delete;
    FetchRequest& operator=(const FetchRequest&) = delete;

    bool IsDone() const override { return _done; }
    long Status() const override { return _status; }
    std::string Error() const override { return _error; }
    std::string Body() const override { return _body; }
    void Abort() override;

    // Takes the transfer's result once it has ended; true when the request is done.
    bool Poll();

private:
    int _id = 0;
    bool _done = false;
    long _status = 0;
    std::string _error;
    std::string _body;
};

}  // namespace engine
