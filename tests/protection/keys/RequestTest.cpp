// Certificate requests: what is built comes back through the readers; codes over ten
// characters are refused; the owner-type table both ways; a hostile request with 40 URLs
// gives the first 32 and writes nothing past the sized list; changed bytes break the
// signature; key references.
#include "KeysFixture.h"

#include "outside/ostrel/OstrelKeys.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace keys {
namespace {

// Kept as a string object so that a suffix can be appended with +; the owner-type test adds
// ".1.1.9.8" to get an OID outside the table.
const std::string kArc = OST_VENDOR_ARC;

// The request with URL 31 made 300 characters long and 8 more distribution points, its
// extensions re-encoded by OpenSSL (the signature is left as it was).
Bytes withMoreUrls(const Bytes& der) {
    // d2i_X509_REQ moves the pointer it is given past the bytes it read, so it gets a local one.
    const unsigned char* p = der.data();
    X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
    if (!req) {
        return {};
    }
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(req);
    // The position is kept so that the new extension goes back where the old one stood and the
    // order of the others does not change.
    int index = X509v3_get_ext_by_NID(extensions, NID_crl_distribution_points, -1);
    // This decodes into a structure of its own: edits to points reach the request only through the
    // re-encoding below, and points has to be freed here.
    auto* points = static_cast<CRL_DIST_POINTS*>(
        X509V3_get_d2i(extensions, NID_crl_distribution_points, nullptr, nullptr));
    // ASN1_STRING_set copies the characters, so a temporary string may be passed in.
    // GENERAL_NAME_set0_value takes over value, so freeing the name later frees both.
    auto uri = [](const std::string& text) {
        GENERAL_NAME* name = GENERAL_NAME_new();
        ASN1_IA5STRING* value = ASN1_IA5STRING_new();
        ASN1_STRING_set(value, text.data(), static_cast<int>(text.size()));
        GENERAL_NAME_set0_value(name, GEN_URI, value);
        return name;
    };
    // Precondition: the request carries at least 32 distribution points with full names, since
    // point 31 is edited in place.
    DIST_POINT* last = sk_DIST_POINT_value(points, 31);
    GENERAL_NAME_free(sk_GENERAL_NAME_pop(last->distpoint->name.fullname));
    sk_GENERAL_NAME_push(last->distpoint->name.fullname,
                         uri("http://long.example/" + std::string(280, 'a')));
    // Points 32 to 39 bring the total to 40. Type 0 selects the full name in the union, so the
    // type and the fullname member have to be set together.
    for (int i = 32; i < 40; ++i) {
        DIST_POINT* point = DIST_POINT_new();
        point->distpoint = DIST_POINT_NAME_new();
        point->distpoint->type = 0;
        point->distpoint->name.fullname = sk_GENERAL_NAME_new_null();
        sk_GENERAL_NAME_push(point->distpoint->name.fullname,
                             uri("http://h" + std::to_string(i) + ".example/x.crl"));
        sk_DIST_POINT_push(points, point);
    }
    X509_EXTENSION* replaced = X509V3_EXT_i2d(NID_crl_distribution_points, 0, points);
    // The delete returns the old extension, which is freed here. The insert takes over the new
    // one, so the release of the whole stack at the end covers it.
    X509_EXTENSION_free(sk_X509_EXTENSION_delete(extensions, index));
    sk_X509_EXTENSION_insert(extensions, replaced, index);
    // The old extension attribute goes first, so that the request ends with one attribute holding
    // the changed list. Adding encodes the extensions into the request, so the stack itself still
    // belongs to this function.
    X509_ATTRIBUTE_free(X509_REQ_delete_attr(req, X509_REQ_get_attr_by_NID(req, NID_ext_req, -1)));
    X509_REQ_add_extensions(req, extensions);
    unsigned char* out = nullptr;
    int length = i2d_X509_REQ(req, &out);

    // A failed encoding gives a length of zero or less and leaves out null. The range is then
    // empty and the caller sees an empty result.
    Bytes result(out, out + (length > 0 ? length : 0));
    OPENSSL_free(out);
    CRL_DIST_POINTS_free(points);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    X509_REQ_free(req);
    return result;
}

// Builds one request with distinct values in its fields, decodes it and compares each reader's
// output with what went in. The owner has an agreement pair, so that the second public key can be
// checked too.
TEST_F(KeysTest, RequestFieldsComeBackThroughTheReaders) {
    Owner owner;
    makeOwner("fields", true, "pw", owner);
    // The CA is self-signed with the owner's own signature key, so its certificate has the same
    // key id as the request. The key id prefix check at the end depends on this.
    Held ca(decodeCertificate(issue(request(owner, "CN=Some CA, C=UA", 1, 0), nullptr,
                                    owner.signature, options(true))));
    ASSERT_NE(ca.object, nullptr);
    Blob keyRequest = view(owner.keyRequest);
    // The two values differ in length as well as content, so a swap of the two on the way in or
    // out would show.
    const uint8_t value1[3] = {1, 2, 3};
    const uint8_t value2[1] = {0xFF};
    // A URL list is a run of zero-terminated strings closed by an empty one. Here that is 22
    // characters and a zero, twice, and the literal's own final zero: 47 bytes.
    const char urls[] = "http://a.example/1.crl\0http://b.example/2.crl\0";
    Blob out{};
    ASSERT_EQ(PkiOps_CreateCertificateRequest(e)(
                  e, f, ca.object, env.signer(owner.signature), "CN=Owner, O=Firm, C=UA",
                  &keyRequest, 1, 1, 1, 0, "1.3.6.1.5.5.7.3.8", "1.3.6.1.5.5.7.3.9", "12345678",
                  "1234567890", "NBU1", "SPFM-22", value1, 3, value2, 1, 2, 4, urls, &out),
              1);
    Held request(decodeRequest(take(out)));
    ASSERT_NE(request.object, nullptr);
    EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, request.object), 1);

    char subject[VD_ENGINE_NAME_SIZE], eku1[VD_ENGINE_TEXT_SIZE], eku2[VD_ENGINE_TEXT_SIZE];
    char codes[4][VD_ENGINE_CODE_SIZE], list[VD_ENGINE_URL_LIST_SIZE], caName[VD_ENGINE_NAME_SIZE];
    // The flags start at -1, which no expectation below allows, so an output the reader left
    // unwritten cannot pass for a clear usage.
    int32_t usage[4] = {-1, -1, -1, -1};
    uint8_t ids[2][32], v1[VD_ENGINE_VALUE_SIZE], v2[VD_ENGINE_VALUE_SIZE], serial[20];
    int32_t v1Length = -1, v1Present = -1, v2Length = -1, v2Present = -1;
    ASSERT_EQ(PkiOps_GetRequestInfo(e)(e, f, request.object, subject, &usage[0], &usage[1],
                                       &usage[2], &usage[3], eku1, eku2, codes[0], codes[1],
                                       codes[2], codes[3], ids[0], ids[1], v1, &v1Length,
                                       &v1Present, v2, &v2Length, &v2Present, list, caName, serial),
              1);
    EXPECT_STREQ(subject, "CN=Owner, O=Firm, C=UA");
    EXPECT_EQ(usage[0], 1);
    EXPECT_EQ(usage[1], 1);
    EXPECT_EQ(usage[2], 1);
    EXPECT_EQ(usage[3], 0);
    EXPECT_STREQ(eku1, "1.3.6.1.5.5.7.3.8");
    EXPECT_STREQ(eku2, "1.3.6.1.5.5.7.3.9");
    EXPECT_STREQ(codes[0], "12345678");
    EXPECT_STREQ(codes[1], "1234567890");
    EXPECT_STREQ(codes[2], "NBU1");
    EXPECT_STREQ(codes[3], "SPFM-22");
    // The expected key id is computed from the 33 bytes of the public key, apart from the request,
    // and serves for the request, the key reference and the CA prefix below.
    uint8_t expected[32];
    ASSERT_TRUE(veldan::engine::keyIdOf(env.provider(), owner.signature.publicKey, 33, expected));
    EXPECT_EQ(std::memcmp(ids[0], expected, 32), 0);
    EXPECT_EQ(v1Present, 1);
    ASSERT_EQ(v1Length, 3);
    EXPECT_EQ(std::memcmp(v1, value1, 3), 0);
    EXPECT_EQ(v2Present, 1);
    EXPECT_EQ(v2Length, 1);
    // The comparison covers all 47 bytes, with the inner zeros and the closing empty string; a
    // string comparison would stop after the first URL.
    EXPECT_EQ(std::memcmp(list, urls, sizeof urls), 0);
    EXPECT_STREQ(caName, "CN=Some CA, C=UA");
    EXPECT_EQ(serial[19], 0x2A);
    int32_t type = 0, subtype = 0;
    ASSERT_EQ(PkiOps_GetRequestSubjectType(e)(e, nullptr, request.object, &type, &subtype), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(subtype, 4);
    uint8_t keys[2][OST_KEY_SIZE];
    int32_t bits[2] = {0, 0};
    ASSERT_EQ(PkiOps_GetRequestPublicKeys(e)(e, request.object, keys[0], &bits[0], keys[1], &bits[1]), 1);
    // Lengths are reported in bits of the whole stored key: 33 bytes give 264.
    EXPECT_EQ(bits[0], 33 * 8);
    EXPECT_EQ(bits[1], 33 * 8);
    EXPECT_EQ(std::memcmp(keys[0], owner.signature.publicKey, 33), 0);
    EXPECT_EQ(std::memcmp(keys[1], owner.agreement.publicKey, 33), 0);

    // The key references: the first 8 bytes of the key id, then the three words.
    uint8_t record[20];
    // The record is 8 bytes of key id and three 4-byte words, 20 in all. The words are compared as
    // they lie in memory, so they are expected in the host's byte order.
    ASSERT_EQ(PkiOps_GetKeyReference(e)(e, nullptr, request.object, 1, 2, 3, record), 1);
    EXPECT_EQ(std::memcmp(record, expected, 8), 0);
    const uint32_t words[3] = {1, 2, 3};
    EXPECT_EQ(std::memcmp(record + 8, words, 12), 0);
    uint8_t prefix[8];
    // The prefix is taken from a certificate here, with null in the request's place. It matches
    // because the CA was made from the same key.
    ASSERT_EQ(PkiOps_GetKeyIdPrefix(e)(e, ca.object, nullptr, prefix), 1);
    EXPECT_EQ(std::memcmp(prefix, expected, 8), 0);
}

