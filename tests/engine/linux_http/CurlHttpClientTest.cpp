#include "engine/linux/CurlHttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/engine/linux_http/HttpsFixture.h"
#include "tests/engine/linux_http/PumpUntil.h"
#include "tests/engine/linux_http/TestHttpsServer.h"
#include "tests/engine/linux_http/TestPki.h"
#include "tests/support/LogCapture.h"

namespace tests {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;
using platform::HttpForm;
using platform::HttpRequestOptions;
using platform::IHttpRequest;
using ::testing::HasSubstr;

// Reads an application/x-www-form-urlencoded body the way a server does.
std::string FormDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Fields ParseForm(std::string_view body) {
    Fields fields;
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('&'), body.size());
        const std::string_view pair = body.substr(0, end);
        const std::size_t equals = std::min(pair.find('='), pair.size());
        fields.emplace_back(FormDecode(pair.substr(0, equals)),
                            FormDecode(pair.substr(std::min(equals + 1, pair.size()))));
        body.remove_prefix(std::min(end + 1, body.size()));
    }
    return fields;
}

HttpForm MakeForm(const Fields& fields) {
    HttpForm form;
    for (const auto& [name, value] : fields)
        form.Add(name, value);
    return form;
}

// A TCP socket bound to a free loopback port, which it keeps while it is open; -1 when
// that fails.
int BindLoopback(int type, int& port) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

class CurlHttpClientTest : public HttpsFixture {
protected:
    std::shared_ptr<IHttpRequest> PostAndWait(const std::string& url, const HttpForm& form,
                                              const HttpRequestOptions& options = {}) {
        auto request = client->Post(url, form, options);
        EXPECT_TRUE(PumpUntil(*client, [&] { return request->IsDone(); }));
        return request;
    }
};

TEST_F(CurlHttpClientTest, FormFieldsArriveInOrderAndDecodeToWhatWasSent) {
    const std::string secret = "s3cr3t-never-logged";
    const Fields fields = {
        {"name", "Grüße, 世界 🐸"},
        {"amp&er=sand", "a&b=c"},
        {"plus", "1+1 = 2"},
        {"spaces", "  two  words "},
        {"empty", ""},
        {"percent", "100% sure %41"},
        {"secretKey", secret},
        {"name", "repeated"},
    };
    LogCapture log;
    const auto request = PostAndWait(server.Url("/echo"), MakeForm(fields));

    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(request->Error(), "");
    const auto bodies = server.Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(ParseForm(bodies[0]), fields);
    EXPECT_EQ(request->Body(), bodies[0]);
    EXPECT_EQ(server.Requests().at(0).Header("Content-Type"), "application/x-www-form-urlencoded");
    for (const auto& entry : log.entries)
        EXPECT_THAT(entry.text, ::testing::Not(HasSubstr(secret)));
}

TEST_F(CurlHttpClientTest, AnHttpErrorStatusIsAnAnswerNotATransportFailure) {
    const auto request = PostAndWait(server.Url("/missing"), MakeForm({{"a", "b"}}));
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Status(), 404);
    EXPECT_EQ(request->Error(), "");
}

// Curl asks for 100-continue on its own for large bodies and for bodies of unknown size;
// the client must never let it, and must chunk only when asked.
TEST_F(CurlHttpClientTest, NeverAsksForContinueAndChunksOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::optional<bool> chunked;
        std::size_t valueSize;
    };
    const Case cases[] = {
        {"default, small", std::nullopt, 10},
        {"off, large", false, 2 << 20},
        {"on, small", true, 10},
        {"on, large", true, 2 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.Requests().size();
        const HttpForm form = MakeForm({{"id", c.name}, {"data", std::string(c.valueSize, 'x')}});
        HttpRequestOptions options;
        options.chunked = c.chunked;
        const auto request = PostAndWait(server.Url("/echo"), form, options);

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& received = requests.back();
        EXPECT_FALSE(received.HasHeader("Expect")) << received.Header("Expect");
        const bool chunked = c.chunked.value_or(false);
        EXPECT_EQ(received.Header("Transfer-Encoding"), chunked ? "chunked" : "");
        EXPECT_EQ(received.HasHeader("Content-Length"), !chunked);
        // The test server refuses form bodies above a few kilobytes, so only the small
        // bodies can be compared.
        if (c.valueSize < 1000) {
            EXPECT_EQ(request->Status(), 200);
            EXPECT_EQ(request->Body(), form.Encode());
        }
    }
}

