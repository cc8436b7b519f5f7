// Loading, starting and stopping the protection library (Crypto.h).
#include "client/services/protection/Crypto.h"

#include "client/services/core/Interfaces.h"

#include "platform/Cp1251.h"
#include "platform/DynamicLibrary.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <memory>

const QString kCryptoNotLoaded = QStringLiteral("Can not load crypto library.");

namespace {

// One module per process (the library keeps process-wide state of its own).
std::unique_ptr<platform::DynamicLibrary> FModule;
// Holds usable pointers only while FModule is set; CryptoFunctions checks that before handing the
// table out.
TCryptoFunctions FFunctions;
QString FFolder; // set by tests; empty: the program's folder

// The type of Slot decides the function type that the export is cast to, so a wrong field type in
// the table would show only when the function is called.
template <typename F> bool Resolve(const platform::DynamicLibrary& Module, const char* Name, F& Slot) {
    Slot = Module.function<F>(Name);
    return Slot != nullptr;
}

// Stops at the first missing export and leaves the rest of the table null, so the caller must drop
// the table on false. A new export needs both a field in TCryptoFunctions and a line here.
bool ResolveAll(const platform::DynamicLibrary& m, TCryptoFunctions& f) {
    return Resolve(m, "VdInitialize", f.VdInitialize) && Resolve(m, "VdFinalize", f.VdFinalize) &&
           Resolve(m, "VdSetSettings", f.VdSetSettings) && Resolve(m, "VdReadPrivateKey", f.VdReadPrivateKey) &&
           Resolve(m, "VdFreeCertOwnerInfo", f.VdFreeCertOwnerInfo) &&
           Resolve(m, "VdGetPrivateKeyMedia", f.VdGetPrivateKeyMedia) &&
           Resolve(m, "VdShowOwnCertificate", f.VdShowOwnCertificate) &&
           Resolve(m, "VdResetPrivateKey", f.VdResetPrivateKey) &&
           Resolve(m, "VdSelectGatewayCert", f.VdSelectGatewayCert) &&
           Resolve(m, "VdGetCertOwnerInfo", f.VdGetCertOwnerInfo) &&
           Resolve(m, "VdFindClientCert", f.VdFindClientCert) &&
           Resolve(m, "VdFindGatewayCert", f.VdFindGatewayCert) && Resolve(m, "VdProtectData", f.VdProtectData) &&
           Resolve(m, "VdAllocateData", f.VdAllocateData) && Resolve(m, "VdFreeData", f.VdFreeData) &&
           Resolve(m, "VdShowProtectDataInfo", f.VdShowProtectDataInfo) &&
           Resolve(m, "VdFreeProtectDataInfo", f.VdFreeProtectDataInfo) &&
           Resolve(m, "VdChangePrivateKeyPassword", f.VdChangePrivateKeyPassword) &&
           Resolve(m, "VdBackupPrivateKey", f.VdBackupPrivateKey) &&
           Resolve(m, "VdDestroyPrivateKey", f.VdDestroyPrivateKey) &&
           Resolve(m, "VdShowCertificates", f.VdShowCertificates) && Resolve(m, "VdShowCRLs", f.VdShowCRLs) &&
           Resolve(m, "VdGetErrorDescr", f.VdGetErrorDescr);
}

} // namespace

QString CryptoLibraryFolder() {
    if (!FFolder.isEmpty()) {
        return FFolder;
    }
    return QFileInfo(QString::fromStdString(platform::executablePath())).absolutePath();
}

// Takes effect at the next load; a module already loaded stays in use until it is unloaded.
void SetCryptoLibraryFolder(const QString& Folder) {
    FFolder = Folder;
}

bool LoadCryptoLibrary() {
    if (FModule) {
        return true;
    }
    // Module and table are built in locals and published together only when everything has
    // resolved, so a failed load leaves FModule and FFunctions as they were.
    auto module = std::make_unique<platform::DynamicLibrary>();
    const QString path = QDir(CryptoLibraryFolder()).absoluteFilePath(QStringLiteral("Veldan.so"));
    if (!module->open(QFile::encodeName(path).toStdString())) {
        return false;
    }
    TCryptoFunctions functions;
    if (!ResolveAll(*module, functions)) {
        return false; // the module goes with its holder
    }
    FModule = std::move(module);
    FFunctions = functions;
    return true;
}

const TCryptoFunctions* CryptoFunctions() {
    return FModule ? &FFunctions : nullptr;
}

void UnloadCryptoLibrary() {
    // The table is emptied along with the module, because its pointers lead into the module's
    // code. VdFinalize is not called here; that is the work of DoneCrypto.
    FFunctions = TCryptoFunctions{};
    FModule.reset();
}

void InitCrypto(bool Silent) {
    if (!LoadCryptoLibrary()) {
        throw EClientError(kCryptoNotLoaded);
    }
    int32_t code = 0;
    char text[1025] = {};
    // The first argument is -1 for a silent start and 0 for an interactive one; a result of 0
    // means failure. The text buffer starts zeroed, so a library that writes nothing leaves an
    // empty message, and the general text with the code is used instead.
    if (FFunctions.VdInitialize(Silent ? -1 : 0, &code, text) == 0) {
        QString message = LibraryText(text, sizeof text);
        // Unloads before the throw, so the next InitCrypto begins again with a fresh load.
        DoneCrypto();
        if (message.isEmpty()) {
            message = QStringLiteral("Не вдалося запустити криптобібліотеку (код помилки %1). Перевірте "
                                     "налаштування криптобібліотеки і перезапустіть програму.")
                          .arg(code);
        }
        throw EClientError(message);
    }
}

void DoneCrypto() {
    // Makes a second call harmless. VdFinalize has to come before the unload, which clears the
    // very pointer it is called through.
    if (FModule) {
        FFunctions.VdFinalize();
        UnloadCryptoLibrary();
    }
}

QString LibraryText(const char* Text, size_t Size) {
    if (!Text) {
        return QString();
    }
    // The search for the NUL ends at Size: "abc" and a NUL in a buffer of 65 gives 3, while 65
    // bytes without a NUL give 65.
    const size_t length = ::strnlen(Text, Size);
    const std::string utf8 = platform::cp1251ToUtf8(std::string_view(Text, length));
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString LibraryText(const char* Text) {
    return Text ? LibraryText(Text, std::strlen(Text)) : QString();
}

QByteArray TextForLibrary(const QString& Text) {
    // The text passes through UTF-8 on its way to Windows-1251, the reverse of LibraryText. The
    // pointer from constData() is valid only while the returned array lives, so callers keep it in
    // a local during the library call.
    const std::string ansi = platform::utf8ToCp1251(Text.toStdString());
    return QByteArray(ansi.data(), qsizetype(ansi.size())); // QByteArray keeps a NUL after its data
}