TEST_F(KeysTest, CodesOfMoreThanTenCharactersAreRefused) {
    Owner owner;
    makeOwner("codes", false, "pw", owner);
    struct Case {
        const char* edrpou;
        bool made;
    };
    // The rows stand on both sides of the limit: ten characters pass and eleven do not. The last
    // two rows do the same with bytes above 0x7F, where ten bytes must count as ten characters and
    // not as some longer encoded form.
    const Case cases[] = {{"1234567890", true}, {"12345678901", false}, {"", true},
                          {"\xB2\xB3\xB2\xB3\xB2\xB3\xB2\xB3\xB2\xB3", true},
                          {"\xB2\xB3\xB2\xB3\xB2\xB3\xB2\xB3\xB2\xB3\xB2", false}};
    for (const Case& c : cases) {
        Blob keyRequest = view(owner.keyRequest);
        Blob out{};
        // Apart from the code the arguments are the same in each turn and leave out the CA, the
        // URLs and both values, so a refusal can only come from the code.
        EXPECT_EQ(PkiOps_CreateCertificateRequest(e)(
                      e, f, nullptr, env.signer(owner.signature), "CN=Codes", &keyRequest, 0, 0,
                      0, 0, "", "", c.edrpou, "", "", "", nullptr, 0, nullptr, 0, 4, 0, "", &out),
                  c.made ? 1 : 0)
            << c.edrpou;
        // Only a request that was made leaves data in out, so the refused rows skip the reading.
        if (out.Data) {
            Held request(decodeRequest(take(out)));
            char code[VD_ENGINE_CODE_SIZE];
            // The reader takes null for each output that is not wanted; here only the first code
            // is asked for.
            ASSERT_EQ(PkiOps_GetRequestInfo(e)(e, f, request.object, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, code, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr),
                      1);
            EXPECT_STREQ(code, c.edrpou);
        }
    }
}