TEST_F(CurlHttpClientTest, AStalledServerTimesOutAfterTheGivenSeconds) {
    HttpRequestOptions options;
    options.timeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const auto request = client->Post(server.Url("/hold"), MakeForm({{"a", "b"}}), options);
    ASSERT_TRUE(PumpUntil(*client, [&] { return request->IsDone(); }));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(request->Status(), 0);
    EXPECT_THAT(request->Error(), HasSubstr("timed out"));
    EXPECT_EQ(request->Body(), "");
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(CurlHttpClientTest, TransportFailuresEndWithStatusZeroAndTheReason) {
    // A bound socket that does not listen refuses connections, and no one else can take
    // its port while the test runs.
    int port = 0;
    const int socketFd = BindLoopback(SOCK_STREAM, port);
    ASSERT_GE(socketFd, 0);
    const std::string refused = "https://127.0.0.1:" + std::to_string(port) + "/";

    const std::pair<const char*, std::string> cases[] = {
        {"connection refused", refused},
        {"not a web address", "file:///etc/hostname"},
        {"malformed", "https://exa mple.com:99999/"},
        {"empty", ""},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        const auto request = PostAndWait(url, MakeForm({{"a", "b"}}));
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->Status(), 0);
        EXPECT_NE(request->Error(), "");
        EXPECT_EQ(request->Body(), "");
        EXPECT_EQ(client->InFlight(), 0u);
    }
    close(socketFd);
}

// A plain-HTTP address would put the form, secret key and all, on the wire in the clear:
// the client refuses it before it connects.
TEST_F(CurlHttpClientTest, APlainHttpAddressIsRefusedWithoutConnecting) {
    int portNumber = 0;
    const int listener = BindLoopback(SOCK_STREAM | SOCK_NONBLOCK, portNumber);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::string port = std::to_string(portNumber);

    HttpRequestOptions options;
    options.timeoutSeconds = 2;
    for (const std::string& url : {"http://127.0.0.1:" + port + "/tracker/initialize",
                                   "HTTP://127.0.0.1:" + port + "/tracker/initialize"}) {
        SCOPED_TRACE(url);
        const auto request = PostAndWait(url, MakeForm({{"secretKey", "s3cr3t"}}), options);
        EXPECT_EQ(request->Status(), 0);
        EXPECT_THAT(request->Error(), HasSubstr("http"));
    }
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the client connected";
    close(listener);
}

TEST_F(CurlHttpClientTest, FiftyRequestsInFlightWhilePumpNeverWaits) {
    constexpr int kRequests = 50;
    std::vector<std::shared_ptr<IHttpRequest>> requests;
    for (int i = 0; i < kRequests; ++i)
        requests.push_back(
            client->Post(server.Url("/hold"), MakeForm({{"id", std::to_string(i)}}), {}));
    EXPECT_EQ(client->InFlight(), static_cast<std::size_t>(kRequests));

    // The server answers none of them until released: pumping reaches the point where it
    // has every request only if no Pump waits for an answer.
    ASSERT_TRUE(PumpUntil(*client, [&] { return server.Requests().size() >= kRequests; }));
    for (const auto& request : requests)
        EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(client->InFlight(), static_cast<std::size_t>(kRequests));

    server.Release();
    ASSERT_TRUE(PumpUntil(*client, [&] { return client->InFlight() == 0; }));
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(requests[i]->Status(), 200) << requests[i]->Error();
        EXPECT_EQ(requests[i]->Body(), "id=" + std::to_string(i));
    }
}

