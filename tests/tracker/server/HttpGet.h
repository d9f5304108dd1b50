#pragma once

#include <curl/curl.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "tests/tracker/server/TrackerProcess.h"

// One GET or HEAD (or another method without a body) to a running tracker, the path sent as
// it stands ("..", "%2e" and all), with the answer's headers kept; for the tests of the
// files, metrics and health the tracker serves.
namespace tracker::process {

struct Fetched {
    long status = 0;
    std::string body;
    // Header names in lower case.
    std::map<std::string, std::string> headers;

    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// `url` is whole ("https://127.0.0.1:PORT/play/"); https uses the tests' certificate authority.
inline Fetched Fetch(const std::string& url, const std::string& method = "GET",
                     const std::vector<std::string>& headers = {}) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, Certificates().File("pki/ca.pem").c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_slist* list = nullptr;
    for (const auto& header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, n);
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            const std::string line(data, n);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' '))
                    value.erase(value.begin());
                while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                    value.pop_back();
                (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
            }
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched.headers);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return fetched;
}

}  // namespace tracker::process