// Writes an owner type through the engine and reads it back, then tries a request without one and
// a request whose OID the engine's table does not know.
TEST_F(KeysTest, SubjectTypesBothWays) {
    Owner owner;
    makeOwner("types", false, "pw", owner);
    struct Case {
        int32_t type, subtype;
        int32_t readType, readSubtype;
    };
    // The first seven pairs come back unchanged. The others show the fallbacks: type 2 with a
    // subtype outside 1 to 4 reads as 2/1, and a type outside 1 to 4, such as 7 or 0, reads as
    // 4/0.
    const Case cases[] = {{1, 0, 1, 0}, {2, 1, 2, 1}, {2, 2, 2, 2}, {2, 3, 2, 3}, {2, 4, 2, 4},
                          {3, 0, 3, 0}, {4, 0, 4, 0}, {2, 0, 2, 1}, {2, 9, 2, 1}, {7, 0, 4, 0},
                          {0, 0, 4, 0}};
    for (const Case& c : cases) {
        Held made(decodeRequest(request(owner, "CN=Kind", c.type, c.subtype)));
        int32_t type = -1, subtype = -1;
        ASSERT_EQ(PkiOps_GetRequestSubjectType(e)(e, nullptr, made.object, &type, &subtype), 1);
        EXPECT_EQ(type, c.readType) << c.type << "/" << c.subtype;
        EXPECT_EQ(subtype, c.readSubtype) << c.type << "/" << c.subtype;
    }
    // A key request carries none: 0. An OID outside the table: 1, outputs untouched.
    Held keyRequest(decodeRequest(owner.keyRequest));
    int32_t type = -1, subtype = -1;
    EXPECT_EQ(PkiOps_GetRequestSubjectType(e)(e, nullptr, keyRequest.object, &type, &subtype), 0);
    // The engine turns unknown types into 4/0, so it cannot produce an odd OID itself. The fields
    // of the key request are taken as a base, and the request is built one level lower, through
    // the object's own operations.
    auto fields = std::make_unique<OstRequestFields>();
    ASSERT_EQ(reinterpret_cast<const OstRequestOps*>(keyRequest.object->ops)
                  ->Fields(keyRequest.object, fields.get()),
              0);
    std::strcpy(fields->subjectType, (kArc + ".1.1.9.8").c_str());
    Held odd;
    ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST, &odd.object), 0);
    ASSERT_EQ(reinterpret_cast<const OstRequestOps*>(odd.object->ops)
                  ->Build(odd.object, fields.get(), env.signer(owner.signature)),
              0);
    // No row of the table reads back as 5/6, so finding these values afterwards shows that the
    // outputs were left alone even though the call returned 1.
    type = 5;
    subtype = 6;
    EXPECT_EQ(PkiOps_GetRequestSubjectType(e)(e, nullptr, odd.object, &type, &subtype), 1);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(subtype, 6);
}