TEST_F(CurlHttpClientTest, AbortEndsOneTransferAndLeavesTheOthers) {
    const auto aborted = client->Post(server.Url("/hold"), MakeForm({{"id", "1"}}), {});
    const auto kept = client->Post(server.Url("/hold"), MakeForm({{"id", "2"}}), {});
    ASSERT_TRUE(PumpUntil(*client, [&] { return server.Requests().size() >= 2; }));

    aborted->Abort();
    EXPECT_TRUE(aborted->IsDone());
    EXPECT_EQ(aborted->Status(), 0);
    EXPECT_EQ(aborted->Error(), "aborted");
    EXPECT_EQ(client->InFlight(), 1u);

    server.Release();
    ASSERT_TRUE(PumpUntil(*client, [&] { return kept->IsDone(); }));
    EXPECT_EQ(kept->Status(), 200);
    EXPECT_EQ(kept->Body(), "id=2");
    EXPECT_EQ(aborted->Status(), 0);
    aborted->Abort();
    EXPECT_EQ(aborted->Error(), "aborted");
}

TEST_F(CurlHttpClientTest, AbortAllAndDestructionEndEveryTransferAsAborted) {
    const auto first = client->Post(server.Url("/hold"), MakeForm({{"id", "1"}}), {});
    const auto second = client->Post(server.Url("/hold"), MakeForm({{"id", "2"}}), {});
    ASSERT_TRUE(PumpUntil(*client, [&] { return server.Requests().size() >= 2; }));
    client->AbortAll();
    for (const auto& request : {first, second}) {
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->Status(), 0);
        EXPECT_EQ(request->Error(), "aborted");
    }
    EXPECT_EQ(client->InFlight(), 0u);
    client->Pump();

    const auto orphan = client->Post(server.Url("/hold"), MakeForm({{"id", "3"}}), {});
    client->Pump();
    client.reset();
    EXPECT_TRUE(orphan->IsDone());
    EXPECT_EQ(orphan->Error(), "aborted");
    orphan->Abort();
}

TEST_F(CurlHttpClientTest, ARequestGoesOnWhenTheCallerDropsItsHandle) {
    const HttpForm form = MakeForm({{"fire", "and forget"}});
    client->Post(server.Url("/echo"), form, {});
    EXPECT_EQ(client->InFlight(), 1u);
    ASSERT_TRUE(PumpUntil(*client, [&] { return client->InFlight() == 0; }));
    EXPECT_EQ(server.Bodies(), std::vector<std::string>{form.Encode()});
}

// The transfers run on a network thread, but a request's state changes only inside Pump():
// an answer that has arrived stays unseen until the next Pump.
TEST_F(CurlHttpClientTest, AnAnswerIsSeenOnlyAfterAPump) {
    const auto request = client->Post(server.Url("/echo"), MakeForm({{"id", "1"}}), {});
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(request->Status(), 0);
    EXPECT_EQ(request->Body(), "");
    EXPECT_EQ(client->InFlight(), 1u);

    ASSERT_TRUE(PumpUntil(*client, [&] { return request->IsDone(); }));
    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(request->Body(), "id=1");
    EXPECT_EQ(client->InFlight(), 0u);
}

