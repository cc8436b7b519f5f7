// The test gateway's protection over Veldan.so (VeldanSession.h).
#include "VeldanSession.h"

#include "dialogs/QvParametersRegistry.h"
#include "outside/prusk/FolderMedia.h"
#include "outside/prusk/Prusk.h"
#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>

namespace gateway {

namespace {

// Signs, verifies, envelopes and decrypts for the gateway by calling Veldan.so on a configuration,
// certificate storage and key media built afresh in a work folder. Open prepares these, loads the
// library and initialises it; UseKey then reads one key, and Verify, Decrypt, Sign and Envelope
// all go through Protect with different flags. A key's position in FKeys is also its device
// number, so the media folders must sort in that same order. What the library allocates is copied
// into Qt types and then handed back to the library's own free functions.
QString Text(const char* Bytes) {
    if (!Bytes) {
        return QString();
    }
    return QString::fromStdString(platform::cp1251ToUtf8(Bytes));
}

bool Copy(const QString& From, const QString& To, QString& Error) {
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(To);
    if (!QFile::copy(From, To)) {
        Error = QStringLiteral("cannot copy %1 to %2").arg(From, To);
        return false;
    }
    return true;
}

} // namespace

TVeldanSession::~TVeldanSession() {
    // FStarted is set only after VdInitialize succeeded, so a session that never got that far does
    // not call into the library. The members are destroyed after this body, so FLibrary still
    // exists during the call.
    if (FStarted) {
        Fn<VdVoidFn>("VdFinalize")();
    }
}

bool PrepareVeldan(const QString& Pki, const QString& Work, const QStringList& Keys, QString& Error) {
    const QString config = Work + QStringLiteral("/config");
    const QString storage = Work + QStringLiteral("/storage");
    const QString media = Work + QStringLiteral("/media");
    for (const QString& folder : {config, storage, media}) {
        // Emptied on each run: a medium left from an earlier list of keys would shift the device
        // numbers, and old certificates or CRLs would stay in the storage.
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            Error = QStringLiteral("cannot make %1").arg(folder);
            return false;
        }
    }
    // Only certificates and CRLs go to the storage; the key files of the same folder are copied to
    // the media below.
    for (const QFileInfo& file :
         QDir(Pki).entryInfoList({QStringLiteral("*.cer"), QStringLiteral("*.crl")}, QDir::Files)) {
        if (!Copy(file.absoluteFilePath(), storage + QLatin1Char('/') + file.fileName(), Error)) {
            return false;
        }
    }
    // One medium per key, in the order of Keys: the folder media list their devices by name.
    for (int i = 0; i < Keys.size(); ++i) {
        // Index 3 with "gateway-dks" gives "03-gateway-dks". The leading zero keeps the order by
        // name equal to the order by index up to 99; without it "10-" would sort before "2-".
        const QString device = media + QStringLiteral("/%1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(Keys[i]);
        QDir().mkpath(device);
        // On its medium the key takes the fixed name PR_KEY_FILE, so the folder's name alone tells
        // whose key it is.
        const QString target = QString::fromStdString(prusk::filePath(device.toStdString(), PR_KEY_FILE));
        if (!Copy(Pki + QLatin1Char('/') + Keys[i] + QStringLiteral(".key"), target, Error)) {
            return false;
        }
    }
    ::setenv("TARNEYA_CONFIG_DIR", QFile::encodeName(config).constData(), 1);
    ::setenv(PR_MEDIA_ROOT_ENV, QFile::encodeName(media).constData(), 1);

    // Offline work parameters: the certificates and CRLs of the storage folder decide.
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, "");
    Qv_FILE_STORAGE_PARAMETERS files;
    files.Certificates = QFile::encodeName(storage).toStdString();
    files.CheckCRLsFlag = true;
    files.CheckedStateExpirationPeriod = "600";
    Qv_KEY_MEDIA_PARAMETERS keyMedia;
    keyMedia.KMType = "Файл";
    keyMedia.KMName = QFile::encodeName(media).toStdString();
    // The chain stops at the first section that fails, so lastError tells of that one. The proxy,
    // TSP, OCSP and LDAP sections are written with their default values.
    if (!registry.WriteSection(files) || !registry.WriteSection(Qv_PROXY_SERVER_PARAMETERS{}) ||
        !registry.WriteSection(Qv_TSP_SERVER_PARAMETERS{}) || !registry.WriteSection(Qv_OCSP_SERVER_PARAMETERS{}) ||
        !registry.WriteSection(Qv_LDAP_SERVER_PARAMETERS{}) || !registry.WriteSection(keyMedia) ||
        !registry.WriteSection(Qv_MODE_PARAMETERS{true})) {
        Error = QStringLiteral("cannot write the work parameters: %1").arg(QString::fromStdString(registry.lastError()));
        return false;
    }
    return true;
}

bool TVeldanSession::Open(const QString& BinFolder, const QString& Pki, const QString& Work, const QStringList& Keys,
                          QString& Error) {
    // The same list goes to PrepareVeldan, which numbers the media by it; UseKey later looks up
    // the device in this copy.
    FKeys = Keys;
    // Done before the library is loaded, so the environment variables and the work parameters are
    // in place when VdInitialize runs.
    if (!PrepareVeldan(Pki, Work, Keys, Error)) {
        return false;
    }
    if (!FLibrary.open(QFile::encodeName(BinFolder + QStringLiteral("/Veldan.so")).toStdString())) {
        Error = QString::fromStdString(FLibrary.error());
        return false;
    }
    int32_t code = 0;
    char text[VD_ERROR_TEXT_MIN] = "";
    if (Fn<VdInitializeFn>("VdInitialize")(1, &code, text) != 1) {
        Error = QStringLiteral("VdInitialize: %1 %2").arg(code).arg(Text(text));
        return false;
    }
    FStarted = true;
    return true;
}

