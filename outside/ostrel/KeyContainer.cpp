// The key container (class 4882, interface 4116): a private key under a password. PBKDF2
// with HMAC-GOST 34.311 gives the key, GOST 28147 in CFB encrypts, a GOST 28147 MAC over
// everything before it tells a wrong password or a changed byte; all three through the
// crypto provider. Layout in OstrelKeys.h. Derived keys and plain key bytes are wiped.
#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/KeyContainer.h"

#include "protection/include/CryptoProvider.h"

#include <openssl/crypto.h>

#include <cstring>

namespace ostrel {

namespace {

// Turns a private key into a password-protected DER container and back. protect encodes the key,
// draws a salt and an IV, derives a cipher key and a MAC key from the password, encrypts, and
// computes the MAC over the encoded fields; open derives the same keys, checks the MAC and only
// then decrypts. decode and encode move the container itself between DER and the members without
// needing a password. The fields are replaced together at the end of a successful decode or
// protect, and macked_ holds the exact bytes the MAC covers.
constexpr char kOidPbkdf2[] = "1.2.840.113549.1.5.12";
constexpr char kOidHmacGost[] = "1.2.804.2.1.1.1.1.1.2";
constexpr char kOidGostCfb[] = "1.2.804.2.1.1.1.1.1.1.3";
constexpr size_t kBlock = 32; // GOST 34.311 block and hash size
// Bounds the derivation work in both directions: protect refuses a larger count and decode refuses
// a container that asks for one.
constexpr int64_t kMaxIterations = 10000000;

// Wipes a buffer when the scope ends.
struct Wipe {
    // Holds a bare pointer, so the buffer must not be resized or freed while this lives. Declaring
    // it after the buffer makes it run first when the scope ends, while the memory is still there.
    void* data;
    size_t size;
    ~Wipe() { OPENSSL_cleanse(data, size); }
};

KeyContainer* containerOf(OstObject* self) { return as<KeyContainer>(self); }

int32_t opOpen(OstObject* self, const char* password, OstObject** privateKey) {
    // The result is cleared before the other checks, so every failure, even a bad argument, leaves
    // null in it.
    if (privateKey) {
        *privateKey = nullptr;
    }
    KeyContainer* c = containerOf(self);
    if (!c || !password || !privateKey) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return c->open(password, privateKey); });
}

int32_t opProtect(OstObject* self, OstObject* privateKey, const char* password,
                  int32_t iterations) {
    KeyContainer* c = containerOf(self);
    PrivateKey* key = as<PrivateKey>(privateKey);
    if (!c || !key || !password) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return c->protect(*key, password, iterations); });
}

const OstKeyContainerOps kContainerOps = {OST_OBJECT_BASE_OPS, opOpen, opProtect};

// The cipher and MAC keys of the password.
int32_t deriveKeys(const char* password, const std::vector<uint8_t>& salt, int64_t iterations,
                   uint8_t cipherKey[32], uint8_t macKey[32]) {
    // PBKDF2 runs once for a 32-byte master, and two HMACs over the labels "enc" and "mac" split
    // it into separate keys. The labels are part of the format: changing one makes existing
    // containers impossible to open.
    uint8_t master[32];
    Wipe wipe{master, sizeof master};
    int32_t r = pbkdf2Gost(reinterpret_cast<const uint8_t*>(password), std::strlen(password),
                           salt.data(), salt.size(), iterations, master);
    if (r == OST_OK) {
        r = hmacGost(master, sizeof master, reinterpret_cast<const uint8_t*>("enc"), 3, cipherKey);
    }
    if (r == OST_OK) {
        r = hmacGost(master, sizeof master, reinterpret_cast<const uint8_t*>("mac"), 3, macKey);
    }
    return r;
}

