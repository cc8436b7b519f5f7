// Trusted roots of the client's TLS connections (TlsRoots.h).
#include "client/services/core/TlsRoots.h"

#include <QSslConfiguration>

namespace {

QList<QSslCertificate>& ExtraRoots() {
    static QList<QSslCertificate> roots;
    return roots;
}

// Reading the system's roots takes a tenth of a second: once per program is enough.
const QList<QSslCertificate>& SystemRoots() {
    static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    return roots;
}

} // namespace

bool AddTrustedCaFile(const QString& FileName) {
    const auto certificates = QSslCertificate::fromPath(FileName, QSsl::Pem);
    ExtraRoots() += certificates;
    return !certificates.isEmpty();
}

void ClearTrustedCaFiles() {
    ExtraRoots().clear();
}

QList<QSslCertificate> TrustedRoots() {
    return SystemRoots() + ExtraRoots();
}
