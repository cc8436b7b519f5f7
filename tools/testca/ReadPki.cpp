// Reading back a PKI folder that testca wrote, so that tests can share one folder instead
// of making the PKI again (key containers take a while to make and to open); and the small
// pieces of TestPki.h that the making shares.
#include "TestPki.h"

#include "platform/SafeFile.h"

#include <openssl/crypto.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testca {

namespace {

// An unreadable file ends the whole reading with an exception. readPki calls this for the request
// file of each entity, so the root needs one in the folder too, although it is empty.
Bytes readAll(const std::string& path) {
    auto bytes = platform::readFile(path);
    if (!bytes) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(bytes->begin(), bytes->end());
}

void keyOf(const OstKeyPart& part, KeyPair& key) {
    key.curve = part.curve;
    std::memcpy(key.privateKey, part.privateKey, sizeof key.privateKey);
    std::memcpy(key.publicKey, part.publicKey, sizeof key.publicKey);
}

// Opens the container with the entity's password and copies its keys out, so the engine's key
// object is not needed afterwards. Part 0 becomes the signature key and must be there. Part 1
// becomes the agreement key, and without it agreementKey stays null.
void openKeys(Environment& env, Entity& entity) {
    PkiEngine* e = env.engine();
    Blob container{static_cast<int32_t>(entity.container.size()), entity.container.data()};
    OstObject* key = nullptr;
    if (!PkiOps_OpenKeyContainer(e)(e, env.formats(), &container, entity.password.c_str(), &key)) {
        throw std::runtime_error("the container of " + entity.name + " does not open");
    }
    const auto* ops = reinterpret_cast<const OstPrivateKeyOps*>(key->ops);
    OstKeyPart part{};
    bool ok = ops->Part(key, 0, &part) == 0;
    if (ok) {
        entity.signatureKey = std::make_unique<KeyPair>();
        keyOf(part, *entity.signatureKey);
        if (ops->Part(key, 1, &part) == 0) {
            entity.agreementKey = std::make_unique<KeyPair>();
            keyOf(part, *entity.agreementKey);
        }
    }
    // The part still holds a copy of a private key. The wipe and the release come before the throw
    // below, because key is a plain pointer that no destructor would release.
    OPENSSL_cleanse(&part, sizeof part);
    key->ops->Release(key);
    if (!ok) {
        throw std::runtime_error("no key in the container of " + entity.name);
    }
}

} // namespace

// The bytes are copied first, because the blob's memory belongs to the engine and goes back to it
// here.
Bytes take(PkiEngine* e, Blob& blob) {
    Bytes out(blob.Data, blob.Data + blob.Length);
    e->Ops->FreeBlob(e, &blob);
    return out;
}

// The blob points into bytes, so the vector must outlive it and must not be resized meanwhile.
Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

void need(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

std::vector<Entity> readPki(Environment& env, const std::string& folder,
                            const std::vector<std::string>& withKeys,
                            const PkiSettings& settings) {
    std::map<std::string, std::string> passwords;
    std::ifstream passwordFile(folder + "/passwords.txt");
    std::string line;
    while (std::getline(passwordFile, line)) {
        std::istringstream fields(line);
        std::string file;
        std::string password;
        if (line.empty() || line[0] == '#' || !(fields >> file >> password) || file.size() < 5) {
            continue;
        }
        // The password file lists container files and the index lists entities, so the four
        // characters of the extension are cut off: "director.key" becomes "director".
        passwords[file.substr(0, file.size() - 4)] = password;
    }
    std::vector<Entity> entities;
    std::ifstream index(folder + "/index.txt");
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        Entity entity;
        if (line.empty() || line[0] == '#' || !(fields >> entity.name >> entity.issuer)) {
            continue;
        }
        entity.password = passwords[entity.name];
        // The folder's index holds just name and issuer as read here, so the revocation is worked
        // out again from settings.
        revocationOf(settings, entity);
        entity.certificate = readAll(folder + "/" + entity.name + ".cer");
        entity.request = readAll(folder + "/" + entity.name + ".req");
        entity.container = readAll(folder + "/" + entity.name + ".key");
        for (const std::string& name : withKeys) {
            if (name == entity.name) {
                openKeys(env, entity);
            }
        }
        entities.push_back(std::move(entity));
    }
    if (entities.empty()) {
        throw std::runtime_error("no PKI in " + folder);
    }
    return entities;
}

} // namespace testca
