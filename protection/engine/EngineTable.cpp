// The engine's table of 173 operations (slot order in VdEngine.h, checked there by
// static_asserts) and the construction of the engine. Slots whose operations are not built
// yet answer 0 (failure) until their part lands.
#include "protection/engine/PkiEngine.h"
#include "protection/engine/EngineCms.h"
#include "protection/engine/EngineKeys.h"
#include "protection/engine/EngineTsp.h"
#include "protection/engine/EngineRevocation.h"

#include <cstring>
#include <new>

namespace veldan::engine {

namespace {

// Fills one constant table of function pointers and gives each engine that create() makes a
// pointer to it. Named operations are assigned directly, placeholder slots get a function that
// returns 0, and four installers then put in the operations kept in other parts. The engines hold
// no copy of the table, so they share the same operations.
int32_t unbuilt(PkiEngine*, ...) { return 0; }

// N is deduced from the array, so a placeholder group that changes its size in the table needs no
// change here.
template <size_t N> void fill(PkiUnbuiltOp (&slots)[N]) {
    for (PkiUnbuiltOp& slot : slots) {
        slot = unbuilt;
    }
}

PkiEngineOps makeOperations() {
    // Starts with null in the slots. A slot left out below would stay null and could not be
    // called, so gaps between named operations need fill or unbuilt.
    PkiEngineOps ops{};
    ops.ReadFileToBlob = ReadFileToBlob;
    ops.WriteBlobToFile = WriteBlobToFile;
    ops.GetFormats = GetFormats;
    ops.AllocateBlob = AllocateBlob;
    ops.FreeBlob = FreeBlob;
    ops.BlobsEqual = BlobsEqual;
    ops.CompareTimes = CompareTimes;
    ops.GetDstStart = GetDstStart;
    ops.GetDstEnd = GetDstEnd;
    ops.IsDst = IsDst;
    ops.UtcToLocal = UtcToLocal;
    ops.LocalToUtc = LocalToUtc;
    ops.AllocatePages = AllocatePages;
    ops.FreePages = FreePages;
    ops.BuildName = BuildName;
    ops.SplitName = SplitName;
    ops.HashName = HashName;
    ops.DecodeCertificate = DecodeCertificate;
    ops.VerifyCertificate = VerifyCertificate;
    ops.VerifyWithCertificate = VerifyWithCertificate;
    ops.IsSelfIssued = IsSelfIssued;
    ops.GetValidity = GetValidity;
    ops.GetSubjectInfo = GetSubjectInfo;
    ops.GetIssuerAndSerial = GetIssuerAndSerial;
    ops.GetPublicKeys = GetPublicKeys;
    ops.GetKeyUsage = GetKeyUsage;
    ops.GetExtKeyUsage = GetExtKeyUsage;
    ops.GetPolicy = GetPolicy;
    ops.GetBasicConstraints = GetBasicConstraints;
    ops.GetCrlPoint = GetCrlPoint;
    ops.GetEnhancedMark = GetEnhancedMark;
    ops.KeyIdToHex = KeyIdToHex;
    ops.HexToKeyId = HexToKeyId;
    ops.SerialToHex = SerialToHex;
    ops.HexToSerial = HexToSerial;
    ops.HexPairToByte = HexPairToByte;
    ops.BytesToHex = BytesToHex;
    ops.KeyUsageText = KeyUsageText;
    ops.ExtKeyUsageText = ExtKeyUsageText;
    ops.PolicyText = PolicyText;
    ops.GetWord1 = GetWord1;
    ops.GetWord2 = GetWord2;
    ops.GetWord3 = GetWord3;
    ops.SubjectTypeText = SubjectTypeText;
    ops.DefaultExtKeyUsages = DefaultExtKeyUsages;
    ops.RegistryExtKeyUsages = RegistryExtKeyUsages;
    ops.RegistryExtKeyUsageText = RegistryExtKeyUsageText;
    ops.IsExpiredAt = IsExpiredAt;
    ops.IsExpiredNow = IsExpiredNow;
    ops.IsKeyPeriodExpiredNow = IsKeyPeriodExpiredNow;
    ops.CheckExpiryNow = CheckExpiryNow;
    ops.IsCertificateOfKind = IsCertificateOfKind;
    ops.KeyAgreementMatch = KeyAgreementMatch;
    ops.VerifyWithCertificate43 = VerifyWithCertificate; // the same body as slot 31
    fill(ops.Slots17To26);
    ops.Slot28 = unbuilt;
    ops.Slot30 = unbuilt;
    fill(ops.Slots32To38);
    fill(ops.Slots40To42);
    ops.Slot44 = unbuilt;
    fill(ops.Slots64To104);
    ops.Slot116 = unbuilt;
    fill(ops.Slots118To119);
    fill(ops.Slots121To172);
    // The installers must run after the fills, because they write into the same placeholder
    // groups; a fill placed later would put unbuilt back over their operations.
    installCmsOperations(ops);
    installKeyOperations(ops);
    installRevocationOperations(ops);
    installTspOperations(ops);
    return ops;
}

const PkiEngineOps kOperations = makeOperations();

} // namespace

const PkiEngineOps& operations() { return kOperations; }

// Returns an empty pointer when memory runs out, so the caller has to test the result.
std::unique_ptr<PkiEngine> create() {
    std::unique_ptr<PkiEngine> engine(new (std::nothrow) PkiEngine);
    if (engine) {
        // Clears the whole object, so Ops can be set only after this line.
        std::memset(engine.get(), 0, sizeof(PkiEngine));
        engine->Ops = &kOperations;
    }
    return engine;
}

} // namespace veldan::engine
