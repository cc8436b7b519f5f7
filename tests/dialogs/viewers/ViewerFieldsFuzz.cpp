// libFuzzer target: arbitrary bytes opened as a certificate, a CRL and a certificate
// request through the engine, and every text the viewers build of what decodes (field
// lists, revoked entries, common pages, the printed lines and their RTF). Nothing may
// crash, leak or read past a buffer the engine filled.
#include "dialogs/viewers/CertificateFields.h"
#include "dialogs/viewers/CrlFields.h"
#include "dialogs/viewers/RequestFields.h"
#include "dialogs/viewers/RtfWriter.h"
#include "outside/ostrel/Factory.h"
#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineKeys.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace qvdlg::viewers;

namespace {

PkiEngine* engine() {
    static std::unique_ptr<PkiEngine> made = [] {
        ostrel::initialize();
        std::unique_ptr<PkiEngine> e = veldan::engine::create();
        e->Formats = ostrel::theInterface();
        return e;
    }();
    return made.get();
}

void print(const FieldsResult& result) {
    const QStringList lines = documentLines(result.list.rows(), 14, "\t\tЧас друку:", "x");
    (void)toRtf(lines);
}

struct Held {
    OstObject* object = nullptr;
    ~Held() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    PkiEngine* e = engine();
    const ViewerEngine viewer(e, e->Formats);
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    Held cert;
    if (e->Ops->DecodeCertificate(e, e->Formats, &blob, &cert.object) == 1) {
        print(certificateFields(viewer, cert.object));
        (void)certificateSummary(viewer, cert.object);
    }
    Held crl;
    if (PkiOps_DecodeCrl(e)(e, e->Formats, &blob, &crl.object) == 1) {
        print(crlFields(viewer, crl.object));
        // Every entry the CRL counts, as the list would read them (a few hundred at most:
        // the count is the object's own, whatever the input claims).
        const int32_t count = std::min<int32_t>(crlEntryCount(viewer, crl.object), 512);
        for (int32_t i = 0; i < count; ++i) {
            if (const std::optional<RevokedRow> row = crlEntry(viewer, crl.object, i)) {
                (void)row->memo();
            }
        }
        (void)crlSummary(viewer, crl.object);
    }
    Held request;
    if (PkiOps_DecodeRequest(e)(e, e->Formats, &blob, &request.object) == 1) {
        print(requestFields(viewer, request.object));
    }
    return 0;
}
