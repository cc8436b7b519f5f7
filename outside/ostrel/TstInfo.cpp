// The TSTInfo (class 4904, interface 4141): read with OpenSSL's typed TS_TST_INFO, written by
// hand for the server side; and the creation of the three time-stamp classes.
#include "outside/ostrel/Tsp.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/NameText.h"

#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace ostrel {

namespace {

using der::Bytes;

// Reads and writes the TSTInfo and creates the three time-stamp objects. decode lets OpenSSL parse
// the DER, and readFields copies the values into a plain struct, so no OpenSSL object outlives the
// call. build checks its input, writes the elements by hand and passes them through decode, which
// alone sets der_ and fields_. An empty der_ means no content yet.
TstInfo* infoOf(OstObject* self) { return as<TstInfo>(self); }

int32_t opFields(OstObject* self, OstTstInfoFields* out) {
    TstInfo* info = infoOf(self);
    if (!info || !out) {
        return OST_E_ARGUMENT;
    }
    return info->fields(*out);
}

int32_t opBuild(OstObject* self, const OstTstInfoFields* fields) {
    TstInfo* info = infoOf(self);
    if (!info || !fields) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return info->build(*fields); });
}

const OstTstInfoOps kInfoOps = {OST_OBJECT_BASE_OPS, opFields, opBuild};

// OpenSSL keeps an INTEGER as its magnitude and marks the sign in the type, so the type test turns
// negative numbers away and the data can go straight to readTspNonce.
bool integerValue(const ASN1_INTEGER* value, OstTspNonce& out) {
    return value && ASN1_STRING_type(value) == V_ASN1_INTEGER &&
           readTspNonce(ASN1_STRING_get0_data(value),
                        static_cast<size_t>(ASN1_STRING_length(value)), out);
}

bool oidText(const ASN1_OBJECT* object, char* out) {
    char text[OST_OID_TEXT_SIZE];
    // The last argument 1 asks for the dotted numbers even where OpenSSL knows a name for the
    // object.
    return object && OBJ_obj2txt(text, sizeof text, object, 1) > 0 &&
           putText(std::string_view(text), out, OST_OID_TEXT_SIZE) == OST_OK;
}

struct TstFree {
    void operator()(TS_TST_INFO* info) const { TS_TST_INFO_free(info); }
};

// Reads every field we use from the decoded TSTInfo.
bool readFields(TS_TST_INFO* info, OstTstInfoFields& out) {
    // Zeroing first lets absent optional elements read as zero: nonce length 0, tsaPresent 0.
    // Accuracy needs -1 for absent, because 0 seconds is a value of its own.
    std::memset(&out, 0, sizeof out);
    out.accuracySeconds = -1;
    if (TS_TST_INFO_get_version(info) != 1 || !oidText(TS_TST_INFO_get_policy_id(info), out.policy)) {
        return false;
    }
    // The getters here hand out pointers into info, so none of them is freed and all are used
    // while info lives.
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
    X509_ALGOR* algorithm = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
    ASN1_OCTET_STRING* hash = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
    const ASN1_OBJECT* oid = nullptr;
    if (!algorithm || !hash) {
        return false;
    }
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    int hashLength = ASN1_STRING_length(hash);
    // The length is bounded before the copy into the fixed hash array.
    if (!oidText(oid, out.imprint.algorithm) || hashLength < 0 || hashLength > OST_IMPRINT_MAX) {
        return false;
    }
    out.imprint.length = hashLength;
    std::memcpy(out.imprint.hash, ASN1_STRING_get0_data(hash), static_cast<size_t>(hashLength));
    if (!integerValue(TS_TST_INFO_get_serial(info), out.serial) ||
        !timeOf(TS_TST_INFO_get_time(info), &out.genTime)) {
        return false;
    }
    if (TS_ACCURACY* accuracy = TS_TST_INFO_get_accuracy(info)) {
        const ASN1_INTEGER* seconds = TS_ACCURACY_get_seconds(accuracy);
        int64_t value = 0;
        // An accuracy without seconds, for instance with only milliseconds, gives 0, as does a
        // seconds value that is negative or too large; 5 seconds gives 5. Only a missing accuracy
        // leaves -1.
        out.accuracySeconds =
            seconds && ASN1_INTEGER_get_int64(&value, seconds) && value >= 0 && value < INT32_MAX
                ? static_cast<int32_t>(value)
                : 0;
    }
    out.ordering = TS_TST_INFO_get_ordering(info) ? 1 : 0;
    // A missing nonce is fine and leaves length 0, but one that is present and negative or too
    // long refuses the whole TSTInfo.
    if (const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(info); nonce && !integerValue(nonce, out.nonce)) {
        return false;
    }
    // Only a directory name is taken over; any other kind of name is passed by and tsaPresent
    // stays 0.
    if (GENERAL_NAME* tsa = TS_TST_INFO_get_tsa(info); tsa && tsa->type == GEN_DIRNAME) {
        out.tsaPresent = 1;
        putText(nameToText(tsa->d.directoryName), out.tsa, OST_NAME_MAX + 1);
    }
    return true;
}

} // namespace