// Makes a valid request with 32 URLs, extends it by hand to 40 and reads it into a guarded buffer.
// The reader has to stop at 32 URLs, keep each within 255 characters and stay inside the list's
// declared size.
TEST_F(KeysTest, HostileRequestWithFortyUrlsGivesTheFirst32IntoTheSizedList) {
    Owner owner;
    makeOwner("urls", false, "pw", owner);
    Held keyRequest(decodeRequest(owner.keyRequest));
    auto fields = std::make_unique<OstRequestFields>();
    ASSERT_EQ(reinterpret_cast<const OstRequestOps*>(keyRequest.object->ops)
                  ->Fields(keyRequest.object, fields.get()),
              0);
    // The builder refuses more than 32 URLs; a hostile request is put together by hand:
    // 32 URLs through the builder, then the CRL extension's content doubled up to 40 and
    // one URL of 300 characters.
    fields->urlCount = 32;
    for (int i = 0; i < 32; ++i) {
        std::snprintf(fields->urls[i], sizeof fields->urls[i], "http://h%02d.example/x.crl", i);
    }
    Held built;
    ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST, &built.object), 0);
    ASSERT_EQ(reinterpret_cast<const OstRequestOps*>(built.object->ops)
                  ->Build(built.object, fields.get(), env.signer(owner.signature)),
              0);
    // The builder's own refusal of 33 (by the count: the record has room for 32 only).
    fields->urlCount = 33;
    Held refused;
    ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST, &refused.object), 0);
    // The refusal has to come from the count before the URLs are walked, since a 33rd entry would
    // lie past the end of the array.
    EXPECT_NE(reinterpret_cast<const OstRequestOps*>(refused.object->ops)
                  ->Build(refused.object, fields.get(), env.signer(owner.signature)),
              0);

    Blob der{};
    ASSERT_EQ(built.object->ops->Encode(built.object, &der), 0);
    Bytes bytes = take(der);
    Bytes hostile = withMoreUrls(bytes);
    // withMoreUrls gives an empty result when OpenSSL cannot parse or encode the request; without
    // this stop the later checks would say nothing about the URL limit.
    ASSERT_FALSE(hostile.empty());
    Held request(decodeRequest(hostile));
    // Decoding does not check the signature, so the altered request still gives an object and its
    // fields can be read.
    ASSERT_NE(request.object, nullptr);
    // The string is 64 bytes longer than the size the reader may use and is filled with 0x55. A
    // write past the size changes one of these bytes, and the loop at the end finds it.
    std::string list(VD_ENGINE_URL_LIST_SIZE + 64, '\x55');
    ASSERT_EQ(PkiOps_GetRequestInfo(e)(e, f, request.object, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, list.data(), nullptr, nullptr),
              1);
    int count = 0;
    size_t at = 0;
    // Each turn steps over one URL and its zero; the empty string ends the walk. Then at is the
    // index of the closing zero, so at + 1 bytes were used and at has to be below the list size.
    while (list[at] != '\0') {
        size_t n = std::strlen(list.c_str() + at);
        // URL 31 went in with 300 characters, so this bound shows that the long one was not copied
        // whole.
        EXPECT_LE(n, 255u);
        at += n + 1;
        ++count;
    }
    EXPECT_EQ(count, 32);
    EXPECT_LT(at, size_t(VD_ENGINE_URL_LIST_SIZE));
    for (size_t i = VD_ENGINE_URL_LIST_SIZE; i < list.size(); ++i) {
        ASSERT_EQ(list[i], '\x55') << i;
    }
    // Its signature no longer checks.
    EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, request.object), 0);
}

