/*
 * Checks how the HTTPS client judges server certificates, using a test PKI and real local servers.
 * Each request travels through a TLS handshake in which the standard validation and an optional
 * hook decide, and the tests compare the request's outcome with what the hook saw and what the
 * server received. Further tests cover unusable CA files and changes of hook or anchors on a live
 * client.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/linux/CurlHttpClient.h"
#include "tests/engine/linux_http/PumpUntil.h"
#include "tests/engine/linux_http/TestHttpsServer.h"
#include "tests/engine/linux_http/TestPki.h"
#include "tests/support/LogCapture.h"

namespace tests {
namespace {

using platform::CertificateValidation;
using ::testing::HasSubstr;

class CurlCertificateTest : public ::testing::Test {
protected:
    // One PKI serves the whole suite, so its files are made once and not per test. Tests that add
    // files to it must choose names that no other test relies on.
    static void SetUpTestSuite() { pki = new TestPki(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test works with missing
    // certificate files.
    void SetUp() override { ASSERT_TRUE(pki->Ok()); }

    // Posts a small form and pumps the client until the request is done. The check inside is
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    static std::shared_ptr<platform::IHttpRequest> PostAndWait(engine::CurlHttpClient& client,
                                                               const std::string& url) {
        platform::HttpForm form;
        form.Add("a", "b");
        auto request = client.Post(url, form, {});
        EXPECT_TRUE(PumpUntil(client, [&] { return request->IsDone(); }));
        return request;
    }

    static TestPki* pki;
};

TestPki* CurlCertificateTest::pki = nullptr;

enum class Hook { None, Accept, Refuse, Throw };

// One handshake and its expected result. The status is 0 when the connection must be refused. The
// two error flags are compared only in rows with a hook, as the hook is what receives them.
struct TlsCase {
    const char* name;
    bool trustCa;
    const char* serverCertificate;  // file of the test PKI the server sends
    const char* host;
    Hook hook;
    long status;
    bool chainErrors;
    bool nameMismatch;
};

// The standard validation decides first and the hook can only refuse on top of it; the
// hook sees what the standard validation found, over the whole chain.
TEST_F(CurlCertificateTest, StandardValidationAndTheHookDecideTogether) {
    // The accepting hook in the rows with a wrong name or an untrusted chain shows that it cannot
    // overrule the standard validation. The refusing and throwing rows have a valid chain and
    // name, so there the hook alone causes the failure.
    const TlsCase cases[] = {
        {"trusted chain and address", true, "server.pem", "127.0.0.1", Hook::Accept, 200, false,
         false},
        {"trusted chain and host name", true, "localhost.pem", "localhost", Hook::Accept, 200,
         false, false},
        {"trusted without a hook", true, "server.pem", "127.0.0.1", Hook::None, 200, false, false},
        {"name for another host", true, "localhost.pem", "127.0.0.1", Hook::Accept, 0, false, true},
        {"untrusted leaf", false, "server.pem", "127.0.0.1", Hook::Accept, 0, true, false},
        {"untrusted chain sent whole", false, "server-chain.pem", "127.0.0.1", Hook::Accept, 0,
         true, false},
        {"untrusted without a hook", false, "server.pem", "127.0.0.1", Hook::None, 0, true, false},
        {"hook refuses a valid chain", true, "server.pem", "127.0.0.1", Hook::Refuse, 0, false,
         false},
        {"hook that throws refuses", true, "server.pem", "127.0.0.1", Hook::Throw, 0, false, false},
    };
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpsServer server(pki->File(c.serverCertificate), pki->KeyFile());
        ASSERT_TRUE(server.Started());
        // A new client for each row starts without anchors, hook or open connections, so no row
        // can profit from the trust of an earlier one.
        engine::CurlHttpClient client;
        if (c.trustCa) {
            ASSERT_TRUE(client.SetCaFile(pki->CaFile()));
        }
        std::vector<CertificateValidation> seen;
        if (c.hook != Hook::None) {
            client.SetCertificateCheck([&seen, hook = c.hook](const CertificateValidation& v) {
                // Recorded before the throw, so the throwing row also leaves its one entry for the
                // checks below.
                seen.push_back(v);
                if (hook == Hook::Throw)
                    throw std::runtime_error("hook failed");
                return hook == Hook::Accept;
            });
        }

        const auto request = PostAndWait(client, server.Url("/echo", c.host));
        EXPECT_EQ(request->Status(), c.status) << request->Error();
        // Exactly one of the two is present: a status for an answer, or an error text for a
        // refused connection.
        EXPECT_EQ(request->Error().empty(), c.status != 0) << request->Error();
        // A refused handshake must end before the form is sent, so the server may not have
        // received any body.
        EXPECT_EQ(server.Bodies().size(), c.status != 0 ? 1u : 0u);
        if (c.hook == Hook::None)
            continue;
        // The hook runs once per connection with a summary, not once for each certificate of the
        // chain.
        ASSERT_EQ(seen.size(), 1u);
        const CertificateValidation& v = seen[0];
        EXPECT_EQ(v.host, c.host);
        EXPECT_EQ(v.chainErrors, c.chainErrors) << v.errorText;
        EXPECT_EQ(v.nameMismatch, c.nameMismatch) << v.errorText;
        EXPECT_FALSE(v.notAvailable);
        // For the refusing and throwing hooks this text is empty too, since it describes the
        // standard validation and not the hook's verdict.
        EXPECT_EQ(v.errorText.empty(), !v.HasErrors()) << v.errorText;
        EXPECT_THAT(v.subject, HasSubstr(std::string("CN=") +
                                         (std::string(c.serverCertificate) == "localhost.pem"
                                              ? "localhost"
                                              : TestPki::kServerName)));
        // The length is fixed only for chains without errors, where it is 2 although server.pem
        // and localhost.pem are different certificates. With chain errors no particular length is
        // promised.
        if (!c.chainErrors) {
            EXPECT_EQ(v.chainLength, 2);
        }
    }
}

TEST_F(CurlCertificateTest, ABadCaFileIsReportedAndChangesNothing) {
    // Returns the path it wrote, so that the file can be created right inside the list below.
    const auto write = [](const std::string& path, const char* text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    };
    // The list covers a file that does not exist, text without any PEM block, and a block with
    // proper markers around content that is no certificate.
    const std::string files[] = {
        pki->File("missing.pem"),
        write(pki->File("text.pem"), "not a certificate\n"),
        write(pki->File("broken.pem"),
              "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
        pki->File(""),
    };

    TestHttpsServer server(pki->ServerCert(), pki->KeyFile());
    ASSERT_TRUE(server.Started());
    engine::CurlHttpClient client;
    // A good anchor is loaded first. The final request can succeed only if the failed loads left
    // it in place.
    ASSERT_TRUE(client.SetCaFile(pki->CaFile()));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // A new capture for each file keeps a message about an earlier one from satisfying the
        // check.
        LogCapture log;
        EXPECT_FALSE(client.SetCaFile(file));
        EXPECT_TRUE(log.Contains(platform::LogChannel::Error, file));
    }
    EXPECT_EQ(PostAndWait(client, server.Url("/echo"))->Status(), 200);
}

// The hook and the anchors may change after requests were posted; connections opened from
// then on are checked with the new ones.
TEST_F(CurlCertificateTest, ChangesApplyToConnectionsOpenedLater) {
    TestHttpsServer server(pki->ServerCert(), pki->KeyFile());
    ASSERT_TRUE(server.Started());
    engine::CurlHttpClient client;
    const auto refuse = [](const CertificateValidation&) { return false; };
    const auto accept = [](const CertificateValidation&) { return true; };

    // A refused connection is closed, so each step below opens a new one.
    struct Step {
        const char* name;
        const char* host;
        long status;
    };
    // Each step posts through the same client, so the steps depend on their order and on the
    // changes made between them.
    const auto expect = [&](const Step& step) {
        SCOPED_TRACE(step.name);
        const auto request = PostAndWait(client, server.Url("/echo", step.host));
        EXPECT_EQ(request->Status(), step.status) << request->Error();
    };
    expect({"before the anchor", "127.0.0.1", 0});
    ASSERT_TRUE(client.SetCaFile(pki->CaFile()));
    expect({"after the anchor", "127.0.0.1", 200});
    client.SetCertificateCheck(refuse);
    expect({"after a refusing hook", "localhost", 0});
    client.SetCertificateCheck(accept);
    expect({"after an accepting hook", "localhost", 200});
}

}  // namespace
}  // namespace tests
