// libFuzzer target: any text as a report or receipt file name is cut and decoded without a
// fault; a name that is not known has no enterprise code.
#include "client/services/core/Log.h"
#include "client/services/documents/DocumentName.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetLogLevel(0); // a name that does not decode is logged: no files while fuzzing
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QString name =
        QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    TDocumentName document(name);
    (void)document.GetDateTime();
    (void)document.GetDocumentType();
    if (!document.IsKnown() && !document.GetEDRPOUCode().isEmpty()) {
        std::abort();
    }
    return 0;
}
