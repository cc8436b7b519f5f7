// The viewers' one way to the engine lent by the caller: every query gets zeroed buffers of
// the sizes the engine's header gives, and every text comes back as a QString read within
// its buffer, so an engine that writes nothing (or no NUL) shows an empty text, never
// garbage. Times are turned local by the engine's UtcToLocal.
#pragma once

#include "dialogs/viewers/FieldRows.h"
#include "protection/include/VdEngine.h"

#include <QString>

#include <array>
#include <cstdint>

namespace qvdlg::viewers {

using Serial = std::array<uint8_t, 20>;
using KeyId = std::array<uint8_t, 32>;
using KeyBytes = std::array<uint8_t, OST_KEY_SIZE>;
template <size_t N> using Text = std::array<char, N>;
using NameText = Text<VD_ENGINE_NAME_SIZE>;
using ShortText = Text<VD_ENGINE_TEXT_SIZE>;
using CodeText = Text<VD_ENGINE_CODE_SIZE>;

class ViewerEngine {
public:
    // formats: the context's factory; NULL takes the engine's own.
    ViewerEngine(PkiEngine* engine, OstrelInterface* formats);

    // False when there is no engine or factory to ask: nothing can be shown.
    bool usable() const { return engine_ && formats_; }
    PkiEngine* engine() const { return engine_; }
    OstrelInterface* formats() const { return formats_; }
    const PkiEngineOps& ops() const { return *engine_->Ops; }

    template <size_t N> static QString text(const Text<N>& buffer) { return text(buffer.data(), N); }
    static QString text(const char* buffer, size_t size);

    QString serialHex(const Serial& serial) const;
    QString keyIdHex(const KeyId& keyId) const; // with a blank after every byte
    // A public key of bits bits, with blanks; never more than the key buffer holds.
    QString keyHex(const KeyBytes& key, int32_t bits) const;
    // Local "dd.mm.yyyy hh:nn:ss" (or shorter forms) of a UTC time; a time the engine cannot
    // convert is written as it is.
    QString localTime(const SystemTime& utc, bool withTime = true, bool withSeconds = true) const;
    // The common name of a name text (the seventh component of SplitName).
    QString commonName(const NameText& name) const;

    QString keyUsageText(int32_t flags) const;
    QString extKeyUsageText(const char* oid) const;
    QString policyText(const char* oid) const;
    QString subjectTypeText(int32_t type, int32_t subtype) const;
    QString revocationReasonText(int32_t reason) const;

private:
    PkiEngine* engine_;
    OstrelInterface* formats_;
};

} // namespace qvdlg::viewers
