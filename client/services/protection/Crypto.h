// The protection library Veldan.so as the client loads it: one module per process, loaded
// by absolute path from the program's own folder (never along a search path), its exports
// resolved by name into one table, started and stopped. The table is valid only while the
// module is loaded; a module that lacks any of the 23 exports counts as absent and is not
// kept loaded.
#pragma once

#include "protection/include/Veldan.h"

#include <QString>

// The exports, in the order they are resolved.
struct TCryptoFunctions {
    VdInitializeFn VdInitialize = nullptr;
    VdVoidFn VdFinalize = nullptr;
    VdVoidFn VdSetSettings = nullptr;
    VdReadPrivateKeyFn VdReadPrivateKey = nullptr;
    VdFreeCertOwnerInfoFn VdFreeCertOwnerInfo = nullptr;
    VdGetPrivateKeyMediaFn VdGetPrivateKeyMedia = nullptr;
    VdVoidFn VdShowOwnCertificate = nullptr;
    VdVoidFn VdResetPrivateKey = nullptr;
    VdSelectGatewayCertFn VdSelectGatewayCert = nullptr;
    VdGetCertOwnerInfoFn VdGetCertOwnerInfo = nullptr;
    VdFindClientCertFn VdFindClientCert = nullptr;
    VdFindGatewayCertFn VdFindGatewayCert = nullptr;
    VdProtectDataFn VdProtectData = nullptr;
    VdAllocateDataFn VdAllocateData = nullptr;
    VdFreeDataFn VdFreeData = nullptr;
    VdShowProtectDataInfoFn VdShowProtectDataInfo = nullptr;
    VdFreeProtectDataInfoFn VdFreeProtectDataInfo = nullptr;
    VdVoidFn VdChangePrivateKeyPassword = nullptr;
    VdVoidFn VdBackupPrivateKey = nullptr;
    VdVoidFn VdDestroyPrivateKey = nullptr;
    VdVoidFn VdShowCertificates = nullptr;
    VdVoidFn VdShowCRLs = nullptr;
    VdGetErrorDescrFn VdGetErrorDescr = nullptr;
};

// The error text of "no library": the module or one of its exports is missing.
extern const QString kCryptoNotLoaded; // "Can not load crypto library."

// Already loaded → true. Otherwise loads <folder>/Veldan.so and resolves the table; false
// (and nothing kept loaded) when the file or any export is missing.
bool LoadCryptoLibrary();
// The table, or nullptr when the module is not loaded.
const TCryptoFunctions* CryptoFunctions();
// Unloads the module when loaded and forgets it.
void UnloadCryptoLibrary();
// Loads (raises EClientError kCryptoNotLoaded when that fails) and starts the library:
// interactive unless Silent. A failed start raises the library's own text; the module is
// then stopped and unloaded again.
void InitCrypto(bool Silent);
// Stops and unloads the library when it is loaded.
void DoneCrypto();

// The folder the module is loaded from: the program's own folder unless a test has set
// another one (an absolute path; empty goes back to the program's folder).
QString CryptoLibraryFolder();
void SetCryptoLibraryFolder(const QString& Folder);

// A text of the library: Windows-1251 bytes up to the first NUL, but never past Size bytes
// (a buffer the library filled to its end without a NUL). Null gives an empty text.
QString LibraryText(const char* Text, size_t Size);
// A text of the library that lives on its heap (NUL-terminated by the library's contract).
QString LibraryText(const char* Text);
// A text for the library: Windows-1251 bytes with a NUL after them.
QByteArray TextForLibrary(const QString& Text);