// An abort wins whenever it comes: before the network thread took the transfer, while it
// runs, or after its answer came back but before a Pump delivered it.
TEST_F(CurlHttpClientTest, AnAbortedRequestNeverCompletesLater) {
    struct Case {
        const char* name;
        bool waitForTheAnswer;
        int rounds;
    };
    const Case cases[] = {
        {"aborted as it is posted", false, 20},
        {"aborted once its answer is back", true, 3},
    };
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < c.rounds; ++round) {
            const std::size_t before = server.Bodies().size();
            const auto aborted = client->Post(server.Url("/echo"), MakeForm({{"a", "b"}}), {});
            if (c.waitForTheAnswer) {
                const auto deadline = std::chrono::steady_clock::now() + 5s;
                while (server.Bodies().size() == before &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                ASSERT_GT(server.Bodies().size(), before);
                // The answer is on its way back over the loopback; the network thread
                // takes it in long before this sleep ends.
                std::this_thread::sleep_for(100ms);
                ASSERT_FALSE(aborted->IsDone());
            }
            aborted->Abort();
            EXPECT_EQ(client->InFlight(), 0u);

            // A later request that completes shows the network thread has moved past the
            // aborted one; a few more frames give a late outcome every chance to appear.
            const std::string id = std::to_string(++marker);
            const auto later = client->Post(server.Url("/echo"), MakeForm({{"id", id}}), {});
            ASSERT_TRUE(PumpUntil(*client, [&] { return later->IsDone(); }));
            for (int frame = 0; frame < 10; ++frame) {
                client->Pump();
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_EQ(later->Body(), "id=" + id);
            EXPECT_TRUE(aborted->IsDone());
            EXPECT_EQ(aborted->Status(), 0);
            EXPECT_EQ(aborted->Error(), "aborted");
            EXPECT_EQ(aborted->Body(), "");
            EXPECT_EQ(client->InFlight(), 0u);
        }
    }
}

// The destructor stops the network thread with 50 transfers on it, whether they are still
// being handed over or hang on the server, and ends every request as aborted.
TEST_F(CurlHttpClientTest, DestroyingTheClientWithFiftyRequestsInFlightIsPrompt) {
    constexpr int kRequests = 50;
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "while the server holds them" : "right after posting");
        // A server of its own: held requests keep its workers busy until it stops.
        TestHttpsServer holding(pki->ServerCert(), pki->KeyFile());
        ASSERT_TRUE(holding.Started());
        auto local = std::make_unique<engine::CurlHttpClient>();
        ASSERT_TRUE(local->SetCaFile(pki->CaFile()));
        std::vector<std::shared_ptr<IHttpRequest>> requests;
        for (int i = 0; i < kRequests; ++i)
            requests.push_back(
                local->Post(holding.Url("/hold"), MakeForm({{"id", std::to_string(i)}}), {}));
        if (connected) {
            ASSERT_TRUE(holding.WaitForRequests(kRequests, 5s));
        }

        const auto start = std::chrono::steady_clock::now();
        local.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        for (const auto& request : requests) {
            EXPECT_TRUE(request->IsDone());
            EXPECT_EQ(request->Status(), 0);
            EXPECT_EQ(request->Error(), "aborted");
        }
    }
}

// The main thread may replace the hook and the trust anchors while the network thread sets
// connections up with them; the sanitizer build checks that no change races a handshake.
TEST_F(CurlHttpClientTest, TheHookAndTheAnchorsCanChangeWhileConnectionsOpen) {
    constexpr int kRequests = 20;
    std::vector<std::shared_ptr<IHttpRequest>> requests;
    for (int i = 0; i < kRequests; ++i)
        requests.push_back(
            client->Post(server.Url("/echo"), MakeForm({{"id", std::to_string(i)}}), {}));
    int round = 0;
    ASSERT_TRUE(PumpUntil(*client, [&] {
        client->SetCertificateCheck(
            [round](const platform::CertificateValidation&) { return round >= 0; });
        if (++round % 8 == 0) {
            EXPECT_TRUE(client->SetCaFile(pki->CaFile()));
        }
        return client->InFlight() == 0;
    }));
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(requests[i]->Status(), 200) << requests[i]->Error();
        EXPECT_EQ(requests[i]->Body(), "id=" + std::to_string(i));
    }
}

}  // namespace
}  // namespace tests
