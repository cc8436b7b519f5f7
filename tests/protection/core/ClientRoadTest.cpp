// A report's road through the C interface, as the client and a gateway take it: the
// director's key from the folder medium signs three times, each over the last result; the
// tax gateway's certificate is found by its code; the result is enveloped for it and the
// envelope signed. The gateway then reads its own key, verifies, decrypts with the
// director's certificate and verifies three times, and has the report byte for byte.
#include "tests/protection/core/ExportsSession.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ClientRoadTest : public ::testing::TestWithParam<size_t> {
protected:
    ExportsSession session{{"director", "gateway-norva"}};

    Bytes protect(const Bytes& data, int32_t flags, const Bytes& cert = {}) {
        uint8_t* out = nullptr;
        int32_t length = 0, code = -1;
        char text[VD_ERROR_TEXT_MIN] = "";
        const int32_t r = session.fn<VdProtectDataFn>("VdProtectData")(
            data.data(), static_cast<int32_t>(data.size()), &out, &length, flags, nullptr,
            cert.empty() ? nullptr : cert.data(), static_cast<int32_t>(cert.size()), nullptr,
            nullptr, nullptr, &code, text);
        EXPECT_EQ(r, 1) << "flags " << flags << ": " << code << " " << platform::cp1251ToUtf8(text);
        Bytes result(out, out + (out ? length : 0));
        session.fn<VdFreeDataFn>("VdFreeData")(out, length);
        return result;
    }
};

TEST_P(ClientRoadTest, TheReportArrivesWhole) {
    Bytes report(GetParam());
    for (size_t i = 0; i < report.size(); ++i) {
        report[i] = static_cast<uint8_t>((i * 131 + i / 977) & 0xff);
    }
    session.storageWith({"root-ca", "intermediate-ca", "director", "gateway-norva"});
    session.start(1);

    // The client.
    int32_t code = -1;
    ASSERT_EQ(session.readKey("director", &code), 1) << code;
    Bytes message = report;
    for (int signature = 0; signature < 3; ++signature) {
        message = protect(message, 0x03);
        ASSERT_FALSE(message.empty());
    }
    uint8_t* gateway = nullptr;
    int32_t gatewayLength = 0;
    ASSERT_EQ(session.fn<VdFindGatewayCertFn>("VdFindGatewayCert")("20000001", 0, &gateway,
                                                                  &gatewayLength, &code, nullptr),
              1)
        << code;
    const Bytes gatewayCert(gateway, gateway + gatewayLength);
    session.fn<VdFreeDataFn>("VdFreeData")(gateway, gatewayLength);
    const Bytes sent = protect(protect(message, 0x09, gatewayCert), 0x03);
    ASSERT_FALSE(sent.empty());
    session.resetKey();

    // The gateway.
    ASSERT_EQ(session.readKey("gateway-norva", &code), 1) << code;
    Bytes opened = protect(protect(sent, 0x02), 0x08, pkiBytes("director.cer"));
    for (int signature = 0; signature < 3; ++signature) {
        opened = protect(opened, 0x02);
    }
    EXPECT_TRUE(opened == report) << "sizes " << opened.size() << " and " << report.size();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClientRoadTest,
                         ::testing::Values(size_t(1), size_t(1) << 20, size_t(20) << 20),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

} // namespace
