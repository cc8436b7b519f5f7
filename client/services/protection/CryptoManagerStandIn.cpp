/*
 * Provides a crypto manager that carries out no operation and reports the same error for each one.
 * Every action goes through Fail, which records the code and text that a caller can fetch
 * afterwards. Methods with a bool result return false, and those with a stream result return null.
 */
#include "client/services/protection/CryptoManagerStandIn.h"

#include "client/services/core/Log.h"

namespace {
const QString kNotBound = QStringLiteral("Криптобібліотеку ще не підключено до програми.");
}

TCryptoManagerStandIn::TCryptoManagerStandIn() {
    // Logged once at construction, so the log explains the failures that follow.
    WriteLog(QStringLiteral("crypto manager: stand-in, the protection library is not bound yet; "
                            "every protection action fails"),
             QStringLiteral("main"));
}

// Returns false so that the bool methods can pass its result straight on.
bool TCryptoManagerStandIn::Fail() {
    FLastErrorCode = -1;
    FLastErrorText = kNotBound;
    return false;
}

bool TCryptoManagerStandIn::ReadPrivateKey(const QString&) { return Fail(); }
bool TCryptoManagerStandIn::ReadPrivateKey(TCertOwnerInfo&, const QString&) { return Fail(); }
IStreamPtr TCryptoManagerStandIn::Encrypt(const QString&, const IStreamPtr&) { Fail(); return nullptr; }
IStreamPtr TCryptoManagerStandIn::Decrypt(const IStreamPtr&, const IStreamPtr&) { Fail(); return nullptr; }
IStreamPtr TCryptoManagerStandIn::Decrypt(const IStreamPtr&, TProtectDataInfo&, const IStreamPtr&) {
    Fail();
    return nullptr;
}
IStreamPtr TCryptoManagerStandIn::Sign(const IStreamPtr&) { Fail(); return nullptr; }
IStreamPtr TCryptoManagerStandIn::Verify(const IStreamPtr&, IStreamPtr&) { Fail(); return nullptr; }
IStreamPtr TCryptoManagerStandIn::Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&) {
    Fail();
    return nullptr;
}
IStreamPtr TCryptoManagerStandIn::Verify(const IStreamPtr&) { Fail(); return nullptr; }
IStreamPtr TCryptoManagerStandIn::Verify(const IStreamPtr&, TProtectDataInfo&) { Fail(); return nullptr; }
void TCryptoManagerStandIn::ShowCertificates() { Fail(); }
void TCryptoManagerStandIn::ShowCRLs() { Fail(); }
void TCryptoManagerStandIn::SetSettings() { Fail(); }
// The outputs are emptied as after a selection without a result; the other methods leave their
// output parameters untouched.
void TCryptoManagerStandIn::SelectGatewayCert(QString& CertId, QString& Text) {
    CertId.clear();
    Text.clear();
    Fail();
}
bool TCryptoManagerStandIn::FindCertificateByCode(const QString&, TCertOwnerInfo&) { return Fail(); }
