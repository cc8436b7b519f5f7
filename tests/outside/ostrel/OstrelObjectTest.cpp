// The factory interface itself: object creation and references, names as wide text and
// their ten components, DSTU 4145 key parameters and public keys.
#include "CertificateFixture.h"
#include "OstrelLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using fixture::Bytes;
using fixture::Held;
using fixture::tlv;

namespace {

// Drives the factory and its objects through their ops tables, as a client of the loaded library
// would. The helpers create makes an object, and decode and encode move DER in and out of it,
// while Held gives a reference back even when an ASSERT leaves the test early. The name tests let
// Components supply the output buffers that SplitName fills, and feed BuildName's result back into
// SplitName. The key tests compare encoded bytes with DER assembled by hand or found inside a
// certificate.
OstrelInterface* f() { return fixture::ostrel(); }

OstObject* create(int32_t classId, int32_t iid, int32_t* result = nullptr) {
    OstObject* object = nullptr;
    int32_t r = f()->ops->CreateObject(f(), classId, iid, &object);
    if (result) {
        *result = r;
    }
    return object;
}

// The bytes are copied out before FreeBlob takes the library's buffer back. The check is an EXPECT
// because a fatal assertion cannot be used in a function that returns a value.
Bytes encode(OstObject* object) {
    Blob blob{};
    EXPECT_EQ(object->ops->Encode(object, &blob), 0);
    Bytes out(blob.Data, blob.Data + blob.Length);
    f()->ops->FreeBlob(f(), &blob);
    return out;
}

int32_t decode(OstObject* object, const Bytes& der) {
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    return object->ops->Decode(object, &blob);
}

constexpr int32_t kLimits[OST_NAME_COMPONENTS] = OST_NAME_COMPONENT_LIMITS;

// Output buffers for SplitName, one per name component. The pointers lead into text, so they hold
// only while this object lives and its strings are not reassigned.
struct Components {
    std::array<std::u16string, OST_NAME_COMPONENTS> text;
    std::array<char16_t*, OST_NAME_COMPONENTS> pointers() {
        std::array<char16_t*, OST_NAME_COMPONENTS> out{};
        for (int i = 0; i < OST_NAME_COMPONENTS; ++i) {
            // One character more than the limit leaves room for the terminator. The '#' filling
            // makes a component that was never written differ from one written as empty.
            text[i].assign(static_cast<size_t>(kLimits[i]) + 1, u'#');
            out[i] = text[i].data();
        }
        return out;
    }
    // Going through c_str() cuts the string at the first terminator, dropping the '#' filling
    // behind it.
    std::u16string at(int i) const { return std::u16string(text[i].c_str()); }
};

} // namespace

TEST(OstrelObjects, CreationAndReferences) {
    int32_t result = 0;
    EXPECT_EQ(create(OST_CLASS_DVCS_REQUEST, 4150, &result), nullptr); // not built yet
    EXPECT_EQ(result, OST_E_NOT_BUILT);
    EXPECT_EQ(create(9999, 1, &result), nullptr);
    EXPECT_EQ(result, OST_E_ARGUMENT);
    // Both ids are known, but the certificate class does not offer the CRL interface, so the pair
    // is refused.
    EXPECT_EQ(create(OST_CLASS_CERTIFICATE, OST_IID_CRL, &result), nullptr);

    Held cert(create(OST_CLASS_CERTIFICATE, OST_IID_CERTIFICATE));
    ASSERT_NE(cert.get(), nullptr);
    Blob blob{};
    // A new object holds no value until something is decoded into it, and Encode reports that
    // instead of giving empty output.
    EXPECT_EQ(cert.get()->ops->Encode(cert.get(), &blob), OST_E_EMPTY);
    OstObject* other = nullptr;
    EXPECT_EQ(cert.get()->ops->QueryInterface(cert.get(), OST_IID_CRL, &other), OST_E_NO_INTERFACE);
    EXPECT_EQ(other, nullptr);
    ASSERT_EQ(cert.get()->ops->QueryInterface(cert.get(), OST_IID_OBJECT, &other), 0);
    EXPECT_EQ(other, cert.get());
    other->ops->Release(other); // the extra reference; Held releases the first
}

TEST(OstrelObjects, TextConversionsAreCutToTheirCapacity) {
    // Four places hold three letters and the terminator, so the six-letter word comes back as its
    // first three.
    char16_t wide[4] = {};
    ASSERT_EQ(f()->ops->TextToWide(f(), "\xCF\xF0\xE8\xE2\xB3\xF2", wide, 4), 0); // "Привіт"
    EXPECT_EQ(std::u16string(wide), u"При");
    char text[8] = {};
    ASSERT_EQ(f()->ops->WideToText(f(), u"Привіт", text, 8), 0);
    EXPECT_STREQ(text, "\xCF\xF0\xE8\xE2\xB3\xF2");
    // With no capacity there is no room even for the terminator, so this is an error and not a
    // cut.
    EXPECT_EQ(f()->ops->WideToText(f(), u"x", text, 0), OST_E_ARGUMENT);
}