int32_t macOf(VdCryptoProvider* p, const uint8_t key[32], const std::vector<uint8_t>& data,
              uint8_t mac[4]) {
    // ProtectBlock also writes output to scratch, cut and padding; those are dropped and only the
    // MAC is kept.
    std::vector<uint8_t> scratch(data.size());
    uint8_t cut[8];
    uint32_t padding = 0;
    return p->ops->ProtectBlock(p, nullptr, nullptr, nullptr, nullptr, key, data.data(),
                                static_cast<uint32_t>(data.size()), scratch.data(), cut,
                                &padding, mac) == VD_CP_OK
               ? OST_OK
               : OST_E_FAILED;
}

} // namespace

int32_t hmacGost(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
                 uint8_t out[32]) {
    VdCryptoProvider* p = provider();
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    uint8_t block[kBlock] = {};
    Wipe wipeBlock{block, sizeof block};
    // As in standard HMAC, a key longer than the block is hashed down to 32 bytes, and a shorter
    // one is padded with the zeros block was initialised with.
    if (keyLength > kBlock) {
        if (p->ops->Hash(p, nullptr, nullptr, key, static_cast<uint32_t>(keyLength), block) !=
            VD_CP_OK) {
            return OST_E_FAILED;
        }
    } else {
        std::memcpy(block, key, keyLength);
    }
    // The data is copied in here before anything is written to out, so out may be the same buffer
    // as data. pbkdf2Gost depends on that.
    std::vector<uint8_t> inner(kBlock + length);
    Wipe wipeInner{inner.data(), inner.size()};
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = block[i] ^ 0x36;
    }
    std::memcpy(inner.data() + kBlock, data, length);
    uint8_t outer[2 * kBlock];
    Wipe wipeOuter{outer, sizeof outer};
    for (size_t i = 0; i < kBlock; ++i) {
        outer[i] = block[i] ^ 0x5C;
    }
    // The inner hash lands in the second half of outer, right behind the 0x5C pad, so the second
    // call hashes pad and inner digest as one run.
    if (p->ops->Hash(p, nullptr, nullptr, inner.data(), static_cast<uint32_t>(inner.size()),
                     outer + kBlock) != VD_CP_OK ||
        p->ops->Hash(p, nullptr, nullptr, outer, sizeof outer, out) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    return OST_OK;
}

int32_t pbkdf2Gost(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                   size_t saltLength, int64_t iterations, uint8_t out[32]) {
    std::vector<uint8_t> first(salt, salt + saltLength);
    // The salt is followed by the block number 1 as four big-endian bytes. One block is all that
    // is made, since the output is exactly one hash long.
    first.insert(first.end(), {0, 0, 0, 1});
    uint8_t u[32];
    Wipe wipe{u, sizeof u};
    if (int32_t r = hmacGost(password, passwordLength, first.data(), first.size(), u); r != OST_OK) {
        return r;
    }
    std::memcpy(out, u, sizeof u);
    // Starts at 1 because the first HMAC is already in out: a count of 3 runs two more rounds and
    // gives U1 ^ U2 ^ U3.
    for (int64_t i = 1; i < iterations; ++i) {
        if (int32_t r = hmacGost(password, passwordLength, u, sizeof u, u); r != OST_OK) {
            // Earlier rounds have already left a partial key in out, so it is wiped before the
            // error goes back.
            OPENSSL_cleanse(out, 32);
            return r;
        }
        for (size_t j = 0; j < sizeof u; ++j) {
            out[j] ^= u[j];
        }
    }
    return OST_OK;
}

KeyContainer::KeyContainer() : Object(&kContainerOps.base, OST_IID_KEY_CONTAINER) {}

int32_t KeyContainer::encode(Blob* out) {
    if (!set_) {
        return OST_E_EMPTY;
    }
    // The covered bytes are written back unchanged with the MAC behind them, so a decoded
    // container keeps a MAC that still matches.
    der::Bytes content = macked_;
    der::Bytes mac = der::octets(mac_);
    content.insert(content.end(), mac.begin(), mac.end());
    return blobOf(der::tlv(0x30, content), out);
}

