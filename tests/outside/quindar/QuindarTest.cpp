// Quindar.so against a loopback HTTP server and a proxy that asks for credentials
// (tests/servers/http_test.py): the media types of the two request kinds, downloads, the
// size cap, http and https only (redirects too), the time-out setting, a refused proxy
// password emptying the user buffer, and QndFreeBlob freeing only its own buffers.
#include "outside/quindar/Quindar.h"

#include "platform/RegistryStore.h"
#include "tests/platform/TestConfigDir.h"
#include "tests/servers/ServerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A test server started as a child; its first line is "ready PORT".
class TServer {
public:
    // An empty Proxy starts a plain HTTP server. A value such as "puser:ppass" adds the "--proxy"
    // option with that user and password, and the same script then acts as the proxy that demands
    // them.
    explicit TServer(const std::string& Proxy = std::string())
        : process_(Proxy.empty() ? std::vector<std::string>{"/usr/bin/python3", Script()}
                                 : std::vector<std::string>{"/usr/bin/python3", Script(), "--proxy", Proxy}) {}
    // The port is known only once the child has reported it, so the tests assert that it is above
    // 0 before they build an address from it.
    int port() const { return process_.port(); }
    std::string url(const std::string& Path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + Path;
    }

private:
    static std::string Script() { return PROJECT_SOURCE_DIR "/tests/servers/http_test.py"; }
    testservers::ServerProcess process_;
};

// Copies exactly Length bytes and relies on no terminating zero. Call it before QndFreeBlob, which
// sets Data to null for a buffer of the library.
std::string Text(const Blob& B) {
    return std::string(reinterpret_cast<const char*>(B.Data), size_t(B.Length));
}

class QuindarTest : public ::testing::Test {
protected:
    // One config folder and one server serve every test of the suite, so a setting written by one
    // test stays visible to the next until it is removed.
    static void SetUpTestSuite() {
        config_ = new TestConfigDir();
        server_ = new TServer();
        ASSERT_GT(server_->port(), 0);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete config_; // the folder goes with it
        config_ = nullptr;
    }
    static TServer* server_;
    static TestConfigDir* config_; // the work parameters' registry of the tests

    // A request to Server (as the work parameters name it) on the test server's port.
    int32_t Post(const std::string& Body, int32_t Kind, Blob& Response, const std::string& Server) {
        // The blob only borrows the bytes of Body, which must outlive the call. The cast is needed
        // because Data points to non-const bytes.
        Blob request{int32_t(Body.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(Body.data()))};
        const std::string port = std::to_string(server_->port());
        // Passed as an empty, writable buffer because the call may change the user. The 0 and the
        // two null pointers before it mean that no proxy is used.
        char user[256] = {};
        return QndTransmitRequestThroughHTTP(&request, Server.c_str(), port.c_str(), Kind, 0, nullptr, nullptr,
                                             user, nullptr, &Response);
    }
};
TServer* QuindarTest::server_ = nullptr;
TestConfigDir* QuindarTest::config_ = nullptr;

} // namespace

TEST_F(QuindarTest, RequestKindsPostWithTheirMediaTypes) {
    Blob response{};
    ASSERT_EQ(Post("query", 1, response, "http://127.0.0.1/echo"), 1);
    // The echo path answers with the media type it received, a newline and the body, so one
    // comparison checks both the header and the payload.
    EXPECT_EQ(Text(response), "application/timestamp-query\nquery");
    // The same blob takes the next answer, so the buffer has to be released first or it would
    // leak. The check below shows that freeing also clears the pointer.
    QndFreeBlob(&response);
    EXPECT_EQ(response.Data, nullptr);
    ASSERT_EQ(Post("ocsp", 2, response, "http://127.0.0.1/echo"), 1);
    EXPECT_EQ(Text(response), "application/ocsp-request\nocsp");
    QndFreeBlob(&response);
    // A bare host goes to the server's root, which answers 404 here: a failure, no blob.
    EXPECT_EQ(Post("x", 1, response, "127.0.0.1"), 0);
    EXPECT_EQ(response.Data, nullptr);
    EXPECT_EQ(Post("x", 3, response, "http://127.0.0.1/echo"), 0) << "kind 3 is no request kind";
}