// The number in a case is the component's index: 0 is serialNumber, 1 is C, 6 is CN, 7 is SN and 9
// is title. Absent components read as empty, escaped separators stay in the value, "+" separates
// attributes as a comma does, and 100 letters of CN are cut to 64.
TEST(OstrelNames, SplitAndBuildTable) {
    struct Case {
        std::u16string name;
        int component;
        std::u16string value;
    } cases[] = {
        {u"C=UA, O=Test Enterprise, CN=recipient m257", 6, u"recipient m257"},
        {u"C=UA, O=Test Enterprise, CN=recipient m257", 1, u"UA"},
        {u"C=UA, O=Test Enterprise, CN=recipient m257", 9, u""},
        {u"CN=a\\, b\\+c\\=d", 6, u"a, b+c=d"},
        {u"CN=x + SN=y", 7, u"y"},
        {u"serialNumber=42, CN=z", 0, u"42"},
        {u"ST=Київська, L=Київ, OU=Відділ, title=Директор, GN=Іван", 9, u"Директор"},
        {u"CN=" + std::u16string(100, u'Я'), 6, std::u16string(64, u'Я')},
        {u"1.2.3.4=abc, CN=q", 6, u"q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.component));
        Components parts;
        auto pointers = parts.pointers();
        ASSERT_EQ(f()->ops->SplitName(f(), c.name.c_str(), pointers.data()), 0);
        EXPECT_EQ(parts.at(c.component), c.value);
    }
    Components parts;
    auto pointers = parts.pointers();
    // A missing "=", a missing attribute name, a dangling escape and an unknown word are errors,
    // whereas an unknown dotted identifier, as in the last case above, is passed over.
    for (const char16_t* bad : {u"CN", u"=x", u"CN=a\\", u"nosuchattribute=1"}) {
        EXPECT_EQ(f()->ops->SplitName(f(), bad, pointers.data()), OST_E_DECODE);
    }
}

TEST(OstrelNames, BuildCutsComponentsAndRoundTrips) {
    std::u16string longOrg(80, u'О');
    // The organisation has 80 letters and must come back as 64. An empty string and a nullptr both
    // stand for an absent component, and the comma and quotes in the sixth index must survive the
    // round trip.
    const char16_t* in[OST_NAME_COMPONENTS] = {u"7", u"UA", u"Область", u"Місто", longOrg.c_str(),
                                               u"", u"Ім'я, \"лапки\"", nullptr, u"Іван",
                                               u"Бухгалтер"};
    char16_t name[OST_NAME_MAX + 1];
    ASSERT_EQ(f()->ops->BuildName(f(), in, name, OST_NAME_MAX + 1), 0);
    Components parts;
    auto pointers = parts.pointers();
    ASSERT_EQ(f()->ops->SplitName(f(), name, pointers.data()), 0);
    EXPECT_EQ(parts.at(0), u"7");
    EXPECT_EQ(parts.at(2), u"Область");
    EXPECT_EQ(parts.at(4), std::u16string(64, u'О'));
    EXPECT_EQ(parts.at(5), u"");
    EXPECT_EQ(parts.at(6), u"Ім'я, \"лапки\"");
    EXPECT_EQ(parts.at(7), u"");
    EXPECT_EQ(parts.at(9), u"Бухгалтер");
    // "UA" has the same length and is accepted above, so it is the Cyrillic letters that are
    // refused. The entries not listed are nullptr.
    const char16_t* badCountry[OST_NAME_COMPONENTS] = {nullptr, u"Ук"};
    EXPECT_NE(f()->ops->BuildName(f(), badCountry, name, OST_NAME_MAX + 1), 0);
}

TEST(OstrelKeys, ExplicitAndNamedParameters) {
    // A 257-bit field element takes 33 bytes, the top one holding a single bit.
    Bytes b(33, 0);
    b[0] = 0x01;
    Bytes bp(33, 0x02);
    Bytes dke(64, 0xA9);
    Bytes field = tlv(0x30, [] {
        // 0x0101 is 257 and 0x0C is 12, the m and k1 expected from Curve below.
        Bytes c = tlv(0x02, {0x01, 0x01});
        Bytes k = tlv(0x02, {0x0C});
        c.insert(c.end(), k.begin(), k.end());
        return c;
    }());
    Bytes binary = field;
    // In order: a, b, the curve order and the base point. The order's leading zero byte keeps the
    // DER INTEGER positive, since 0x80 has its high bit set.
    for (const Bytes& part : {tlv(0x02, {0x00}), tlv(0x04, b), tlv(0x02, {0x00, 0x80, 0x01}), tlv(0x04, bp)}) {
        binary.insert(binary.end(), part.begin(), part.end());
    }
    Bytes params = tlv(0x30, binary);
    Bytes dkeDer = tlv(0x04, dke);
    Bytes whole = params;
    whole.insert(whole.end(), dkeDer.begin(), dkeDer.end());
    Bytes der = tlv(0x30, whole);

    Held object(create(OST_CLASS_KEY_PARAMETERS, OST_IID_KEY_PARAMETERS));
    ASSERT_EQ(decode(object.get(), der), 0);
    EXPECT_EQ(encode(object.get()), der);
    OstCurve curve{};
    auto* ops = reinterpret_cast<const OstKeyParametersOps*>(object.get()->ops);
    ASSERT_EQ(ops->Curve(object.get(), &curve), 0);
    // Explicit parameters carry no curve number, which reads as -1.
    EXPECT_EQ(curve.namedCurve, -1);
    EXPECT_EQ(std::make_tuple(curve.m, curve.k1, curve.k2, curve.a), std::make_tuple(257, 12, 0, 0));
    EXPECT_EQ(curve.b[0], 0x01);
    EXPECT_EQ(curve.order[0], 0x01); // 0x8001 little-endian
    EXPECT_EQ(curve.order[1], 0x80);
    EXPECT_EQ(curve.hasDke, 1);
    EXPECT_EQ(curve.dke[63], 0xA9);

    // The third entry's octet string announces 64 bytes but has 63 left; the last is an empty
    // sequence. They are decoded into the object that already holds a value, so the check after
    // the loop can show it unchanged.
    Bytes badParams[] = {
        tlv(0x30, fixture::oidDer("1.2.804.2.1.1.1.1.3.1.1.2.10")), // no such named curve
        tlv(0x30, fixture::oidDer("1.2.3")),
        tlv(0x30, [&] { Bytes x = tlv(0x30, fixture::oidDer("1.2.804.2.1.1.1.1.3.1.1.2.6")); x.insert(x.end(), dkeDer.begin(), dkeDer.end() - 1); return x; }()),
        {0x30, 0x00},
    };
    for (const Bytes& bad : badParams) {
        EXPECT_NE(decode(object.get(), bad), 0);
    }
    EXPECT_EQ(encode(object.get()), der) << "a failed decode keeps the old value";

    // SetCurve replaces the explicit curve entirely: the number 6 becomes the last arc of the
    // identifier, and with hasDke zero no DKE follows.
    OstCurve named{};
    named.namedCurve = 6;
    ASSERT_EQ(ops->SetCurve(object.get(), &named), 0);
    EXPECT_EQ(encode(object.get()), tlv(0x30, fixture::oidDer("1.2.804.2.1.1.1.1.3.1.1.2.6")));
}

TEST(OstrelKeys, PublicKeyObjectEncodesSubjectPublicKeyInfo) {
    Held params(create(OST_CLASS_KEY_PARAMETERS, OST_IID_KEY_PARAMETERS));
    OstCurve named{};
    named.namedCurve = 6;
    named.littleEndian = 1;
    reinterpret_cast<const OstKeyParametersOps*>(params.get()->ops)->SetCurve(params.get(), &named);
    Bytes key(33, 0x5A);
    OstObject* made = nullptr;
    ASSERT_EQ(f()->ops->PublicKey(f(), key.data(), 33, params.get(), &made), 0);
    Held publicKey(made);
    Bytes der = encode(publicKey.get());
    // The same SubjectPublicKeyInfo as a certificate made with that key carries.
    Bytes cert = fixture::makeCertificate({});
    EXPECT_NE(std::search(cert.begin(), cert.end(), der.begin(), der.end()), cert.end());

    Held decoded(create(OST_CLASS_PUBLIC_KEY, OST_IID_PUBLIC_KEY));
    ASSERT_EQ(decode(decoded.get(), der), 0);
    uint8_t out[OST_KEY_SIZE];
    // length is the buffer's capacity on the way in and the key's size on the way out. Ten bytes
    // cannot hold the 33-byte key, and it is set again before the second call.
    int32_t length = 10;
    auto* ops = reinterpret_cast<const OstPublicKeyOps*>(decoded.get()->ops);
    EXPECT_EQ(ops->Key(decoded.get(), out, &length, nullptr), OST_E_ARGUMENT); // too small
    length = OST_KEY_SIZE;
    ASSERT_EQ(ops->Key(decoded.get(), out, &length, nullptr), 0);
    EXPECT_EQ(Bytes(out, out + length), key);
    OstObject* none = nullptr;
    EXPECT_EQ(f()->ops->PublicKey(f(), key.data(), 33, nullptr, &none), OST_E_ARGUMENT);
}