bool TVeldanSession::UseKey(const QString& Entity, TSigner& Owner, QString& Error) {
    // indexOf gives -1 for an entity that was not in the list passed to Open.
    const int device = int(FKeys.indexOf(Entity));
    if (device < 0) {
        Error = QStringLiteral("no medium holds the key of %1").arg(Entity);
        return false;
    }
    // One session serves several recipient kinds in turn, so the key of the previous report is
    // reset before the next is read.
    Fn<VdVoidFn>("VdResetPrivateKey")();
    KeyMediaInfo media{};
    media.KMDeviceIndex = device;
    const QByteArray password = (Entity + QStringLiteral("-password")).toUtf8();
    // strncpy adds no terminator when the text fills the count; the byte held back, zero from the
    // initialisation above, ends the string.
    std::strncpy(media.KeysPassword, password.constData(), sizeof(media.KeysPassword) - 1);
    int32_t code = 0;
    char text[VD_ERROR_TEXT_MIN] = "";
    CertOwnerInfo owner{};
    if (Fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(nullptr, &media, &owner, nullptr, nullptr, nullptr, &code, text) !=
        1) {
        Error = QStringLiteral("key of %1: %2 %3").arg(Entity).arg(code).arg(Text(text));
        return false;
    }
    // The texts are converted to QString before the owner structure is freed below.
    Owner.Code = Text(owner.ClientEDRPOUCode);
    Owner.Organisation = Text(owner.ClientOrg);
    Owner.Name = Text(owner.Client);
    Fn<VdFreeCertOwnerInfoFn>("VdFreeCertOwnerInfo")(&owner);
    return true;
}

// The flags decide the direction: with VdFlagProtect a layer is put on, without it one is taken
// off. Certificate belongs to the other party and may be empty; a null Signer means the caller
// does not want the signer's data. Out is written only on success.
bool TVeldanSession::Protect(const QByteArray& In, int32_t Flags, const QByteArray& Certificate, QByteArray& Out,
                             TSigner* Signer, QString& Error) {
    uint8_t* out = nullptr;
    int32_t length = 0;
    uint8_t* signerCert = nullptr;
    int32_t signerLength = 0;
    ProtectDataInfo info{};
    int32_t code = 0;
    char text[VD_ERROR_TEXT_MIN] = "";
    const auto* certificate = reinterpret_cast<const uint8_t*>(Certificate.constData());
    // The library is told of an absent certificate or an unwanted result by a null pointer; the
    // three signer outputs are asked for together or not at all.
    const int32_t r = Fn<VdProtectDataFn>("VdProtectData")(
        reinterpret_cast<const uint8_t*>(In.constData()), int32_t(In.size()), &out, &length, Flags, nullptr,
        Certificate.isEmpty() ? nullptr : certificate, int32_t(Certificate.size()), Signer ? &info : nullptr,
        Signer ? &signerCert : nullptr, Signer ? &signerLength : nullptr, &code, text);
    if (r != 1) {
        Error = QStringLiteral("VdProtectData(0x%1): %2 %3").arg(Flags, 2, 16, QLatin1Char('0')).arg(code).arg(Text(text));
        return false;
    }
    // A deep copy, so the library's buffer can be given back at once.
    Out = QByteArray(reinterpret_cast<const char*>(out), length);
    Fn<VdFreeDataFn>("VdFreeData")(out, length);
    if (Signer) {
        Signer->Certificate = QByteArray(reinterpret_cast<const char*>(signerCert), signerLength);
        Fn<VdFreeDataFn>("VdFreeData")(signerCert, signerLength);
        Signer->Code = Text(info.Signer.ClientEDRPOUCode);
        Signer->Organisation = Text(info.Signer.ClientOrg);
        Signer->Name = Text(info.Signer.Client);
        // Freed last, as the three texts above are read out of it.
        Fn<VdFreeProtectDataInfoFn>("VdFreeProtectDataInfo")(&info);
    }
    return true;
}

bool TVeldanSession::Verify(const QByteArray& In, QByteArray& Out, TSigner& Signer, QString& Error) {
    // No certificate is handed in; the signer's certificate comes back in Signer, from where
    // OpenReport passes it on to Decrypt.
    return Protect(In, VdFlagSignature, {}, Out, &Signer, Error);
}

bool TVeldanSession::Decrypt(const QByteArray& In, const QByteArray& SenderCertificate, QByteArray& Out,
                             QString& Error) {
    // The certificate here is the sender's, whereas Envelope passes the recipient's in the same
    // place.
    return Protect(In, VdFlagEnvelope, SenderCertificate, Out, nullptr, Error);
}

bool TVeldanSession::Sign(const QByteArray& In, QByteArray& Out, QString& Error) {
    // Signs with the key last read by UseKey; no key or entity is named in the call.
    return Protect(In, VdFlagProtect | VdFlagSignature, {}, Out, nullptr, Error);
}

bool TVeldanSession::Envelope(const QByteArray& In, const QByteArray& RecipientCertificate, QByteArray& Out,
                              QString& Error) {
    return Protect(In, VdFlagProtect | VdFlagEnvelope, RecipientCertificate, Out, nullptr, Error);
}

} // namespace gateway
