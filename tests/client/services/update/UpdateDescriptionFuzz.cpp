// libFuzzer target: any bytes read as an update description give a description or
// revision -1, at once (a hang is a finding), and a refused one never carries a revision.
#include "client/services/update/Updater.h"

#include <QByteArray>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    QString refusal;
    const TUpdateInfo info = TUpdater::ParseDescription(bytes, &refusal);
    if (!refusal.isEmpty() && info.Revision != -1) {
        std::abort();
    }
    return 0;
}
