// The road of a report: three signatures, each over the last message, the envelope for
// the gateway, and the outer signature over the envelope; opened in reverse, the content
// comes back byte for byte.
#include "CmsFixture.h"

namespace cms {

namespace {

Bytes pattern(size_t size) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>((29 * i + 7) % 256);
    }
    return out;
}

} // namespace

class CmsNesting : public CmsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CmsNesting, ThreeSignaturesAnEnvelopeAndAnOuterSignatureOpenInReverse) {
    const Bytes input = pattern(GetParam());
    Owner& director = owner("director");
    Owner& accountant = owner("accountant");
    Owner& seal = owner("enterprise-seal");
    Owner& gateway = owner("gateway-norva");

    Bytes message = input;
    for (Owner* signer : {&director, &accountant, &seal}) {
        message = sign(message, *signer);
    }
    const Bytes outer = sign(envelope(message, seal, {&gateway}), seal);

    Bytes enveloped;
    ASSERT_EQ(verify(outer, seal, &enveloped), PKI_CMS_VALID);
    Bytes opened;
    ASSERT_EQ(decrypt(enveloped, gateway, seal, opened), 1);
    ASSERT_EQ(opened, message);
    for (Owner* signer : {&seal, &accountant, &director}) {
        Bytes inner;
        ASSERT_EQ(verify(opened, *signer, &inner), PKI_CMS_VALID);
        opened = std::move(inner);
    }
    EXPECT_EQ(opened, input);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CmsNesting, ::testing::Values(size_t{1}, size_t{1} << 20));

} // namespace cms