TEST_F(KeysTest, ChangedOrMalformedRequestsFail) {
    Owner owner;
    makeOwner("changed request", false, "pw", owner);
    Bytes good = request(owner, "CN=Changed", 4, 0);
    Held ok(decodeRequest(good));
    ASSERT_EQ(PkiOps_VerifyRequest(e)(e, f, ok.object), 1);
    // Flips one bit in every seventh byte from 4 on: 4, 11, 18 and so forth. The first four bytes,
    // the room a DER header takes for a body of 256 to 65535 bytes, stay as they are. A change may
    // stop the decoding or break the signature; either outcome passes.
    for (size_t i = 4; i < good.size(); i += 7) {
        Bytes changed = good;
        changed[i] ^= 0x02;
        Held request(decodeRequest(changed));
        if (request.object) {
            EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, request.object), 0) << i;
        }
    }
    // In order: no bytes, an empty sequence, a sequence with only an integer, a good request short
    // of its last byte, and 300 bytes of 0x30. The last reads as a sequence of 48 bytes with 250
    // bytes left over behind it.
    const Bytes cases[] = {{}, {0x30, 0x00}, {0x30, 0x03, 0x02, 0x01, 0x00},
                           Bytes(good.begin(), good.end() - 1), Bytes(300, 0x30)};
    for (const Bytes& bad : cases) {
        Blob blob = view(bad);
        // Starting from a non-null value proves that the decoder itself writes null on failure. It
        // is a plain pointer and not a Held, because the address 1 must not be released.
        OstObject* request = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_DecodeRequest(e)(e, f, &blob, &request), 0);
        EXPECT_EQ(request, nullptr);
    }
}

} // namespace
} // namespace keys

