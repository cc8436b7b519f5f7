// The dialogs' context over a certificate storage and a CRL storage of the test PKI's
// engine, as the storage windows' figures open them.
#pragma once

#include "TestPki.h"

#include "dialogs/include/Qvdlg.h"
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

namespace bench {

struct StorageContext {
    explicit StorageContext(testca::Environment& env)
        : certificates(env.engine(), env.formats()),
          crls(env.engine(), env.formats(), &certificates) {
        context.Engine = env.engine();
        context.Formats = env.formats();
        context.Certificates = &certificates;
        context.Crls = &crls;
    }
    // The context points into the storages.
    StorageContext(const StorageContext&) = delete;
    StorageContext& operator=(const StorageContext&) = delete;

    veldan::storage::CertificateStore certificates;
    veldan::storage::CrlStore crls;
    DialogsContext context{};
};

} // namespace bench