int32_t KeyContainer::decode(const Blob* der) {
    if (!der || !der->Data || der->Length <= 0) {
        return OST_E_ARGUMENT;
    }
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, der->Data, static_cast<size_t>(der->Length), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader r(c, n);
    // c is reused below for the OIDs, so the start of the covered bytes is saved here.
    const uint8_t* start = c;
    int64_t version = 0;
    const uint8_t *kdf = nullptr, *cipher = nullptr, *encrypted = nullptr, *v = nullptr;
    size_t kdfLength = 0, cipherLength = 0, encryptedLength = 0, vLength = 0;
    if (!r.next(0x02, v, vLength) || !der::smallInteger(v, vLength, version) || version != 1 ||
        !r.next(0x30, kdf, kdfLength) || !r.next(0x30, cipher, cipherLength) ||
        !r.next(0x04, encrypted, encryptedLength)) {
        return OST_E_DECODE;
    }
    // The encrypted field is the last one covered, so its end is also the end of the MAC input.
    // The tag and length of the MAC element lie beyond it.
    const uint8_t* macEnd = encrypted + encryptedLength;
    const uint8_t* mac = nullptr;
    size_t macLength = 0;
    if (!r.next(0x04, mac, macLength) || macLength != VD_CP_MAC_SIZE || !r.atEnd()) {
        return OST_E_DECODE;
    }
    der::Reader k(kdf, kdfLength);
    const uint8_t *salt = nullptr, *count = nullptr;
    size_t saltLength = 0, countLength = 0;
    int64_t iterations = 0;
    // The two algorithm ids, the salt size and the iteration range must match exactly what protect
    // writes; nothing else is accepted, nor are extra fields at the end.
    if (!k.next(0x06, c, n) || der::oidText(c, n) != kOidPbkdf2 || !k.next(0x04, salt, saltLength) ||
        saltLength != OST_CONTAINER_SALT_SIZE || !k.next(0x02, count, countLength) ||
        !der::smallInteger(count, countLength, iterations) ||
        iterations < OST_CONTAINER_MIN_ITERATIONS || iterations > kMaxIterations ||
        !k.next(0x06, c, n) || der::oidText(c, n) != kOidHmacGost || !k.atEnd()) {
        return OST_E_DECODE;
    }
    der::Reader ci(cipher, cipherLength);
    const uint8_t* iv = nullptr;
    size_t ivLength = 0;
    if (!ci.next(0x06, c, n) || der::oidText(c, n) != kOidGostCfb || !ci.next(0x04, iv, ivLength) ||
        ivLength != VD_CP_IV_SIZE || !ci.atEnd() || encryptedLength == 0) {
        return OST_E_DECODE;
    }
    // Members change only after all the checks, so a refused blob leaves the earlier contents
    // usable.
    salt_.assign(salt, salt + saltLength);
    iterations_ = iterations;
    iv_.assign(iv, iv + ivLength);
    encrypted_.assign(encrypted, encrypted + encryptedLength);
    mac_.assign(mac, mac + macLength);
    macked_.assign(start, macEnd);
    set_ = true;
    return OST_OK;
}

