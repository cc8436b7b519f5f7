// See ViewerPki.h.
#include "ViewerPki.h"

#include "protection/include/VdEngineKeys.h"
#include "protection/include/VdEngineRevocation.h"

#include <QtGlobal>

#include <cstring>
#include <stdexcept>

namespace viewertests {
namespace {

Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

} // namespace

ViewerPki* ViewerPki::instance() {
    static std::unique_ptr<ViewerPki> made = [] {
        std::unique_ptr<ViewerPki> pki(new ViewerPki);
        std::string error;
        if (!pki->make(error)) {
            qWarning("the test PKI could not be made: %s", error.c_str());
            pki.reset();
        }
        return pki;
    }();
    return made.get();
}

bool ViewerPki::make(std::string& error) {
    if (!env_.open(PROJECT_BIN_DIR, 20, error)) {
        return false;
    }
    try {
        testca::PkiSettings settings;
        entities_ = testca::makePki(env_, settings);
        for (auto& [name, der] : testca::makeCrls(env_, entities_, settings)) {
            crls_[name] = der;
        }
        const testca::Entity& ca = entity("intermediate-ca");
        testca::CrlPlan bare;
        bare.number = 7;
        bare.thisUpdate = SystemTime{2026, 5, 0, 30, 9, 15, 0, 0};
        bare.hasNextUpdate = false;
        crls_["empty.crl"] = testca::makeCrl(env_, ca, bare);
        testca::CrlPlan listed = bare;
        listed.number = 8;
        listed.hasNextUpdate = true;
        listed.nextUpdate = SystemTime{2026, 6, 0, 6, 9, 15, 0, 0};
        for (int i = 0; i < 3; ++i) {
            testca::CrlEntryPlan entry;
            entry.serial[19] = static_cast<uint8_t>(0x11 * (i + 1));
            entry.serial[18] = 0x0A;
            entry.time = SystemTime{2026, 5, 0, static_cast<uint16_t>(10 + i), 12, 0, 0, 0};
            entry.reason = i == 2 ? -1 : i + 1; // keyCompromise, cACompromise, no reason
            listed.entries.push_back(entry);
        }
        crls_["entries.crl"] = testca::makeCrl(env_, ca, listed);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

DialogsContext ViewerPki::context() const {
    DialogsContext context{};
    context.Engine = engine();
    context.Formats = formats();
    return context;
}

const testca::Entity& ViewerPki::entity(const std::string& name) const {
    return testca::entityNamed(entities_, name);
}

const Bytes& ViewerPki::crlBytes(const std::string& name) const {
    auto it = crls_.find(name);
    if (it == crls_.end()) {
        throw std::runtime_error("no CRL " + name);
    }
    return it->second;
}

Held ViewerPki::decodeCertificate(const Bytes& der) const {
    Blob blob = view(der);
    OstObject* object = nullptr;
    engine()->Ops->DecodeCertificate(engine(), formats(), &blob, &object);
    return Held(object);
}

Held ViewerPki::decodeRequest(const Bytes& der) const {
    Blob blob = view(der);
    OstObject* object = nullptr;
    PkiOps_DecodeRequest(engine())(engine(), formats(), &blob, &object);
    return Held(object);
}

Held ViewerPki::decodeCrl(const Bytes& der) const {
    Blob blob = view(der);
    OstObject* object = nullptr;
    PkiOps_DecodeCrl(engine())(engine(), formats(), &blob, &object);
    return Held(object);
}

Held ViewerPki::certificate(const std::string& name) const {
    return decodeCertificate(entity(name).certificate);
}

Held ViewerPki::request(const std::string& name) const {
    return decodeRequest(entity(name).request);
}

Held ViewerPki::crl(const std::string& name) const {
    return decodeCrl(crlBytes(name));
}

} // namespace viewertests
