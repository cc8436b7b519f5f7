// The parameter store's slots: text forms, built-in curves, and the four protected file
// kinds, checked and written through the provider's own slots (6 and 7 for encrypted
// files, 8 and 12 for hashed ones). A file's size is checked before anything else; a
// parameter set's curve is checked (slot 28) before it is handed out or written.
#include "protection/provider/ParameterStore.h"

#include "platform/Cp1251.h"
#include "platform/SafeFile.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#ifndef VELDAN_PARAMETER_FILE_KEY
#error "VELDAN_PARAMETER_FILE_KEY (64 hex digits) is set by the build"
#endif

namespace veldan {

namespace {

constexpr size_t kSbox = VD_CP_SBOX_SIZE;
// A set is stored as the plain memory image of VdParameterSet, so a change to that struct changes
// the file format, and files of another size are then refused by readExact.
constexpr size_t kSet = sizeof(VdParameterSet);
// The offsets 0, 8 and 12 used on the tail in readEncrypted and writeEncrypted follow this layout
// and must change together with it.
constexpr size_t kTail = 8 + 4 + VD_CP_MAC_SIZE; // cut bytes, padding count, MAC

using Bytes = std::vector<uint8_t>;

// The bound provider, or nothing: no slot works before binding.
const VdCryptoProvider* boundProvider(VdParameterStore* self) {
    // A null store and a store without a provider both come out as null, so a slot needs one test
    // for the two.
    return self ? ParameterStore::from(self)->provider() : nullptr;
}

std::string filePath(const char* path) {
    return platform::cp1251ToUtf8(path);
}

// The text forms are a few kilobytes; a larger file is refused before it is read.
constexpr uint64_t kMaxTextFile = 256u << 10;

// Through the bounded reader: a FIFO or a device is refused at once, and a file larger
// than its fixed size before a byte of it is read.
bool readExact(const char* path, size_t size, Bytes& out) {
    // The hashed and encrypted read slots do not test path themselves; a null one is refused here.
    if (!path)
        return false;
    auto bytes = platform::readFile(filePath(path), size);
    // The limit given to readFile only stops larger files. This test refuses shorter ones too, so
    // the callers can use fixed offsets into the buffer without further checks.
    if (!bytes || bytes->size() != size)
        return false;
    out = std::move(*bytes);
    return true;
}

bool writeWhole(const char* path, const Bytes& bytes) {
    // A null path from any of the four write slots is refused here, after the file image has
    // already been computed.
    return path && platform::writeFileAtomic(filePath(path), bytes.data(), bytes.size());
}

uint32_t le32(const uint8_t* p) {
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 01 02 00
    // 00 gives 513. writeEncrypted stores the padding count the same way.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool readHashed(VdCryptoProvider* provider, const char* path, size_t size, Bytes& body) {
    Bytes file;
    if (!readExact(path, size + VD_CP_HASH_SIZE, file))
        return false;
    // The file is the body followed by its hash. The body is handed over only once the hash
    // agrees, so on failure the caller's buffer keeps its old content.
    if (provider->ops->HashCompare(provider, nullptr, nullptr, file.data(), uint32_t(size),
                                   file.data() + size) != VD_CP_OK) {
        return false;
    }
    body.assign(file.begin(), file.begin() + ptrdiff_t(size));
    return true;
}

bool readEncrypted(VdCryptoProvider* provider, const char* path, size_t size, Bytes& body) {
    Bytes file;
    if (!readExact(path, size + kTail, file))
        return false;
    // UnprotectBlock writes through body.data(), so the room must exist beforehand. After a
    // failure the content of body is not to be used; the callers copy from it only when this
    // function returns true.
    body.assign(size, 0);
    const uint8_t* tail = file.data() + size;
    // The tail supplies the cut bytes at 0, the padding count at 8 and the MAC at 12. The null
    // arguments stand in the same places as in writeEncrypted; both sides have to agree on them
    // and on the key for a written file to be read back.
    return provider->ops->UnprotectBlock(provider, nullptr, nullptr, nullptr, nullptr,
                                         fileProtectionKey(), file.data(), uint32_t(size), tail,
                                         le32(tail + 8), tail + 12, body.data()) == VD_CP_OK;
}

bool writeHashed(VdCryptoProvider* provider, const char* path, const void* body, size_t size) {
    Bytes file(size + VD_CP_HASH_SIZE);
    std::memcpy(file.data(), body, size);
    if (provider->ops->Hash(provider, nullptr, nullptr, body, uint32_t(size), file.data() + size) !=
        VD_CP_OK) {
        return false;
    }
    return writeWhole(path, file);
}

bool writeEncrypted(VdCryptoProvider* provider, const char* path, const void* body, size_t size) {
    Bytes file(size + kTail, 0);
    uint8_t* tail = file.data() + size;
    uint32_t padding = 0;
    // The encrypted body goes to the front of the buffer, the cut bytes to the start of the tail
    // and the MAC to offset 12. The four bytes between them stay free for the padding count, known
    // only after this call.
    if (provider->ops->ProtectBlock(provider, nullptr, nullptr, nullptr, nullptr,
                                    fileProtectionKey(), body, uint32_t(size), file.data(), tail,
                                    &padding, tail + 12) != VD_CP_OK) {
        return false;
    }
    // Low byte first, as le32 reads it: a count of 5 is stored as 05 00 00 00.
    for (size_t b = 0; b < 4; ++b)
        tail[8 + b] = uint8_t(padding >> (8 * b));
    return writeWhole(path, file);
}

// The curve of a set passes the provider's check (slot 28).
bool curveAccepted(VdCryptoProvider* provider, const VdParameterSet& set) {
    // The check works on a copy, so anything CompleteParameters fills in stays in block and the
    // set keeps the values it came with. The S-box is not part of this check.
    VdCurveParameters block{set.field, set.curve};
    return provider->ops->CompleteParameters(provider, &block) == VD_CP_OK;
}

bool setOut(VdCryptoProvider* provider, const Bytes& body, VdParameterSet* out) {
    VdParameterSet set;
    // Copying avoids reading a struct directly out of a byte buffer. The body must hold at least
    // sizeof set bytes, which both callers ensure by reading kSet bytes. The caller's set is
    // written only after the curve is accepted.
    std::memcpy(&set, body.data(), sizeof set);
    if (!curveAccepted(provider, set))
        return false;
    *out = set;
    return true;
}

// Declares provider in the calling slot and returns 0 from that slot when none is bound. It
// dereferences self, so each slot tests self for null before using it.
#define STORE_PROVIDER(self)                                                                       \
    VdCryptoProvider* provider = ParameterStore::from(self)->provider();                           \
    if (!provider)                                                                                 \
    return 0

int32_t slotReadSboxText(VdParameterStore* self, const char* path, uint8_t sbox[64]) {
    // Parsing needs nothing from the provider; it is only required to be bound, as for the other
    // slots.
    if (!boundProvider(self) || !path || !sbox)
        return 0;
    auto text = platform::readTextFile(filePath(path), kMaxTextFile);
    return text && parseSboxText(*text, sbox) ? 1 : 0;
}

int32_t slotReadParameterSetText(VdParameterStore* self, const char* path, VdParameterSet* set) {
    if (!self || !path || !set)
        return 0;
    STORE_PROVIDER(self);
    auto text = platform::readTextFile(filePath(path), kMaxTextFile);
    // Parsed into a local set, so a file that fails to parse or has a refused curve leaves the
    // caller's set unchanged.
    VdParameterSet parsed;
    if (!text || !parseParameterText(*text, parsed) || !curveAccepted(provider, parsed))
        return 0;
    *set = parsed;
    return 1;
}

int32_t slotReadParameterText(VdParameterStore* self, const char* path, VdFieldRecord* field,
                              VdCurveRecord* curve, uint8_t sbox[64]) {
    VdParameterSet set;
    // Reading through the set slot gives this form the same size limit and curve check. The three
    // outputs are written only after all of that has passed.
    if (!field || !curve || !sbox || !slotReadParameterSetText(self, path, &set))
        return 0;
    *field = set.field;
    *curve = set.curve;
    std::memcpy(sbox, set.sbox, kSbox);
    return 1;
}

int32_t slotBuiltInCurve(VdParameterStore* self, int32_t polynomialBasis, int32_t index,
                         VdFieldRecord* field, VdCurveRecord* curve) {
    if (!boundProvider(self) || !field || !curve)
        return 0;
    // Any nonzero polynomialBasis selects the polynomial table. A caller can list a table by
    // counting index up from 0 until the slot returns 0.
    return builtInCurve(polynomialBasis != 0, index, *field, *curve) ? 1 : 0;
}

int32_t slotBindProvider(VdParameterStore* self, VdCryptoProvider* provider) {
    // This slot does not ask for a bound provider, since it is the one that supplies it.
    if (!self || !provider)
        return 0;
    ParameterStore::from(self)->bind(provider);
    return 1;
}

int32_t slotReadEncryptedSbox(VdParameterStore* self, const char* path, uint8_t sbox[64]) {
    if (!self || !sbox)
        return 0;
    STORE_PROVIDER(self);
    Bytes body;
    if (!readEncrypted(provider, path, kSbox, body))
        return 0;
    std::memcpy(sbox, body.data(), kSbox);
    return 1;
}

int32_t slotReadHashedSbox(VdParameterStore* self, const char* path, uint8_t sbox[64]) {
    if (!self || !sbox)
        return 0;
    STORE_PROVIDER(self);
    Bytes body;
    if (!readHashed(provider, path, kSbox, body))
        return 0;
    std::memcpy(sbox, body.data(), kSbox);
    return 1;
}

int32_t slotReadHashedSet(VdParameterStore* self, const char* path, VdParameterSet* set) {
    if (!self || !set)
        return 0;
    STORE_PROVIDER(self);
    Bytes body;
    // The order of the && matters: setOut reads the body as a full set, which holds only after
    // readHashed has succeeded.
    return readHashed(provider, path, kSet, body) && setOut(provider, body, set) ? 1 : 0;
}

int32_t slotReadEncryptedSet(VdParameterStore* self, const char* path, VdParameterSet* set) {
    if (!self || !set)
        return 0;
    STORE_PROVIDER(self);
    Bytes body;
    return readEncrypted(provider, path, kSet, body) && setOut(provider, body, set) ? 1 : 0;
}

int32_t slotWriteEncryptedSbox(VdParameterStore* self, const char* path, const uint8_t sbox[64]) {
    if (!self || !sbox)
        return 0;
    STORE_PROVIDER(self);
    return writeEncrypted(provider, path, sbox, kSbox) ? 1 : 0;
}

int32_t slotWriteHashedSbox(VdParameterStore* self, const char* path, const uint8_t sbox[64]) {
    if (!self || !sbox)
        return 0;
    STORE_PROVIDER(self);
    return writeHashed(provider, path, sbox, kSbox) ? 1 : 0;
}

int32_t slotWriteHashedSet(VdParameterStore* self, const char* path, const VdParameterSet* set) {
    if (!self || !set)
        return 0;
    STORE_PROVIDER(self);
    // The curve is checked first, so a refused set never reaches the disk and an existing file at
    // path is left alone.
    return curveAccepted(provider, *set) && writeHashed(provider, path, set, kSet) ? 1 : 0;
}

int32_t slotWriteEncryptedSet(VdParameterStore* self, const char* path, const VdParameterSet* set) {
    if (!self || !set)
        return 0;
    STORE_PROVIDER(self);
    return curveAccepted(provider, *set) && writeEncrypted(provider, path, set, kSet) ? 1 : 0;
}

// The position in this list is the slot number, with slotBindProvider at 4. Several neighbours
// have the same signature, so swapping two of them would still compile but call the wrong file
// kind.
constexpr VdParameterStoreOps kStoreOps = {
    slotReadSboxText,     slotReadParameterText,  slotReadParameterSetText, slotBuiltInCurve,
    slotBindProvider,     slotReadEncryptedSbox,  slotReadHashedSbox,       slotReadHashedSet,
    slotReadEncryptedSet, slotWriteEncryptedSbox, slotWriteHashedSbox,      slotWriteHashedSet,
    slotWriteEncryptedSet};

} // namespace

ParameterStore::ParameterStore() : VdParameterStore{&kStoreOps} {}

// The key is decoded once, on the first call, into a static array. The pointer therefore stays
// valid for later calls, and the caller must not free it.
const uint8_t* fileProtectionKey() {
    static const auto key = [] {
        constexpr const char* hex = VELDAN_PARAMETER_FILE_KEY;
        static_assert(std::char_traits<char>::length(hex) == 2 * VD_CP_KEY_SIZE,
                      "VELDAN_PARAMETER_FILE_KEY must be 64 hex digits");
        std::array<uint8_t, VD_CP_KEY_SIZE> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Two digits make one byte, the first being the high half: "1F" gives 31. The bytes
            // keep the order in which they are written, unlike the curve numbers, which are
            // reversed.
            bytes[i] = uint8_t(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
        }
        return bytes;
    }();
    return key.data();
}

} // namespace veldan
