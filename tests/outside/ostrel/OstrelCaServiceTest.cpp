// The CA-service message and the DVCS request and response of the factory against DER
// made independently by OpenSSL's ASN.1 generator: what it writes reads into the records
// and encodes again byte for byte, the factory writes the same bytes from the records,
// and a table of damaged inputs never decodes.
#include "CertificateFixture.h"
#include "OstrelLoader.h"

#include "outside/ostrel/OstrelCaService.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/conf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using fixture::Bytes;
using fixture::Held;

namespace {

// Every helper and test below goes through this one interface, and blobs that the factory fills go
// back through its FreeBlob.
OstrelInterface* f() { return fixture::ostrel(); }

// The status is checked with EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value. On failure the caller therefore still gets a pointer, possibly null. The caller
// owns the object, and each call below hands it straight to a Held.
OstObject* create(int32_t classId, int32_t iid) {
    OstObject* object = nullptr;
    EXPECT_EQ(f()->ops->CreateObject(f(), classId, iid, &object), 0);
    return object;
}

// Copies the bytes before giving the blob back, since Data must not be read after FreeBlob. Pass
// only blobs the factory filled, never one that points into a Bytes of the test. A length of zero
// gives an empty result.
Bytes take(Blob& blob) {
    Bytes out(blob.Data, blob.Data + blob.Length);
    f()->ops->FreeBlob(f(), &blob);
    return out;
}

// A failed Encode is recorded but does not stop the test, so a later comparison may then fail on
// the bytes as well.
Bytes encode(OstObject* object) {
    Blob blob{};
    EXPECT_EQ(object->ops->Encode(object, &blob), 0);
    return take(blob);
}

// Returns the status unchecked, because the damaged inputs need it to be an error. The blob only
// borrows the vector. Some callers pass a temporary and read the object afterwards, so these tests
// rely on the object not pointing into its input.
int32_t decode(OstObject* object, const Bytes& der) {
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    return object->ops->Decode(object, &blob);
}

// The DER OpenSSL's generator makes of "top" in the configuration text.
Bytes generate(const std::string& config, const char* top = "SEQUENCE:top") {
    // The memory BIO reads straight from the string without a copy, so config has to outlive it,
    // which it does here as a parameter.
    CONF* conf = NCONF_new(nullptr);
    BIO* bio = BIO_new_mem_buf(config.data(), static_cast<int>(config.size()));
    long line = 0;
    Bytes out;
    if (NCONF_load_bio(conf, bio, &line) > 0) {
        // The generator returns null when it cannot build the value, and length then stays 0. With
        // a null der, i2d_ASN1_TYPE allocates the buffer itself, which is why it is released with
        // OPENSSL_free.
        ASN1_TYPE* value = ASN1_generate_nconf(top, conf);
        unsigned char* der = nullptr;
        int length = value ? i2d_ASN1_TYPE(value, &der) : 0;
        if (length > 0) {
            out.assign(der, der + length);
        }
        // Both calls accept null, so the failure path needs no branch of its own.
        OPENSSL_free(der);
        ASN1_TYPE_free(value);
    }
    BIO_free(bio);
    NCONF_free(conf);
    // NCONF_load_bio sets the line number when the text does not parse. A reported line of 0
    // therefore points to the generator step rather than to the syntax. The caller gets empty
    // bytes after a failure.
    EXPECT_FALSE(out.empty()) << "line " << line << " of\n" << config;
    return out;
}

// Sections shared by several tests, appended after a test's own [top]. The generator writes the
// values of a section in the order they stand, and the names on the left are mere labels, so
// moving a line changes the DER. No version element is written, yet the record is expected to read
// version 1.
const std::string kInformation = R"(
[info]
service = ENUMERATED:2
nonce = INTEGER:0x0102030405
time = GENERALIZEDTIME:20260601120000Z
requester = IMPLICIT:0,SEQUENCE:requester
policy = IMPLICIT:1,SEQUENCE:policy
dvcs = IMPLICIT:2,SEQUENCE:dvcsnames
[requester]
n = IMPLICIT:1,IA5STRING:director@example.ua
[policy]
id = OID:1.3.6.1.4.1.61524.1.1.7.1
[dvcsnames]
n = IMPLICIT:6,IA5STRING:https://dvcs.example.ua
[imprint]
alg = SEQUENCE:alg
digest = FORMAT:HEX,OCTETSTRING:00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF
[alg]
o = OID:1.2.804.2.1.1.1.1.2.1
)";

