// The crypto manager over the protection library (CryptoManager.h).
#include "client/services/protection/CryptoManager.h"

#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/protection/Crypto.h"

#include <QDateTime>

#include <limits>
#include <new>

namespace {

// Buffer sizes of the texts the library writes for the client.
constexpr size_t kErrorTextSize = 1025;
constexpr size_t kKeyIdSize = 65;
constexpr size_t kSubjectSize = 1025;
constexpr size_t kCommonNameSize = 65;

// Flags of the four protect operations.
constexpr int32_t kEncryptFlags = VdFlagProtect | VdFlagEnvelope;
constexpr int32_t kSignFlags = VdFlagProtect | VdFlagSignature;
// Without VdFlagProtect the same envelope and signature flags ask for the reverse operation:
// opening instead of encrypting, checking instead of signing.
constexpr int32_t kDecryptFlags = VdFlagEnvelope;
constexpr int32_t kVerifyFlags = VdFlagSignature | VdFlagReplaceStampCertificates;

const QString kNoResult = QStringLiteral("Криптобібліотека не повернула результату операції. Повторіть дію; "
                                         "якщо помилка повториться, перевстановіть програму.");

// The owner fields shared by both records, copied only when the library filled them.
template <typename Record, typename Owner> void CopyOwnerFields(const Owner& From, Record& To, bool Filled) {
    // When the record is not filled, its pointers are not read at all and each field becomes
    // empty, so no values of an earlier call stay behind in a reused record.
    auto text = [Filled](const char* Value) { return Filled ? LibraryText(Value) : QString(); };
    To.Client = text(From.Client);
    To.ClientCN = text(From.ClientCN);
    To.ClientOrg = text(From.ClientOrg);
    To.ClientOrgUnit = text(From.ClientOrgUnit);
    To.ClientTitle = text(From.ClientTitle);
    To.ClientState = text(From.ClientState);
    To.ClientLocality = text(From.ClientLocality);
    To.ClientFullName = text(From.ClientFullName);
    To.ClientAddress = text(From.ClientAddress);
    To.ClientPhone = text(From.ClientPhone);
    To.ClientEMail = text(From.ClientEMail);
    To.ClientDNS = text(From.ClientDNS);
    To.ClientEDRPOUCode = text(From.ClientEDRPOUCode);
    To.ClientDRFOCode = text(From.ClientDRFOCode);
}

void CopyCertOwner(const CertOwnerInfo& From, TCertOwnerInfo& To) {
    const bool filled = From.Filled != 0;
    // Filled, Stamp and KeySerial are only reset here. ReadPrivateKey sets them after this call,
    // and doing it in the other order would lose them.
    To.Filled = false;
    To.Stamp = false;
    To.KeySerial.clear();
    To.CertAuth = filled ? LibraryText(From.CertAuth) : QString();
    To.CertAuthCN = filled ? LibraryText(From.CertAuthCN) : QString();
    To.CertSerial = filled ? LibraryText(From.CertSerial) : QString();
    CopyOwnerFields(From, To, filled);
}

void CopyProtectInfo(const ProtectDataInfo& From, TProtectDataInfo& To) {
    const SignerOwnerInfo& signer = From.Signer;
    const bool filled = signer.Filled != 0;
    // Signed, Encrypted and the two time flags are taken over whether or not the signer part is
    // filled: data that is only encrypted can report Encrypted with all signer fields empty.
    To.Signed = From.Signed != 0;
    To.Encrypted = From.Encrypted != 0;
    To.Filled = filled;
    To.CA = filled ? LibraryText(signer.CertAuth) : QString();
    To.CACN = filled ? LibraryText(signer.CertAuthCN) : QString();
    To.Serial = filled ? LibraryText(signer.CertSerial) : QString();
    CopyOwnerFields(signer, To, filled);
    To.bTimeAvail = signer.bTimeAvail != 0;
    To.bTimeStamp = signer.bTimeStamp != 0;
    // The moment the record was filled; the library's own time is not taken over.
    To.Time = ToDateTime(QDateTime::currentDateTime());
}

} // namespace

std::optional<QByteArray> StreamToBuffer(const IStreamPtr& Stream) {
    if (!Stream) {
        return std::nullopt;
    }
    const int64_t size = Stream->GetSize();
    // The library takes 32-bit lengths, so the upper limit is 2147483647 bytes. The check also
    // makes the narrowing casts below lossless.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    try {
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        Stream->SetPosition(0);
        // A short read counts as failure; otherwise the uninitialized tail of the buffer would be
        // passed on as data.
        if (Stream->Read(buffer.data(), int32_t(size)) != int32_t(size)) {
            return std::nullopt;
        }
        return buffer;
    } catch (...) {
        return std::nullopt; // no memory, or a stream that cannot be read
    }
}