TstInfo::TstInfo() : Object(&kInfoOps.base, OST_IID_TST_INFO) {}

int32_t TstInfo::encode(Blob* out) { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }

int32_t TstInfo::decode(const Blob* der) {
    const unsigned char* p = der->Data;
    std::unique_ptr<TS_TST_INFO, TstFree> info(d2i_TS_TST_INFO(nullptr, &p, der->Length));
    OstTstInfoFields fields;
    // d2i moves p past what it has read, so the comparison refuses bytes after the structure.
    // fields is uninitialised until readFields clears it, and is used only when that succeeds.
    if (!info || p != der->Data + der->Length || !readFields(info.get(), fields)) {
        return OST_E_DECODE;
    }
    der_.assign(der->Data, der->Data + der->Length);
    fields_ = fields;
    return OST_OK;
}

int32_t TstInfo::fields(OstTstInfoFields& out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    out = fields_;
    return OST_OK;
}

int32_t TstInfo::build(const OstTstInfoFields& f) {
    // The serial needs at least one byte, while a nonce of length 0 is allowed and means none. The
    // upper limits also keep the writers below from reading beyond the arrays.
    if (!der::validTime(f.genTime) || f.imprint.length <= 0 || f.imprint.length > OST_IMPRINT_MAX ||
        f.serial.length <= 0 || f.serial.length > OST_TSP_NONCE_MAX ||
        f.nonce.length < 0 || f.nonce.length > OST_TSP_NONCE_MAX) {
        return OST_E_ARGUMENT;
    }
    Bytes policy = der::oid(f.policy);
    // An empty result stands for a text that is no OID. The imprint's algorithm is tried here
    // because imprintDer has no way to report it.
    if (policy.empty() || der::oid(f.imprint.algorithm).empty()) {
        return OST_E_ARGUMENT;
    }
    Bytes content = der::integer(1);
    for (const Bytes& part : {policy, imprintDer(f.imprint), nonceDer(f.serial),
                              der::generalizedTime(f.genTime)}) {
        content.insert(content.end(), part.begin(), part.end());
    }
    auto add = [&](const Bytes& part) { content.insert(content.end(), part.begin(), part.end()); };
    // A negative value leaves the accuracy out, mirroring the -1 that readFields gives; 0 is
    // written.
    if (f.accuracySeconds >= 0) {
        add(der::sequence({der::integer(f.accuracySeconds)}));
    }
    // False is the default for ordering, and DER leaves defaults out, so only true is written.
    if (f.ordering) {
        add(Bytes{0x01, 0x01, 0xFF});
    }
    if (f.nonce.length > 0) {
        add(nonceDer(f.nonce));
    }
    if (f.tsaPresent) {
        Bytes name = nameDer(f.tsa);
        if (name.empty()) {
            return OST_E_ARGUMENT;
        }
        // A0 is the explicit [0] of the tsa field, and A4 inside it is the directory name choice
        // of GeneralName, the kind readFields looks for.
        add(der::tlv(0xA0, der::tlv(0xA4, name)));
    }
    Bytes whole = der::tlv(0x30, content);
    Blob blob{static_cast<int32_t>(whole.size()), whole.data()};
    // A failure on reading back is reported as a bad argument, since the bytes came from the
    // caller's fields; the earlier content then stays.
    return decode(&blob) == OST_OK ? OST_OK : OST_E_ARGUMENT;
}

// The class and the interface must belong together; a known class with another interface gives
// null, like an unknown class. The objects start empty and need a build or decode first.
Object* createTspObject(int32_t classId, int32_t iid) {
    if (classId == OST_CLASS_TSP_REQUEST && iid == OST_IID_TSP_REQUEST) {
        return new TspRequest();
    }
    if (classId == OST_CLASS_TSP_RESPONSE && iid == OST_IID_TSP_RESPONSE) {
        return new TspResponse();
    }
    if (classId == OST_CLASS_TST_INFO && iid == OST_IID_TST_INFO) {
        return new TstInfo();
    }
    return nullptr;
}

} // namespace ostrel
