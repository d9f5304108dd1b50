#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/linux/CurlHttpClient.h"
#include "tests/engine/linux_http/TestHttpsServer.h"
#include "tests/engine/linux_http/TestPki.h"

namespace tests {

// A real HTTPS server with a test CA made once per suite, and a client that trusts it.
class HttpsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki = new TestPki(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(pki->Ok());
        ASSERT_TRUE(server.Started());
        ASSERT_TRUE(client->SetCaFile(pki->CaFile()));
    }

    static inline TestPki* pki = nullptr;
    // The server outlives the client, so the client closes its connections first.
    TestHttpsServer server{pki->ServerCert(), pki->KeyFile()};
    std::unique_ptr<engine::CurlHttpClient> client = std::make_unique<engine::CurlHttpClient>();
};

}  // namespace tests
