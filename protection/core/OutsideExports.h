// The export names that Veldan resolves in each library it loads, in the order in which
// they are bound. One list per library, kept here so that every binding (the crypto
// provider, the connectors, the dialogs binding) and the tests resolve the same names.
#pragma once

#include <array>
#include <string_view>

namespace veldan::exports {

// File names in the library's own folder.
inline constexpr const char* kMorlackFile = "Morlack.so";
inline constexpr const char* kTessalyFile = "Tessaly.so";
inline constexpr const char* kOstrelFile = "Ostrel.so";
inline constexpr const char* kPruskFile = "Prusk.so";
inline constexpr const char* kHalvitFile = "Halvit.so";
inline constexpr const char* kQuindarFile = "Quindar.so";
inline constexpr const char* kQvdlgFile = "Qvdlg.so";

// The primitives: all 35 are required.
inline constexpr std::array<const char*, 35> kMorlack = {
    "DSTU4145SelfTest", "DSTU4145AcquireState", "DSTU4145ReleaseState",
    "DSTU4145SetStateParameters", "DSTU4145GetStateParameters", "DSTU4145GenerateParameters",
    "DSTU4145SignHash", "DSTU4145VerifySignature", "DSTU4145Trace", "DSTU4145HalfTrace",
    "DSTU4145SolveQuadEqual", "DSTU4145PseudoRNGSelfTest", "DSTU4145PseudoRNGInitialize",
    "DSTU4145PseudoRNGDeinitialize", "DSTU4145PseudoRNGGenerateSequence", "ECDHSelfTest",
    "ECDHCalculateSharedKey", "GOST28147SelfTest", "GOST28147AcquireState",
    "GOST28147ReleaseState", "GOST28147SetStateParameters", "GOST28147GetStateParameters",
    "GOST28147EncryptDataSSMode", "GOST28147DecryptDataSSMode", "GOST28147EncryptDataGMode",
    "GOST28147EncryptDataGOFBMode", "GOST28147DecryptDataGOFBMode", "GOST28147GetDataMAC",
    "GOST34311SelfTest", "GOST34311AcquireState", "GOST34311ReleaseState",
    "GOST34311SetStateParameters", "GOST34311GetStateParameters", "GOST34311HashData",
    "GOST34311FinalizeHash"};

// The random source and the statistical test: all 5 are required.
inline constexpr std::array<const char*, 5> kTessaly = {
    "TSCGIsEnable", "TSCGGenerateSequence", "BSTestSequence", "BSReleaseStatistic",
    "CRC32Count"};

inline constexpr std::array<const char*, 3> kOstrel = {"OstInitialize", "OstFinalize",
                                                       "OstGetInterface"};
inline constexpr std::array<const char*, 2> kPrusk = {"PrEnumDeviceTypes", "PrGetInterface"};
inline constexpr std::array<const char*, 4> kQuindar = {
    "QndFreeBlob", "QndTransmitRequestThroughTCP", "QndTransmitRequestThroughHTTP",
    "QndDownloadFileThroughHTTP"};
inline constexpr std::array<const char*, 1> kHalvit = {"GetInterface"};

// The dialogs: the first 17 are required, the last one is optional.
inline constexpr std::array<const char*, 18> kQvdlg = {
    "QvdlgInitialize", "QvdlgShowReadPKDialog", "QvdlgShowWritePKDialog",
    "QvdlgShowDestroyPKDialog", "QvdlgShowChangePKPasswordDialog", "QvdlgShowStateWindow",
    "QvdlgHideStateWindow", "QvdlgShowProxyServerAuthentificationDialog",
    "QvdlgShowWorkParametersDialog", "QvdlgShowCertificatesDialog", "QvdlgShowCRLsDialog",
    "QvdlgGetOrCheckCertificateDialog", "QvdlgGetTypedCertificatesDialog",
    "QvdlgFreeTypedCertificates", "QvdlgShowCMSInformation", "QvdlgShowCertificate",
    "QvdlgShowCRL", "QvdlgShowCertificateRequest"};
inline constexpr size_t kQvdlgRequired = 17;

} // namespace veldan::exports