namespace keys {
namespace {

// Sends status changes through creation, decoding and reading, once with the CA's name taken from
// its certificate and once with the name given as text.
TEST_F(KeysTest, StatusChangeRequestsGiveTheirFieldsBack) {
    Owner owner;
    makeOwner("status", false, "pw", owner);
    Held ca(decodeCertificate(issue(request(owner, "CN=Status CA, C=UA", 1, 0), nullptr,
                                    owner.signature, options(true))));
    struct Case {
        bool withCa;
        const char* caName;
        const char* text;
        const char* expectedCa;
    };
    // Each row gives exactly one source for the CA name. The second also passes no text, which has
    // to read back as an empty string.
    const Case cases[] = {{true, nullptr, "key lost", "CN=Status CA, C=UA"},
                          {false, "Some CA by name", nullptr, "Some CA by name"}};
    for (const Case& c : cases) {
        Blob out{};
        ASSERT_EQ(PkiOps_CreateStatusChangeRequest(e)(e, f, c.withCa ? ca.object : nullptr,
                                                      c.caName, "CN=Owner, C=UA", 2, 5, c.text,
                                                      env.signer(owner.signature), &out),
                  1);
        Bytes der = take(out);
        Blob blob = view(der);
        Held request;
        ASSERT_EQ(PkiOps_DecodeStatusChangeRequest(e)(e, f, &blob, &request.object), 1);
        char caName[VD_ENGINE_NAME_SIZE], subject[VD_ENGINE_NAME_SIZE], text[VD_ENGINE_TEXT_SIZE];
        int32_t status = 0, reason = 0;
        ASSERT_EQ(PkiOps_GetStatusChangeRequestInfo(e)(e, f, request.object, caName, subject,
                                                       &status, &reason, text),
                  1);
        EXPECT_STREQ(caName, c.expectedCa);
        EXPECT_STREQ(subject, "CN=Owner, C=UA");
        EXPECT_EQ(status, 2);
        EXPECT_EQ(reason, 5);
        EXPECT_STREQ(text, c.text ? c.text : "");
        // Cut anywhere, it no longer decodes.
        for (size_t cut : {size_t(1), size_t(10), der.size() - 1}) {
            // The three lengths leave only the first tag byte, the first ten bytes, and all but
            // the last byte, so the cuts fall at the start and at the very end.
            Bytes shorter(der.begin(), der.begin() + static_cast<long>(cut));
            Blob b = view(shorter);
            OstObject* none = reinterpret_cast<OstObject*>(1);
            EXPECT_EQ(PkiOps_DecodeStatusChangeRequest(e)(e, f, &b, &none), 0);
            EXPECT_EQ(none, nullptr);
        }
    }
    // Neither a CA certificate nor a CA name: nothing to send.
    Blob out{};
    // The status, reason and signer are given as before, so the missing CA alone is what makes
    // this fail.
    EXPECT_EQ(PkiOps_CreateStatusChangeRequest(e)(e, f, nullptr, nullptr, "CN=Owner", 1, 1, "",
                                                  env.signer(owner.signature), &out),
              0);
}

} // namespace
} // namespace keys

