/*
 * Starts tracker processes, talks to them as a client would and reads back what they stored.
 * RunningTracker launches the binary and learns its port from the first line it prints; a Client
 * built with that port posts forms made by Form or Performance, and Dump runs the binary again to
 * read the log from the database. Both ends of the connection rely on the folder from
 * Certificates: TlsArgs gives the server its pair, and Client checks it against the authority
 * stored there. Tests should look at the port before posting and call Stop for the exit status.
 */
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/utils/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tracker/protocol/FormBody.h"

// Helpers of the tests that drive the real tracker process over HTTPS.
namespace tracker::process {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A file that cannot be opened reads as empty text, so a missing file and an empty one look the
// same to the caller.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One certificate authority and server certificate for the whole test process.
inline const tests::TempDir& Certificates() {
    // The static initializer runs once, even if several threads ask first at the same time. The
    // folder is never deleted by this code, so the reference stays valid until the process ends. A
    // failed script run is reported in whichever test asked first.
    static const tests::TempDir* dir = [] {
        auto* made = new tests::TempDir();
        const int status = tests::ChildProcess::Run(
            {SLIMEFARM_MAKE_TRACKER_CERT, made->File("pki")}, made->File("make.err"));
        EXPECT_EQ(status, 0) << ReadFile(made->File("make.err"));
        return made;
    }();
    return *dir;
}

// Port 0 lets the system pick a free port, which RunningTracker then reads from the tracker's
// output.
inline std::vector<std::string> TlsArgs() {
    return {"--port", "0",
            "--cert", Certificates().File("pki/server.pem"),
            "--key",  Certificates().File("pki/server.key")};
}

// The extra fields follow the three head fields in the order given. Tests that read the raw log
// count on secretKey being at index 1.
inline std::string Form(const std::string& secret, const FormFields& extra = {},
                        const std::string& gameId = "42") {
    FormFields fields = {{"clientApiVersion", "1.2"}, {"secretKey", secret}, {"gameId", gameId}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return FormBody::Encode(fields);
}

// A valid report that names no player, so it needs no handshake first.
inline std::string Performance(const std::string& secret) {
    return Form(secret, {{"deviceModel", "m"},
                         {"deviceOs", "o"},
                         {"qualitySetting", "7"},
                         {"initialFps", "30"},
                         {"finalFps", "55"}});
}

// One running tracker, stopped with a signal and checked for a clean exit by the caller.
class RunningTracker {
public:
    // With an environment, the command becomes /usr/bin/env NAME=value binary options. The env
    // program replaces itself with the tracker, so signals sent to the child still reach the
    // tracker itself.
    RunningTracker(std::vector<std::string> args, const std::string& stderrPath,
                   std::vector<std::string> environment = {})
        : _stderr(stderrPath) {
        args.insert(args.begin(), SLIMEFARM_TRACKER_BINARY);
        if (!environment.empty()) {
            environment.insert(environment.begin(), "/usr/bin/env");
            args.insert(args.begin(), environment.begin(), environment.end());
        }
        _child = std::make_unique<tests::ChildProcess>(args, stderrPath);
        const auto line = _child->ReadLine(20s);
        static constexpr std::string_view Prefix = "listening on https://127.0.0.1:";
        static constexpr std::string_view Suffix = "/tracker";
        if (line && line->starts_with(Prefix) && line->ends_with(Suffix)) {
            const std::string_view digits = std::string_view(*line).substr(
                Prefix.size(), line->size() - Prefix.size() - Suffix.size());
            int parsed = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
            // The number must use up the digits completely: 40x stops at the x and leaves port at
            // 0.
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty())
                port = parsed;
        }
        // A constructor cannot return a failure, so it is recorded here and port 0 tells the
        // caller that the start went wrong.
        EXPECT_NE(port, 0) << "first line: '" << line.value_or("")
                           << "', stderr: " << ReadFile(stderrPath);
    }

    // The exit status is the result. For a process ended by a signal the tests expect 128 plus the
    // signal number, so 137 after SIGKILL.
    int Stop(int signal = SIGTERM) {
        _child->Signal(signal);
        return _child->Wait(30s);
    }
    void Signal(int signal) { _child->Signal(signal); }
    pid_t Pid() const { return _child->Pid(); }
    std::string Errors() const { return ReadFile(_stderr); }

    int port = 0;

private:
    std::string _stderr;
    std::unique_ptr<tests::ChildProcess> _child;
};

struct Reply {
    // 0 when no answer came (the connection failed or was closed).
    long status = 0;
    std::string body;
    // An empty or unparsable body gives a null value, on which contains is false but at throws.
    Json json() const { return KestrelUtils::Json::Parse(body).value_or(Json()); }
};

// An HTTPS client over libcurl that keeps its connection alive between requests.
class Client {
public:
    // A source, when given, is the local address the requests go out from.
    explicit Client(int port, std::string source = {}) : _port(port), _source(std::move(source)) {
        _curl = curl_easy_init();
    }
    ~Client() { curl_easy_cleanup(_curl); }
    // The destructor frees the curl handle, so a copy would free it twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Reusing the handle is what keeps the connection open. A libcurl handle must not be used by
    // two threads at once, so tests create a client per thread.
    Reply Post(const std::string& path, const std::string& body,
               const std::vector<std::string>& headers = {}) {
        Reply reply;
        const std::string url = "https://127.0.0.1:" + std::to_string(_port) + path;
        curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_curl, CURLOPT_CAINFO, Certificates().File("pki/ca.pem").c_str());
        // libcurl keeps just the pointer, so the body has to live until the transfer is over. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(_curl, CURLOPT_TIMEOUT, 60L);
        // Stops libcurl from using signals for its timeouts, which matters because tests post from
        // many threads.
        curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
        if (!_source.empty())
            curl_easy_setopt(_curl, CURLOPT_INTERFACE, ("host!" + _source).c_str());
        // A header name without a value removes that header. Otherwise libcurl may announce a
        // larger body with Expect and pause for the server's go-ahead.
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        for (const auto& header : headers)
            list = curl_slist_append(list, header.c_str());
        curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, list);
        // The plus turns the lambda into a plain function pointer, which a variadic call needs.
        // Returning fewer bytes than were passed in would abort the transfer.
        curl_easy_setopt(
            _curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
                static_cast<std::string*>(out)->append(data, n);
                return n;
            });
        curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &reply.body);
        if (curl_easy_perform(_curl) == CURLE_OK)
            curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &reply.status);
        // Freed after the transfer, which reads the list; the next Post sets a new one before it
        // performs.
        curl_slist_free_all(list);
        return reply;
    }

private:
    int _port;
    std::string _source;
    CURL* _curl;
};

// The raw log, as `slimefarm-tracker dump` prints it.
inline std::vector<Json> Dump(const std::string& db, const std::string& errors) {
    std::string output;
    const int status =
        tests::ChildProcess::Run({SLIMEFARM_TRACKER_BINARY, "dump", "--db", db}, errors, &output);
    EXPECT_EQ(status, 0) << ReadFile(errors);
    std::vector<Json> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        // For the last line without a newline, end is npos; substr then cuts at the end of the
        // text, and the loop finishes. An unparsable line still takes its place in the result, so
        // counts and positions stay right.
        const std::size_t end = output.find('\n', start);
        lines.push_back(KestrelUtils::Json::Parse(output.substr(start, end - start))
                            .value_or(Json("unparsable line")));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

}  // namespace tracker::process