int32_t KeyContainer::open(const char* password, OstObject** privateKey) {
    VdCryptoProvider* p = provider();
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    if (!set_) {
        return OST_E_EMPTY;
    }
    // The first 32 bytes are the cipher key, the last 32 the MAC key, and one Wipe covers both.
    uint8_t keys[64];
    Wipe wipeKeys{keys, sizeof keys};
    if (int32_t r = deriveKeys(password, salt_, iterations_, keys, keys + 32); r != OST_OK) {
        return r;
    }
    uint8_t mac[VD_CP_MAC_SIZE];
    if (int32_t r = macOf(p, keys + 32, macked_, mac); r != OST_OK) {
        return r;
    }
    // A wrong password gives a different MAC key and so ends here, before any decryption.
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (CRYPTO_memcmp(mac, mac_.data(), sizeof mac) != 0) {
        return OST_E_BAD_SIGNATURE;
    }
    std::vector<uint8_t> plain(encrypted_.size());
    Wipe wipePlain{plain.data(), plain.size()};
    if (p->ops->Gamma(p, VD_CP_GAMMA_FEEDBACK | VD_CP_DECRYPT, nullptr, keys, iv_.data(),
                      encrypted_.data(), static_cast<uint32_t>(encrypted_.size()),
                      plain.data()) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    // On success the new object's reference passes to the caller; if the bytes do not decode, it
    // is released here instead.
    auto* key = new PrivateKey();
    if (int32_t r = key->decodeBytes(plain.data(), plain.size()); r != OST_OK) {
        key->release();
        return r;
    }
    *privateKey = key->face();
    return OST_OK;
}

int32_t KeyContainer::protect(PrivateKey& key, const char* password, int32_t iterations) {
    VdCryptoProvider* p = provider();
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    // A count under the minimum is raised without an error, because decode would refuse the
    // container otherwise.
    int64_t count = iterations < OST_CONTAINER_MIN_ITERATIONS ? OST_CONTAINER_MIN_ITERATIONS
                                                              : iterations;
    if (count > kMaxIterations) {
        return OST_E_ARGUMENT;
    }
    Blob plain{};
    if (int32_t r = key.encode(&plain); r != OST_OK) {
        return r;
    }
    // Wipes and then frees the encoded key on every way out of the function; the order matters
    // because the blob cannot be touched after freeBlob.
    struct PlainWipe {
        Blob& blob;
        ~PlainWipe() {
            OPENSSL_cleanse(blob.Data, static_cast<size_t>(blob.Length));
            freeBlob(&blob);
        }
    } wipePlain{plain};
    std::vector<uint8_t> salt(OST_CONTAINER_SALT_SIZE);
    std::vector<uint8_t> iv(VD_CP_IV_SIZE);
    // Salt and IV are drawn anew on each call, so protecting the same key twice with one password
    // gives different keys and ciphertext.
    if (p->ops->RandomPreferred(p, salt.data(), static_cast<uint32_t>(salt.size())) != VD_CP_OK ||
        p->ops->RandomPreferred(p, iv.data(), static_cast<uint32_t>(iv.size())) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    uint8_t keys[64];
    Wipe wipeKeys{keys, sizeof keys};
    if (int32_t r = deriveKeys(password, salt, count, keys, keys + 32); r != OST_OK) {
        return r;
    }
    std::vector<uint8_t> encrypted(static_cast<size_t>(plain.Length));
    if (p->ops->Gamma(p, VD_CP_GAMMA_FEEDBACK, nullptr, keys, iv.data(), plain.Data,
                      static_cast<uint32_t>(plain.Length), encrypted.data()) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    // The parts must come in the order decode reads them: version, derivation, cipher, encrypted
    // key. The outer SEQUENCE header is left out of the MAC and added by encode.
    der::Bytes macked = der::integer(1);
    for (const der::Bytes& part :
         {der::sequence({der::oid(kOidPbkdf2), der::octets(salt), der::integer(count),
                         der::oid(kOidHmacGost)}),
          der::sequence({der::oid(kOidGostCfb), der::octets(iv)}), der::octets(encrypted)}) {
        macked.insert(macked.end(), part.begin(), part.end());
    }
    uint8_t mac[VD_CP_MAC_SIZE];
    if (int32_t r = macOf(p, keys + 32, macked, mac); r != OST_OK) {
        return r;
    }
    // Stored only once the MAC is made, so an error returned above leaves the previous container
    // as it was.
    salt_ = salt;
    iterations_ = count;
    iv_ = iv;
    encrypted_ = encrypted;
    mac_.assign(mac, mac + sizeof mac);
    macked_ = macked;
    set_ = true;
    return OST_OK;
}

} // namespace ostrel