// Turns a zero-terminated array into a string, so that gtest compares and prints the text instead
// of two pointers.
std::u16string wide(const char16_t* text) { return std::u16string(text); }

// The record starts zeroed, so the copied text is already terminated. There is no bounds check:
// the text must be shorter than the value array. Only ASCII widens correctly this way.
OstGeneralName nameOf(int32_t kind, const char* ascii) {
    OstGeneralName name{};
    name.kind = kind;
    for (size_t i = 0; ascii[i]; ++i) {
        name.value[i] = static_cast<char16_t>(ascii[i]);
    }
    return name;
}

} // namespace

TEST(OstrelCaService, AnIndependentDvcsRequestReadsAndTheFactoryWritesTheSameBytes) {
    // Information, data and transaction name stand in that order, and the name carries the tag of
    // its own kind, 6, with no wrapper around it.
    const Bytes der = generate("[top]\ninfo = SEQUENCE:info\ndata = SEQUENCE:imprint\n"
                               "tid = IMPLICIT:6,IA5STRING:urn:transaction:42\n" +
                               kInformation);
    Held request(create(OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST));
    ASSERT_EQ(decode(request.get(), der), 0);
    EXPECT_EQ(encode(request.get()), der);
    const auto* ops = reinterpret_cast<const OstDvcsRequestOps*>(request.get()->ops);

    // make_unique zeroes the record, so a field the reader fails to fill shows up as zero and not
    // as chance memory.
    auto info = std::make_unique<OstDvcsRequestInformation>();
    ASSERT_EQ(ops->Information(request.get(), info.get()), 0);
    EXPECT_EQ(info->version, 1);
    EXPECT_EQ(info->service, OST_DVCS_VSD);
    // The nonce is given as the content bytes of the INTEGER: 0x0102030405 has a clear top bit,
    // needs no leading zero byte and so gives exactly five bytes.
    ASSERT_EQ(info->nonce.length, 5);
    EXPECT_EQ(Bytes(info->nonce.value, info->nonce.value + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(info->requestTimeKind, OST_DVCS_TIME_GENERALIZED);
    EXPECT_EQ(info->requestTime.wYear, 2026);
    EXPECT_EQ(info->requestTime.wHour, 12);
    EXPECT_EQ(info->requester.kind, 1);
    EXPECT_EQ(wide(info->requester.value), u"director@example.ua");
    EXPECT_STREQ(info->requestPolicy, "1.3.6.1.4.1.61524.1.1.7.1");
    EXPECT_EQ(info->dvcs.kind, 6);
    EXPECT_EQ(wide(info->dvcs.value), u"https://dvcs.example.ua");

    OstDvcsData data{};
    ASSERT_EQ(ops->Data(request.get(), &data), 0);
    EXPECT_EQ(data.kind, OST_DVCS_DATA_IMPRINT);
    EXPECT_STREQ(data.imprint.algorithm, "1.2.804.2.1.1.1.1.2.1");
    EXPECT_EQ(data.imprint.length, 32);
    // An imprint is held wholly inside the record, so the blob stays null and there is nothing to
    // free.
    EXPECT_EQ(data.bytes.Data, nullptr);
    OstGeneralName transaction{};
    ASSERT_EQ(ops->TransactionIdentifier(request.get(), &transaction), 0);
    EXPECT_EQ(transaction.kind, 6);
    EXPECT_EQ(wide(transaction.value), u"urn:transaction:42");

    // The same records written by the factory give the generator's bytes.
    Held made(create(OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST));
    const auto* madeOps = reinterpret_cast<const OstDvcsRequestOps*>(made.get()->ops);
    Blob none{};
    // Information and data are both required before a request can be encoded, so the same error is
    // expected again after only the first has been set.
    EXPECT_EQ(made.get()->ops->Encode(made.get(), &none), OST_E_EMPTY);
    // The records go back just as they were read, so a field lost on the way in or out would show
    // as a difference from the generator's bytes.
    ASSERT_EQ(madeOps->SetInformation(made.get(), info.get()), 0);
    EXPECT_EQ(made.get()->ops->Encode(made.get(), &none), OST_E_EMPTY); // no data yet
    ASSERT_EQ(madeOps->SetData(made.get(), &data), 0);
    ASSERT_EQ(madeOps->SetTransactionIdentifier(made.get(), &transaction), 0);
    EXPECT_EQ(encode(made.get()), der);
    // Null removes the optional name. The getter must then also overwrite the kind, which still
    // holds 6 from the earlier read, so a caller who ignores the status sees no stale name.
    ASSERT_EQ(madeOps->SetTransactionIdentifier(made.get(), nullptr), 0);
    EXPECT_EQ(madeOps->TransactionIdentifier(made.get(), &transaction), OST_ABSENT);
    EXPECT_EQ(transaction.kind, OST_GENERAL_NAME_NONE);
}

TEST(OstrelCaService, RequestDataOfEachKindRoundTrips) {
    const Bytes certificate = fixture::makeCertificate({});
    Held request(create(OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST));
    const auto* ops = reinterpret_cast<const OstDvcsRequestOps*>(request.get()->ops);
    auto info = std::make_unique<OstDvcsRequestInformation>();
    // The version is set by hand because this record was not filled by a reader. The requester is
    // left out through the NONE kind, while dvcs is a directory name given as text.
    info->version = 1;
    info->service = OST_DVCS_CPKC;
    info->requester = nameOf(OST_GENERAL_NAME_NONE, "");
    info->dvcs = nameOf(4, "CN=Test DVCS Server, O=Tarneya Test PKI, C=UA");
    ASSERT_EQ(ops->SetInformation(request.get(), info.get()), 0);

    const Bytes message = {'d', 'a', 't', 'a'};
    struct Case {
        int32_t kind;
        Bytes bytes;
    };
    // The same request serves all three cases, so each SetData also has to replace the data of the
    // case before. The empty message checks that data of length zero is kept as present data.
    for (const Case& c : {Case{OST_DVCS_DATA_MESSAGE, message}, Case{OST_DVCS_DATA_MESSAGE, {}},
                          Case{OST_DVCS_DATA_CERTIFICATES, certificate}}) {
        OstDvcsData data{};
        data.kind = c.kind;
        data.bytes = Blob{static_cast<int32_t>(c.bytes.size()), const_cast<uint8_t*>(c.bytes.data())};
        ASSERT_EQ(ops->SetData(request.get(), &data), 0) << c.kind;
        // Reading back through a second object proves that the values travelled in the DER and
        // were not merely remembered by the first one.
        Held again(create(OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST));
        ASSERT_EQ(decode(again.get(), encode(request.get())), 0);
        OstDvcsData read{};
        ASSERT_EQ(ops->Data(again.get(), &read), 0);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(take(read.bytes), c.bytes);
        // The count was left at zero when the data was set, so the 1 expected for certificates can
        // only come from the reader.
        EXPECT_EQ(read.targetCount, c.kind == OST_DVCS_DATA_CERTIFICATES ? 1 : 0);
        auto back = std::make_unique<OstDvcsRequestInformation>();
        ASSERT_EQ(ops->Information(again.get(), back.get()), 0);
        EXPECT_EQ(back->requester.kind, OST_GENERAL_NAME_NONE);
        EXPECT_EQ(back->dvcs.kind, 4);
        EXPECT_EQ(wide(back->dvcs.value), u"CN=Test DVCS Server, O=Tarneya Test PKI, C=UA");
    }
    // What cannot be written is refused and leaves the request as it was.
    const Bytes before = encode(request.get());
    // The four bytes of the message are no certificate in DER, so the kind and the content
    // contradict each other.
    OstDvcsData notCertificate{};
    notCertificate.kind = OST_DVCS_DATA_CERTIFICATES;
    notCertificate.bytes = Blob{static_cast<int32_t>(message.size()), const_cast<uint8_t*>(message.data())};
    EXPECT_EQ(ops->SetData(request.get(), &notCertificate), OST_E_ARGUMENT);
    // An imprint with no algorithm and a digest length of zero.
    OstDvcsData noImprint{};
    noImprint.kind = OST_DVCS_DATA_IMPRINT;
    EXPECT_EQ(ops->SetData(request.get(), &noImprint), OST_E_ARGUMENT);
    info->service = 5;
    EXPECT_EQ(ops->SetInformation(request.get(), info.get()), OST_E_ARGUMENT);
    // The service is made valid again so that the name is the only thing wrong in the next call.
    info->service = OST_DVCS_CPD;
    info->dvcs = nameOf(1, "notascii");
    // Replaces the fourth character, the 'a', with a letter outside ASCII, which an IA5String
    // cannot carry.
    info->dvcs.value[3] = u'ї';
    EXPECT_EQ(ops->SetInformation(request.get(), info.get()), OST_E_ARGUMENT);
    // Kind 0 is the otherName choice of a GeneralName, and the setter refuses it even though the
    // text itself is plain.
    OstGeneralName otherName = nameOf(0, "x");
    EXPECT_EQ(ops->SetTransactionIdentifier(request.get(), &otherName), OST_E_ARGUMENT);
    // Five setters were refused above, and a partial change by any of them would show here.
    EXPECT_EQ(encode(request.get()), before);
}

// The input carries signatures and an extension that the checks on the record never touch. The
// byte-for-byte encoding shows that the object keeps them all the same.
TEST(OstrelCaService, AnIndependentResponseKeepsWhatTheRecordDoesNotShow) {
    const Bytes der = generate(R"([top]
request = SEQUENCE:info
imprint = SEQUENCE:imprint
serial = INTEGER:0x2A
time = GENERALIZEDTIME:20260601120005Z
status = IMPLICIT:0,SEQUENCE:status
policy = IMPLICIT:1,SEQUENCE:policy
signature = IMPLICIT:2,SET:signatures
certs = IMPLICIT:3,SEQUENCE:certs
extensions = SEQUENCE:extensions
[status]
s = INTEGER:1
[signatures]
x = INTEGER:7
[certs]
t = SEQUENCE:target
[target]
c = IMPLICIT:0,SEQUENCE:fake
[fake]
x = INTEGER:5
[extensions]
e = SEQUENCE:extension
[extension]
o = OID:1.3.6.1.4.1.61524.1.1.99
v = FORMAT:HEX,OCTETSTRING:0500
)" + kInformation);
    Held response(create(OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE));
    ASSERT_EQ(decode(response.get(), der), 0);
    EXPECT_EQ(encode(response.get()), der);
    const auto* ops = reinterpret_cast<const OstDvcsResponseOps*>(response.get()->ops);
    int32_t notice = -1;
    ASSERT_EQ(ops->IsErrorNotice(response.get(), &notice), 0);
    EXPECT_EQ(notice, 0);
    OstDvcsStatus status{};
    // A response is either certificate information or an error notice, and the readers of one
    // refuse the other. The transaction output is passed as null here.
    EXPECT_EQ(ops->ErrorNotice(response.get(), &status, nullptr), OST_E_UNSUPPORTED);

    auto info = std::make_unique<OstDvcsCertInfo>();
    ASSERT_EQ(ops->CertInfo(response.get(), info.get()), 0);
    EXPECT_EQ(info->request.service, OST_DVCS_VSD);
    EXPECT_EQ(info->imprint.length, 32);
    // The serial is a fixed 20-byte number, big-endian and padded on the left, so the value 0x2A
    // lands in the last byte and the one before it is zero.
    EXPECT_EQ(info->serial[19], 0x2A);
    EXPECT_EQ(info->serial[18], 0);
    EXPECT_EQ(info->responseTimeKind, OST_DVCS_TIME_GENERALIZED);
    EXPECT_EQ(info->responseTime.wSecond, 5);
    EXPECT_EQ(info->status.status, 1);
    EXPECT_STREQ(info->policy, "1.3.6.1.4.1.61524.1.1.7.1");
    EXPECT_EQ(info->certificateCount, 1);
    Blob target{};
    ASSERT_EQ(ops->Certificate(response.get(), 0, &target), 0);
    // Inside the response the target is tagged [0] in place of SEQUENCE, as A0 03 02 01 05. The
    // reader has to put the 0x30 back so that the result stands alone as DER.
    EXPECT_EQ(take(target), (Bytes{0x30, 0x03, 0x02, 0x01, 0x05}));
    EXPECT_EQ(ops->Certificate(response.get(), 1, &target), OST_ABSENT);

    // A further certificate goes after the first; the rest stays as it was.
    const Bytes certificate = fixture::makeCertificate({});
    Blob blob{static_cast<int32_t>(certificate.size()), const_cast<uint8_t*>(certificate.data())};
    // Unlike the made-up target above, this is a real certificate. It has to come back at index 1
    // without disturbing index 0.
    ASSERT_EQ(ops->AddCertificate(response.get(), &blob), 0);
    ASSERT_EQ(ops->Certificate(response.get(), 1, &target), 0);
    EXPECT_EQ(take(target), certificate);
    const Bytes grown = encode(response.get());
    // A longer certificate list changes the outer length, so the start of the encoding cannot
    // match. These 36 bytes lie inside the request information, and finding them anywhere in the
    // new encoding shows that it was carried over.
    const Bytes head(der.begin() + 4, der.begin() + 40);
    EXPECT_NE(std::search(grown.begin(), grown.end(), head.begin(), head.end()), grown.end());
    ASSERT_EQ(ops->CertInfo(response.get(), info.get()), 0);
    EXPECT_EQ(info->certificateCount, 2);
    // An empty string takes the policy out, and the record then shows it as empty text.
    EXPECT_EQ(ops->SetPolicy(response.get(), ""), 0);
    ASSERT_EQ(ops->CertInfo(response.get(), info.get()), 0);
    EXPECT_STREQ(info->policy, "");
}

TEST(OstrelCaService, AnIndependentErrorNoticeReadsAndTheFactoryWritesOne) {
    // The second argument tags the whole value [0] instead of SEQUENCE, and that outer tag tells
    // an error notice from certificate information.
    const Bytes der = generate(R"([notice]
status = SEQUENCE:statusinfo
tid = IMPLICIT:6,IA5STRING:urn:transaction:42
[statusinfo]
s = INTEGER:2
text = SEQUENCE:texts
fail = FORMAT:BITLIST,BITSTRING:2,5
[texts]
t = UTF8String:rejected
)",
                               "IMPLICIT:0,SEQUENCE:notice");
    Held response(create(OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE));
    ASSERT_EQ(decode(response.get(), der), 0);
    EXPECT_EQ(encode(response.get()), der);
    const auto* ops = reinterpret_cast<const OstDvcsResponseOps*>(response.get()->ops);
    int32_t notice = 0;
    ASSERT_EQ(ops->IsErrorNotice(response.get(), &notice), 0);
    EXPECT_EQ(notice, 1);
    OstDvcsStatus status{};
    OstGeneralName transaction{};
    ASSERT_EQ(ops->ErrorNotice(response.get(), &status, &transaction), 0);
    EXPECT_EQ(status.status, 2);
    // Bit n of the BIT STRING becomes 1 << n in the record, so bits 2 and 5 give 4 + 32 = 36.
    EXPECT_EQ(status.failInfo, (1 << 2) | (1 << 5));
    EXPECT_EQ(wide(transaction.value), u"urn:transaction:42");
    auto info = std::make_unique<OstDvcsCertInfo>();
    // On an error notice both the reader and the setters of certificate information are refused,
    // so one response never mixes the two forms.
    EXPECT_EQ(ops->CertInfo(response.get(), info.get()), OST_E_UNSUPPORTED);
    EXPECT_EQ(ops->SetPolicy(response.get(), "1.2.3"), OST_E_UNSUPPORTED);

    // Written by the factory without the free text, it reads back the same.
    Held made(create(OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE));
    const auto* madeOps = reinterpret_cast<const OstDvcsResponseOps*>(made.get()->ops);
    // Setting the notice on a new object is enough to make it encodable. The result is compared
    // field by field, because without the text its bytes differ from the generator's.
    ASSERT_EQ(madeOps->SetErrorNotice(made.get(), &status, &transaction), 0);
    Held again(create(OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE));
    ASSERT_EQ(decode(again.get(), encode(made.get())), 0);
    OstDvcsStatus read{};
    OstGeneralName readName{};
    ASSERT_EQ(madeOps->ErrorNotice(again.get(), &read, &readName), 0);
    EXPECT_EQ(read.status, 2);
    EXPECT_EQ(read.failInfo, status.failInfo);
    EXPECT_EQ(wide(readName.value), u"urn:transaction:42");
}

TEST(OstrelCaService, APlainMessageIsTheGeneratorsContentInfo) {
    const Bytes der = generate(std::string("[top]\ntype = OID:") + OST_OID_CA_MESSAGE +
                               "\nbody = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:0403020108070605AABB\n");
    Held message(create(OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE));
    const auto* ops = reinterpret_cast<const OstCaMessageOps*>(message.get()->ops);
    // The same ten bytes that the generator text gives in hex, so the two encodings can be
    // compared whole.
    const Bytes body = {4, 3, 2, 1, 8, 7, 6, 5, 0xAA, 0xBB};
    Blob blob{static_cast<int32_t>(body.size()), const_cast<uint8_t*>(body.data())};
    ASSERT_EQ(ops->SetBody(message.get(), &blob), 0);
    EXPECT_EQ(encode(message.get()), der);

    Held read(create(OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE));
    ASSERT_EQ(decode(read.get(), der), 0);
    int32_t mode = -1;
    ASSERT_EQ(ops->Mode(read.get(), &mode), 0);
    EXPECT_EQ(mode, OST_CA_MESSAGE_PLAIN);
    Blob out{};
    ASSERT_EQ(ops->Body(read.get(), &out), 0);
    EXPECT_EQ(take(out), body);
    OstObject* inner = nullptr;
    // Only a message that wraps another object has an inner one. The pointer must stay null here,
    // because nothing would release it.
    EXPECT_EQ(ops->Inner(read.get(), &inner), OST_E_UNSUPPORTED);
    EXPECT_EQ(inner, nullptr);

    Blob empty{};
    // A null blob of length zero is a valid body and replaces the ten bytes set before. It must
    // survive encoding as an empty body rather than become a missing one.
    ASSERT_EQ(ops->SetBody(message.get(), &empty), 0);
    Held emptyRead(create(OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE));
    ASSERT_EQ(decode(emptyRead.get(), encode(message.get())), 0);
    ASSERT_EQ(ops->Body(emptyRead.get(), &out), 0);
    EXPECT_EQ(out.Length, 0);
    f()->ops->FreeBlob(f(), &out);
}

TEST(OstrelCaService, DamagedInputsNeverDecode) {
    const std::string arc = OST_OID_CA_MESSAGE;
    struct Case {
        const char* what;
        int32_t classId, iid;
        Bytes der;
    };
    // Each row breaks one rule, and the label names it. Services 0 and 5 lie just outside the
    // accepted range, and the bytes 41 E9 42 contain one above 0x7F where only ASCII may stand. A
    // generator failure would leave a row with empty DER, which would also be refused, but
    // generate reports that itself.
    const Case cases[] = {
        {"empty request", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST, {}},
        {"empty SEQUENCE", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST, {0x30, 0x00}},
        {"service 0", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\nd = OCTETSTRING:x\n[i]\ns = ENUMERATED:0\n")},
        {"service 5", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\nd = OCTETSTRING:x\n[i]\ns = ENUMERATED:5\n")},
        {"no data", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\n[i]\ns = ENUMERATED:1\n")},
        {"certs without a target", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\nd = SEQUENCE:e\n[i]\ns = ENUMERATED:1\n[e]\n")},
        {"a target of another kind", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\nd = SEQUENCE:c\n[i]\ns = ENUMERATED:1\n[c]\n"
                  "t = SEQUENCE:t\n[t]\nx = IMPLICIT:1,SEQUENCE:e\n[e]\n")},
        {"a name of 8-bit text", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\nd = OCTETSTRING:x\nt = IMPLICIT:1,FORMAT:HEX,"
                  "OCTETSTRING:41E942\n[i]\ns = ENUMERATED:1\n")},
        {"two transaction names", OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST,
         generate("[top]\ni = SEQUENCE:i\nd = OCTETSTRING:x\nt = IMPLICIT:1,IA5STRING:a\n"
                  "u = IMPLICIT:1,IA5STRING:b\n[i]\ns = ENUMERATED:1\n")},
        {"a notice without status", OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE, {0xA0, 0x00}},
        {"status 9", OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE,
         generate("[n]\ns = SEQUENCE:s\n[s]\nv = INTEGER:9\n", "IMPLICIT:0,SEQUENCE:n")},
        {"cert info without serial", OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE,
         generate("[top]\nr = SEQUENCE:info\ni = SEQUENCE:imprint\n"
                  "t = GENERALIZEDTIME:20260601120005Z\n" + kInformation)},
        {"a message of another type", OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE,
         generate("[top]\nt = OID:1.2.840.113549.1.7.1\nb = EXPLICIT:0,OCTETSTRING:abcdefgh\n")},
        {"a plain body that is no OCTET STRING", OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE,
         generate("[top]\nt = OID:" + arc + "\nb = EXPLICIT:0,INTEGER:5\n")},
        {"signed data that is none", OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE,
         generate("[top]\nt = OID:1.2.840.113549.1.7.2\nb = EXPLICIT:0,SEQUENCE:e\n[e]\n")},
        {"a message with a third element", OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE,
         generate("[top]\nt = OID:" + arc + "\nb = EXPLICIT:0,OCTETSTRING:abcdefgh\nx = NULL\n")},
    };
    for (const Case& c : cases) {
        // A new object for each row, so nothing from an earlier decode can hide a failure.
        Held object(create(c.classId, c.iid));
        EXPECT_NE(decode(object.get(), c.der), 0) << c.what;
        Blob out{};
        // A failed decode must leave the object empty. Half-read content that could still be
        // encoded would fail here.
        EXPECT_EQ(object.get()->ops->Encode(object.get(), &out), OST_E_EMPTY) << c.what;
    }
}
