// The test PKI the viewer tests show: made once per test program with the build's own
// engine (testca), with its CRLs and two more of our own (one without entries and without
// a next update, one with entries). Objects are decoded afresh for each use and released
// by their holder.
#pragma once

#include "TestPki.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <map>
#include <memory>
#include <string>

namespace viewertests {

using testca::Bytes;

struct Held {
    OstObject* object = nullptr;
    Held() = default;
    explicit Held(OstObject* o) : object(o) {}
    Held(Held&& other) noexcept : object(other.object) { other.object = nullptr; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

class ViewerPki {
public:
    // The one PKI of the process; nullptr (with a warning) when it could not be made.
    static ViewerPki* instance();

    PkiEngine* engine() const { return env_.engine(); }
    OstrelInterface* formats() const { return env_.formats(); }
    qvdlg::viewers::ViewerEngine viewerEngine() const { return {engine(), formats()}; }
    // A context that lends the engine and the factory, the rest empty.
    DialogsContext context() const;

    const testca::Entity& entity(const std::string& name) const;
    // The PKI's CRLs by file name, and "empty.crl" (no entries, no next update),
    // "entries.crl" (three entries, one without a reason code) and "damaged.crl" (three
    // entries, the middle one with a reason code out of range, so that the engine cannot
    // read it; the signature no longer checks).
    const Bytes& crlBytes(const std::string& name) const;

    // A self-signed CA certificate of the director's keys under this subject (UTF-8, in the
    // engine's name text), made on demand.
    Bytes selfSigned(const std::string& subject) const;
    // A CRL of count entries (serials 1, 2, ...), signed with the director's key under the
    // certificate given (the intermediate CA's when empty: then with its key), made on demand.
    Bytes crlOf(int count, const Bytes& signer = {}) const;

    Held certificate(const std::string& name) const;
    Held request(const std::string& name) const;
    Held crl(const std::string& name) const;
    Held decodeCertificate(const Bytes& der) const;
    Held decodeRequest(const Bytes& der) const;
    Held decodeCrl(const Bytes& der) const;

private:
    ViewerPki() = default;
    bool make(std::string& error);

    mutable testca::Environment env_;
    std::vector<testca::Entity> entities_;
    std::map<std::string, Bytes> crls_;
};

} // namespace viewertests