TEST_F(QuindarTest, DownloadsWithinTheirLimits) {
    // The cap is inclusive: 16 * 1024 * 1024 = 16777216 bytes still arrive in full, and one byte
    // more fails the whole download with length 0 instead of returning a cut-off body.
    struct Case {
        std::string path;
        bool ok;
        size_t length;
    } cases[] = {
        {"/bytes/1000", true, 1000},
        {"/bytes/" + std::to_string(16 * 1024 * 1024), true, 16u * 1024 * 1024},
        {"/bytes/" + std::to_string(16 * 1024 * 1024 + 1), false, 0}, // over the cap
        {"/status/404", false, 0},
        {"/status/500", false, 0},
        {"/to-file", false, 0},  // a redirect to another scheme is not followed
        {"/to-bytes", true, 5},  // within http it is
    };
    for (const Case& c : cases) {
        // A fresh blob for each case, so that a length of 0 after a failure cannot be confused
        // with the result of the case before.
        Blob result{};
        char user[256] = {};
        const int32_t ok = QndDownloadFileThroughHTTP(server_->url(c.path).c_str(), 0, nullptr, nullptr, user,
                                                      nullptr, &result, 0);
        EXPECT_EQ(ok != 0, c.ok) << c.path;
        EXPECT_EQ(size_t(result.Length), c.length) << c.path;
        QndFreeBlob(&result);
    }
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x", "", "127.0.0.1/bytes/1"}) {
        Blob result{};
        EXPECT_EQ(QndDownloadFileThroughHTTP(address, 0, nullptr, nullptr, nullptr, nullptr, &result, 0), 0)
            << address;
    }
}

TEST_F(QuindarTest, TheTotalTimeOutIsASetting) {
    ASSERT_TRUE(platform::registry::writeValue(platform::registry::Root::CurrentUser,
                                               "Software\\Telvorn\\Sarvent\\Fendrel\\Network", "TotalTimeout",
                                               platform::registry::Value::dword(1)));
    Blob result{};
    const time_t start = time(nullptr);
    EXPECT_EQ(QndDownloadFileThroughHTTP(server_->url("/slow").c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                         &result, 0),
              0);
    // time() counts whole seconds and a loaded machine adds delay, so the bound is wide. It only
    // has to show that the call gave up early.
    EXPECT_LT(time(nullptr) - start, 15);
    // The registry is shared by the suite. Left in place, the short time-out would apply to the
    // tests that follow.
    platform::registry::deleteKey(platform::registry::Root::CurrentUser,
                                  "Software\\Telvorn\\Sarvent\\Fendrel\\Network");
}

TEST_F(QuindarTest, AProxyThatRefusesTheCredentialsEmptiesTheUser) {
    TServer proxy("puser:ppass");
    ASSERT_GT(proxy.port(), 0);
    const std::string port = std::to_string(proxy.port());
    // The address names the suite's own server, while the port passed as the proxy's belongs to
    // the second one, so the bytes arrive through the proxy.
    const std::string address = server_->url("/bytes/7");

    // The user goes in and out through this array. It survives a success unchanged, and a refused
    // password leaves it empty.
    char user[256] = "puser";
    Blob result{};
    ASSERT_EQ(QndDownloadFileThroughHTTP(address.c_str(), 1, "127.0.0.1", port.c_str(), user, "ppass", &result, 0), 1);
    EXPECT_EQ(result.Length, 7);
    EXPECT_STREQ(user, "puser");
    QndFreeBlob(&result);

    EXPECT_EQ(QndDownloadFileThroughHTTP(address.c_str(), 1, "127.0.0.1", port.c_str(), user, "wrong", &result, 0), 0);
    EXPECT_STREQ(user, "") << "a refused password empties the user";

    // The refused attempt has emptied the buffer, so the name is put back before the next request.
    std::strcpy(user, "puser");
    const std::string body = "req";
    Blob request{3, reinterpret_cast<uint8_t*>(const_cast<char*>(body.data()))};
    Blob response{};
    // Here the port is part of the server address and the port argument is empty; Post does it the
    // other way round, so both forms are covered.
    const std::string server = "http://127.0.0.1:" + std::to_string(server_->port()) + "/echo";
    ASSERT_EQ(QndTransmitRequestThroughHTTP(&request, server.c_str(), "", 2, 1, "127.0.0.1", port.c_str(), user,
                                            "ppass", &response),
              1);
    EXPECT_EQ(Text(response), "application/ocsp-request\nreq");
    QndFreeBlob(&response);
}

TEST_F(QuindarTest, FreeBlobTakesOnlyItsOwnBuffers) {
    // An array on the stack: releasing it as heap memory would corrupt the process, so the blob
    // has to come back with the same pointer and length.
    uint8_t mine[4] = {1, 2, 3, 4};
    Blob foreign{4, mine};
    QndFreeBlob(&foreign);
    EXPECT_EQ(foreign.Data, mine);
    EXPECT_EQ(foreign.Length, 4);
    QndFreeBlob(nullptr);
    Blob empty{};
    QndFreeBlob(&empty);
    Blob response{};
    EXPECT_EQ(QndTransmitRequestThroughTCP(nullptr, "h", "1", 1, &response), 0);
}