namespace keys {
namespace {

// The URIs of an access extension of a request, "method URI" each.
std::vector<std::string> accessOf(const Bytes& der, int nid) {
    // Each step runs only if the one before gave something. A request that does not parse, or one
    // without the extension, gives an empty list, and the OpenSSL free functions at the end accept
    // null.
    const unsigned char* p = der.data();
    X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
    STACK_OF(X509_EXTENSION)* extensions = req ? X509_REQ_get_extensions(req) : nullptr;
    // OpenSSL uses the same type for authority and subject information access, so one cast serves
    // both extensions the test asks for.
    auto* access = static_cast<AUTHORITY_INFO_ACCESS*>(
        extensions ? X509V3_get_d2i(extensions, nid, nullptr, nullptr) : nullptr);
    std::vector<std::string> out;
    for (int i = 0; access && i < sk_ACCESS_DESCRIPTION_num(access); ++i) {
        const ACCESS_DESCRIPTION* d = sk_ACCESS_DESCRIPTION_value(access, i);
        char method[64];
        // The final 1 asks for the dotted number instead of OpenSSL's short or long name, so the
        // result can be compared with OID text.
        OBJ_obj2txt(method, sizeof method, d->method, 1);
        // The location is read as a URI, which holds for access entries like those the test below
        // builds.
        const ASN1_STRING* uri = d->location->d.uniformResourceIdentifier;
        // An ASN.1 string carries its length and need not end in a zero, so the length is passed
        // explicitly.
        out.push_back(std::string(method) + " " +
                      std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                  static_cast<size_t>(ASN1_STRING_length(uri))));
    }
    AUTHORITY_INFO_ACCESS_free(access);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    X509_REQ_free(req);
    return out;
}

// Builds a request from an options record, checks the access entries with OpenSSL and the other
// fields with the engine's readers, and then spoils one option at a time to see it refused.
TEST_F(KeysTest, SecondRequestFormCarriesTheRequestInformation) {
    Owner owner;
    makeOwner("second form", false, "pw", owner);
    // The braces zero the whole record, so options not set below stay null or 0.
    PkiRequestExOptions o{};
    o.keyUsage = 1 << 0;
    o.type = 2;
    o.subtype = 3;
    o.pathLength = -1;
    o.enhanced = 1;
    // The written \0 ends the only entry and the literal's own zero closes the list, as in the URL
    // lists that follow.
    o.extKeyUsages = "1.3.6.1.5.5.7.3.9\0";
    o.codes[0] = "87654321";
    o.caIssuers = "http://ca.example/ca.cer\0";
    o.ocsp = "http://ocsp.example/\0http://ocsp2.example/\0";
    o.timeStamping = "http://tsp.example/\0";
    Blob keyRequest = view(owner.keyRequest);
    Blob out{};
    ASSERT_EQ(PkiOps_CreateCertificateRequestEx(e)(e, f, nullptr, env.signer(owner.signature),
                                                   "CN=OCSP Server", &keyRequest, &o, &out),
              1);
    Bytes der = take(out);
    Held request(decodeRequest(der));
    EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, request.object), 1);
    // CA issuers (48.2) and OCSP (48.1) share one extension, issuers first and the OCSP URLs in
    // the order given. Time stamping (48.3) goes to the subject's extension, checked next.
    EXPECT_EQ(accessOf(der, NID_info_access),
              (std::vector<std::string>{"1.3.6.1.5.5.7.48.2 http://ca.example/ca.cer",
                                        "1.3.6.1.5.5.7.48.1 http://ocsp.example/",
                                        "1.3.6.1.5.5.7.48.1 http://ocsp2.example/"}));
    EXPECT_EQ(accessOf(der, NID_sinfo_access),
              (std::vector<std::string>{"1.3.6.1.5.5.7.48.3 http://tsp.example/"}));
    char eku[VD_ENGINE_TEXT_SIZE], code[VD_ENGINE_CODE_SIZE];
    ASSERT_EQ(PkiOps_GetRequestInfo(e)(e, f, request.object, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, eku, nullptr, code, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_STREQ(eku, "1.3.6.1.5.5.7.3.9");
    EXPECT_STREQ(code, "87654321");
    int32_t type = 0, subtype = 0;
    ASSERT_EQ(PkiOps_GetRequestSubjectType(e)(e, nullptr, request.object, &type, &subtype), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(subtype, 3);

    // Too many URLs of a kind, or a code over ten characters: refused.
    PkiRequestExOptions many = o;
    // The other options are copied from the accepted record, so only the OCSP list can cause the
    // refusal. Two URLs passed above and five do not.
    many.ocsp = "http://1/\0http://2/\0http://3/\0http://4/\0http://5/\0";
    EXPECT_EQ(PkiOps_CreateCertificateRequestEx(e)(e, f, nullptr, env.signer(owner.signature),
                                                   "CN=OCSP Server", &keyRequest, &many, &out),
              0);
    PkiRequestExOptions longCode = o;
    // Eleven characters in the second code: the limit holds for this slot of the array too.
    longCode.codes[1] = "12345678901";
    EXPECT_EQ(PkiOps_CreateCertificateRequestEx(e)(e, f, nullptr, env.signer(owner.signature),
                                                   "CN=OCSP Server", &keyRequest, &longCode, &out),
              0);
}

} // namespace
} // namespace keys