IStreamPtr BufferToStream(const uint8_t* Data, int32_t Length) {
    try {
        IStreamPtr stream = CreateMemoryStream();
        // A length of 0 skips the write and gives a valid empty stream, not null. Callers can thus
        // tell an empty result from a failed one.
        if (Length > 0 && stream->Write(Data, Length) != Length) {
            return nullptr;
        }
        // Writing leaves the position at the end, so it is set back for the reader.
        stream->SetPosition(0);
        return stream;
    } catch (...) {
        return nullptr;
    }
}

// When InitCrypto throws, the destructor does not run, as the object was never completed;
// InitCrypto itself has unloaded the module by then.
TCryptoManager::TCryptoManager() {
    InitCrypto(false); // interactive: the library shows its own boxes and dialogs
}

TCryptoManager::~TCryptoManager() {
    DoneCrypto();
}

const TCryptoFunctions& TCryptoManager::F() const {
    // Dereferenced without a check: this relies on nobody calling DoneCrypto or
    // UnloadCryptoLibrary while the manager exists.
    return *CryptoFunctions(); // loaded for the manager's whole life
}

// The shared path of Encrypt, Decrypt, Sign and Verify, which differ in flags and optional
// arguments. Info is written only on success, so after a null result it may still hold what the
// caller put there.
IStreamPtr TCryptoManager::Protect(const IStreamPtr& Data, int32_t Flags, const QByteArray* Recipient,
                                   TProtectDataInfo* Info, IStreamPtr* SignerCertificate) {
    // Cleared before anything can fail, so the caller never mistakes the certificate of an earlier
    // call for this one's.
    if (SignerCertificate) {
        SignerCertificate->reset();
    }
    const std::optional<QByteArray> input = StreamToBuffer(Data);
    if (!input) {
        return nullptr; // no library call, the last error stays
    }
    // These start as null and zero because they are examined and released after the call even when
    // the library has set none of them.
    uint8_t* out = nullptr;
    int32_t outLength = 0;
    ProtectDataInfo info{};
    uint8_t* signer = nullptr;
    int32_t signerLength = 0;
    int32_t code = 0;
    char text[kErrorTextSize] = {};
    const int32_t result =
        F().VdProtectData(reinterpret_cast<const uint8_t*>(input->constData()), int32_t(input->size()), &out,
                          &outLength, Flags, Recipient ? Recipient->constData() : nullptr, nullptr, 0,
                          Info ? &info : nullptr, SignerCertificate ? &signer : nullptr,
                          SignerCertificate ? &signerLength : nullptr, &code, text);
    IStreamPtr stream;
    // A result of 0 is failure, and the text and code are then the library's own. On success the
    // last error is not cleared, so callers should look at it only after a null stream.
    if (result == 0) {
        FLastError = LibraryText(text, sizeof text);
        FLastErrorCode = code;
    } else if (!out || outLength < 0) {
        // Success without a result would hand an empty "protected" report on.
        FLastError = kNoResult;
        FLastErrorCode = VdUnknownError;
    } else {
        // The bytes are written into a stream of its own and the record's texts are converted
        // here, before the releases below; nothing returned points into the library's memory.
        stream = BufferToStream(out, outLength);
        if (Info) {
            CopyProtectInfo(info, *Info);
        }
        if (SignerCertificate && signer && signerLength > 0) {
            *SignerCertificate = BufferToStream(signer, signerLength);
        }
    }
    // Whatever the outcome, nothing the library handed out stays allocated.
    F().VdFreeData(out, outLength);
    // The library saw the record only when Info was asked for; otherwise it was passed a null and
    // there is nothing to release.
    if (Info) {
        F().VdFreeProtectDataInfo(&info);
    }
    F().VdFreeData(signer, signerLength);
    return stream;
}

bool TCryptoManager::ReadPrivateKey(const QString& Caption) {
    TCertOwnerInfo scratch;
    return ReadPrivateKey(scratch, Caption);
}

bool TCryptoManager::ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) {
    FLastError.clear();
    // Because the old key is dropped before the new one is read, a cancelled or failed read leaves
    // the client without a key, not with the previous one.
    F().VdResetPrivateKey(); // the key held so far goes first
    const QByteArray caption = TextForLibrary(Caption);
    CertOwnerInfo owner{};
    int32_t stamp = 0;
    char keyId[kKeyIdSize] = {};
    int32_t code = 0;
    char text[kErrorTextSize] = {};
    // The record is released on both outcomes, and on success only after CopyCertOwner has
    // converted its texts.
    if (F().VdReadPrivateKey(caption.constData(), nullptr, &owner, &stamp, keyId, nullptr, &code, text) == 0) {
        FLastError = LibraryText(text, sizeof text);
        FLastErrorCode = code; // 0 with an empty text: the operator cancelled
        F().VdFreeCertOwnerInfo(&owner);
        return false;
    }
    CopyCertOwner(owner, Info);
    Info.Filled = owner.Filled != 0;
    Info.Stamp = stamp != 0;
    Info.KeySerial = LibraryText(keyId, sizeof keyId);
    F().VdFreeCertOwnerInfo(&owner);
    return true;
}

