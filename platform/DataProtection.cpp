/*
 * Seals data for the current user with AES-256-GCM under a random key kept in a file in the user's
 * configuration folder. Both directions get the key through userKey, which creates the file on
 * first use, and wipe their copy afterwards. A sealed blob is the marker, the nonce, the
 * ciphertext and the tag, in that order. The text functions wrap such a blob in base64 behind a
 * prefix, and pass stored text without that prefix through unchanged.
 */
#include "platform/DataProtection.h"

#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr uint8_t kMarker[4] = {'T', 'D', 'P', '1'};
// This is the default GCM nonce length in OpenSSL, so no call sets it; another size would need one
// before the key and nonce are given.
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kKey = 32;
constexpr const char* kTextMarker = "dp1:";

// The key file as it stands: only a file of this user that nobody else can read is trusted.
std::optional<Bytes> readKey(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the S_ISREG test even when its target
    // would qualify.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    auto key = readFile(path, kKey);
    // A file of any other length is refused and its content wiped.
    if (key && key->size() == kKey) {
        return key;
    }
    if (key) {
        OPENSSL_cleanse(key->data(), key->size());
    }
    return std::nullopt;
}

// Puts a new random key in place unless a key file exists already. The key is written in
// full to a temporary file and then linked under the key's name, which fails when the name
// exists: two processes that start together cannot both create the key, and a reader never
// sees half a key. Whoever lost reads the winner's key afterwards.
void createKeyIfMissing(const std::string& path) {
    Bytes key(kKey);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return;
    }
    // mkstemp replaces the six X in place. The temporary file lies in the same folder because link
    // and rename work only within one file system.
    std::string temp = path + ".newXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        OPENSSL_cleanse(key.data(), key.size());
        return;
    }
    // The data is flushed before the file gets its final name, so a crash should not leave that
    // name on an incomplete key.
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    OPENSSL_cleanse(key.data(), key.size());
    // EEXIST means another process was first; its key stays and this one is dropped with the
    // temporary file.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        // A file system without hard links: a rename that refuses to replace does the same.
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    }
    ::unlink(temp.c_str());
}

// Loads the user's key, creating it on first use.
std::optional<Bytes> userKey() {
    // Serialises the threads of this process; between processes the link step does that work.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const std::string path = userConfigFolder() + "/dataprotection.key";
    struct stat st {};
    // Only a missing file leads to creation. An existing but unusable key is never replaced, since
    // that would make everything sealed under it unreadable.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        createKeyIfMissing(path);
    }
    return readKey(path);
}

std::string base64(const Bytes& data) {
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte: 32 bytes of data need
    // 44 characters plus 1, and the resize cuts that one off.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                            static_cast<int>(data.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::optional<Bytes> unbase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Bytes out(text.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as data bytes. For 44 characters ending in one '=' it returns
    // 33, and taking off 1 gives the true 32.
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') {
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

} // namespace

bool looksProtected(const Bytes& data) {
    // The smallest sealed blob, for empty data, has 4 + 12 + 16 = 32 bytes. The size test comes
    // first so that the comparison stays in range.
    return data.size() >= sizeof kMarker + kNonce + kTag &&
           std::equal(std::begin(kMarker), std::end(kMarker), data.begin());
}

Bytes protectForUser(const Bytes& data) {
    auto key = userKey();
    if (!key) {
        // An empty result means failure and cannot be mistaken for a blob, which has at least 32
        // bytes.
        return {};
    }
    Bytes out(sizeof kMarker + kNonce + data.size() + kTag);
    std::copy(std::begin(kMarker), std::end(kMarker), out.begin());
    // These pointers lead into out, so it must not be resized from here on.
    uint8_t* nonce = out.data() + sizeof kMarker;
    uint8_t* body = nonce + kNonce;
    uint8_t* tag = body + data.size();
    // Each call needs a fresh nonce: repeating one under the same key breaks both the secrecy and
    // the authentication of GCM.
    bool ok = RAND_bytes(nonce, kNonce) == 1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    ok = ok && ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1;
    // The marker is authenticated too, so it cannot be swapped.
    ok = ok && EVP_EncryptUpdate(ctx, nullptr, &len, kMarker, sizeof kMarker) == 1;
    ok = ok && EVP_EncryptUpdate(ctx, body, &len, data.data(), static_cast<int>(data.size())) == 1;
    ok = ok && EVP_EncryptFinal_ex(ctx, body + len, &len) == 1;
    // The tag exists only after the final step, so this order is fixed.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key->data(), key->size());
    return ok ? out : Bytes{};
}

std::optional<Bytes> unprotectForUser(const Bytes& sealed) {
    if (!looksProtected(sealed)) {
        return std::nullopt;
    }
    auto key = userKey();
    if (!key) {
        return std::nullopt;
    }
    const uint8_t* nonce = sealed.data() + sizeof kMarker;
    const uint8_t* body = nonce + kNonce;
    size_t bodySize = sealed.size() - sizeof kMarker - kNonce - kTag;
    Bytes tag(body + bodySize, body + bodySize + kTag);
    Bytes out(bodySize);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1;
    // The marker must be fed in exactly as it was when sealing, or the tag will not match.
    ok = ok && EVP_DecryptUpdate(ctx, nullptr, &len, kMarker, sizeof kMarker) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, out.data(), &len, body, static_cast<int>(bodySize)) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1;
    // Only this step checks the tag, which therefore has to be set before it. Until it succeeds,
    // out holds unverified bytes, and on failure they are wiped and not returned.
    ok = ok && EVP_DecryptFinal_ex(ctx, out.data() + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

bool looksProtectedText(const std::string& stored) {
    return stored.rfind(kTextMarker, 0) == 0;
}

std::string protectTextForUser(const std::string& plain) {
    // Empty text still seals to a 32-byte blob, so an empty result here means failure only.
    Bytes sealed = protectForUser(Bytes(plain.begin(), plain.end()));
    if (sealed.empty()) {
        return {};
    }
    return kTextMarker + base64(sealed);
}

// Failure gives an empty string with wasPlain false, the same answer as for empty stored text or a
// sealed empty string. wasPlain becomes true only for non-empty text without the prefix.
std::string unprotectTextForUser(const std::string& stored, bool* wasPlain) {
    if (wasPlain) {
        *wasPlain = false;
    }
    if (!looksProtectedText(stored)) {
        if (wasPlain) {
            *wasPlain = !stored.empty();
        }
        return stored;
    }
    // Skips the four characters of kTextMarker; the two must change together.
    auto sealed = unbase64(stored.substr(4));
    if (!sealed) {
        return {};
    }
    auto plain = unprotectForUser(*sealed);
    if (!plain) {
        return {};
    }
    std::string out(plain->begin(), plain->end());
    OPENSSL_cleanse(plain->data(), plain->size());
    return out;
}

} // namespace platform
