// The network module and time stamps against testca serve and the credential-asking proxy:
// the proxy credential rules (a refused password gives 8, is forgotten and asked for again;
// a cancelled prompt sends nothing), offline mode sending nothing at all, the codes of the
// binding's refusals and failures, the process-state window's texts, and the time-stamp
// tokens the module takes or refuses (no token, another hash or request, a signer that is
// no time-stamp server, an unknown signer).
#include "CaNetworkFixture.h"

#include "protection/include/VdEngineTsp.h"

#include "platform/SafeFile.h"

namespace canetwork {
namespace {

class NetworkTest : public CaNetworkTest {
protected:
    // An OCSP request for the director, sent as a request of that kind: the code.
    int32_t ask(int32_t kind = VD_REQUEST_OCSP) {
        const Bytes request = testca::ocspRequest(env, entity("director"));
        Blob response{};
        const int32_t r = network.send(view(request), kind, response);
        EXPECT_EQ(r == 0, response.Data != nullptr);
        network.freeBlob(response);
        return r;
    }
    Bytes digest() { return testca::hashOf(env, Bytes{'r', 'e', 'p', 'o', 'r', 't'}); }
    int32_t stamp(Blob& token, SystemTime* time = nullptr) {
        const Bytes hash = digest();
        Held signer(certificate("director"));
        return stamps.getToken(hash.data(), static_cast<int32_t>(hash.size()),
                               env.signer(*entity("director").signatureKey), signer.object, token,
                               time);
    }
};

TEST_F(NetworkTest, ARefusedProxyPasswordGives8AndIsAskedForAgain) {
    ASSERT_TRUE(serve().ready() && proxy().ready());
    Parameters p;
    p.ocsp = true;
    p.proxy = true;
    configure(p);
    ASSERT_EQ(network.open(false), 0);
    prompts.answers = {{"user", "wrong"}, {"user", "pass"}};
    EXPECT_EQ(ask(), 8);
    EXPECT_EQ(prompts.asked, 1);
    EXPECT_FALSE(network.proxyCredentialsKnown);
    EXPECT_TRUE(network.proxyPassword.empty()) << "a refused password is not kept";
    EXPECT_EQ(ask(), 0) << "asked again, and let through";
    EXPECT_EQ(prompts.asked, 2);
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(prompts.asked, 2) << "known credentials are used again";

    // A cancelled prompt: 8, and the proxy sees nothing.
    network.forgetProxyCredentials();
    const int before = served();
    EXPECT_EQ(ask(), 8);
    EXPECT_EQ(served(), before);

    // A saved password that the proxy refuses: 8 every time, never a prompt.
    p.savePassword = true;
    p.proxyPassword = "wrong";
    configure(p);
    prompts.asked = 0;
    EXPECT_EQ(ask(), 8);
    EXPECT_EQ(ask(), 8);
    EXPECT_EQ(prompts.asked, 0);
    p.proxyPassword = "pass";
    configure(p);
    EXPECT_EQ(ask(), 0);
}

TEST_F(NetworkTest, OfflineModeSendsNothingAndTheCodesOfTheBinding) {
    ASSERT_TRUE(serve().ready());
    Parameters p;
    p.ocsp = true;
    EXPECT_EQ(ask(), 0xFFFF) << "the network was not started";
    configure(p);
    ASSERT_EQ(network.open(true), 0);
    EXPECT_EQ(ask(3), 2) << "no request kind";
    const int before = served();
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(served(), before + 1);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{
                                 "Визначення статусу сертифіката через OCSP-сервер... #4"});
    Blob crl{};
    ASSERT_EQ(network.download("http://127.0.0.1:" + std::to_string(serve().port()) +
                                   "/crl/root-ca-full.crl",
                               crl),
              0);
    const auto file = platform::readFile(pki::folder() + "/root-ca-full.crl");
    ASSERT_TRUE(file);
    EXPECT_EQ(Bytes(crl.Data, crl.Data + crl.Length), Bytes(file->begin(), file->end()));
    network.freeBlob(crl);
    EXPECT_EQ(crl.Data, nullptr);
    EXPECT_EQ(network.download("http://127.0.0.1:" + std::to_string(serve().port()) + "/crl/none.crl",
                               crl),
              10);
    EXPECT_EQ(network.download("file:///etc/hostname", crl), 10);
    EXPECT_EQ(prompts.shown.back(), "Завантаження даних з web-сервера... #9");

    p.offline = true;
    configure(p);
    const int offline = served();
    EXPECT_EQ(ask(), 13);
    EXPECT_EQ(network.download("http://127.0.0.1:" + std::to_string(serve().port()) +
                                   "/crl/root-ca-full.crl",
                               crl),
              13);
    bool wanted = true;
    EXPECT_EQ(stamps.wanted(wanted), 0);
    EXPECT_FALSE(wanted) << "no time stamps offline";
    Blob token{};
    EXPECT_EQ(stamp(token), 65);
    EXPECT_EQ(served(), offline) << "the servers saw no request";

    veldan::NetworkModule missing;
    missing.folder = "/nonexistent";
    EXPECT_EQ(missing.open(false), 3);
}

TEST_F(NetworkTest, TimeStampTokensAreTakenOnlyForOurRequestFromATimeStampServer) {
    ASSERT_TRUE(serve().ready());
    copyIn({"tsp.cer", "ocsp.cer", "intermediate-ca-delta.crl"});
    Parameters p;
    configure(p);
    ASSERT_EQ(network.open(false), 0);
    bool wanted = false;
    ASSERT_EQ(stamps.wanted(wanted), 0);
    EXPECT_TRUE(wanted);

    Blob token{};
    SystemTime time{};
    ASSERT_EQ(stamp(token, &time), 0);
    ASSERT_NE(token.Data, nullptr);
    EXPECT_EQ(veldan::engine::CompareTimes(nullptr, &time, &now), 0);
    Held data;
    ASSERT_EQ(PkiOps_DecodeSignedData(e)(e, f, &token, &data.object), 1);
    Held tsp(certificate("tsp"));
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, tsp.object, data.object), 1);
    e->Ops->FreeBlob(e, &token);

    struct Case {
        const char* path;
        int32_t code;
        bool token;
    } cases[] = {
        {"/tsp/no-token", 0, false},       // signing goes on without a token
        {"/tsp/other-imprint", 66, false}, // a token for another hash
        {"/tsp/other-nonce", 66, false},   // a token for another request
        {"/tsp/signer/ocsp", 68, false},   // signed by an OCSP server's certificate
        {"/tsp/signer/dvcs", 67, false},   // by a certificate the storage does not know
        {"/nothing", 65, false},           // the server answers no response
    };
    for (const Case& c : cases) {
        p.tspPath = c.path;
        configure(p);
        EXPECT_EQ(stamp(token), c.code) << c.path;
        EXPECT_EQ(token.Data != nullptr, c.token) << c.path;
        e->Ops->FreeBlob(e, &token);
    }
}

} // namespace
} // namespace canetwork