IStreamPtr TCryptoManager::Encrypt(const QString& Recipient, const IStreamPtr& Data) {
    // Kept in a local because Protect passes on a pointer to its bytes.
    const QByteArray recipient = TextForLibrary(Recipient);
    return Protect(Data, kEncryptFlags, &recipient, nullptr, nullptr);
}

IStreamPtr TCryptoManager::Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCertificate) {
    TProtectDataInfo scratch;
    return Decrypt(Data, scratch, SenderCertificate);
}

// The last parameter has no name because it is not used; a certificate passed by the caller has no
// influence on the result.
IStreamPtr TCryptoManager::Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info, const IStreamPtr&) {
    // The library finds the sender's certificate itself.
    return Protect(Data, kDecryptFlags, nullptr, &Info, nullptr);
}

IStreamPtr TCryptoManager::Sign(const IStreamPtr& Data) {
    return Protect(Data, kSignFlags, nullptr, nullptr, nullptr);
}

IStreamPtr TCryptoManager::Verify(const IStreamPtr& Data, IStreamPtr& SignerCertificate) {
    TProtectDataInfo scratch;
    return Verify(Data, scratch, SignerCertificate);
}

IStreamPtr TCryptoManager::Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& SignerCertificate) {
    // Passing the address of SignerCertificate is what makes Protect ask the library for the
    // signer's certificate; the other operations pass null.
    return Protect(Data, kVerifyFlags, nullptr, &Info, &SignerCertificate);
}

IStreamPtr TCryptoManager::Verify(const IStreamPtr& Data) {
    // This overload and the next ask for the certificate as well and drop it on return, so all
    // four forms of Verify make the same library call.
    IStreamPtr certificate;
    return Verify(Data, certificate);
}

IStreamPtr TCryptoManager::Verify(const IStreamPtr& Data, TProtectDataInfo& Info) {
    IStreamPtr certificate;
    return Verify(Data, Info, certificate);
}

void TCryptoManager::ShowCertificates() {
    F().VdShowCertificates();
}

void TCryptoManager::ShowCRLs() {
    F().VdShowCRLs();
}

void TCryptoManager::SetSettings() {
    F().VdSetSettings();
}

void TCryptoManager::SelectGatewayCert(QString& CertId, QString& Text) {
    char subject[kSubjectSize] = {};
    char commonName[kCommonNameSize] = {};
    const QByteArray caption = TextForLibrary(QStringLiteral("Оберіть сертифікат шлюза"));
    // A result of 0 empties both outputs, so no earlier choice remains. Text receives the full
    // subject and CertId the common name, which arrive in the opposite order to the parameters.
    if (F().VdSelectGatewayCert(subject, commonName, caption.constData()) != 0) {
        Text = LibraryText(subject, sizeof subject);
        CertId = LibraryText(commonName, sizeof commonName);
    } else {
        Text.clear();
        CertId.clear();
    }
}

// Works in two steps: the code finds the certificate's bytes, then the owner record is read from
// them. Info changes only when both succeed.
bool TCryptoManager::FindCertificateByCode(const QString& Code, TCertOwnerInfo& Info) {
    const QByteArray code = TextForLibrary(Code);
    uint8_t* certificate = nullptr;
    int32_t length = 0;
    // This export fails without a code or text of its own: the last error stays.
    if (F().VdFindGatewayCert(code.constData(), -1, &certificate, &length, nullptr, nullptr) == 0) {
        F().VdFreeData(certificate, length);
        return false;
    }
    CertOwnerInfo owner{};
    // Called without places for a code or text, so a failure here has no message of its own; the
    // last error is cleared to keep an older one from being shown for it.
    if (F().VdGetCertOwnerInfo(certificate, length, &owner, nullptr, nullptr, nullptr, nullptr) == 0) {
        FLastError.clear();
        FLastErrorCode = 0;
        F().VdFreeCertOwnerInfo(&owner);
        F().VdFreeData(certificate, length);
        return false;
    }
    // The texts must be copied before the record and the certificate are released.
    CopyCertOwner(owner, Info);
    F().VdFreeCertOwnerInfo(&owner);
    F().VdFreeData(certificate, length);
    return true;
}
