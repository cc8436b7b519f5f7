/*
 * Turns the engine's C calls into QStrings. Each query fills a zeroed local buffer through the
 * engine's function table and passes it to text, which decodes it within its size. The constructor
 * settles the engine and the factory; callers must see usable() return true before any query,
 * because the queries do not test the pointers.
 */
#include "dialogs/viewers/ViewerEngine.h"

#include "dialogs/logic/Secrets.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>

namespace qvdlg::viewers {

// An engine without its function table counts as no engine, which lets ops() dereference both
// pointers once usable() holds. If the engine offers no GetFormats either, formats_ stays null and
// usable() is false.
ViewerEngine::ViewerEngine(PkiEngine* engine, OstrelInterface* formats)
    : engine_(engine && engine->Ops ? engine : nullptr), formats_(formats) {
    if (!formats_ && engine_ && engine_->Ops->GetFormats) {
        formats_ = engine_->Ops->GetFormats(engine_);
    }
}

QString ViewerEngine::text(const char* buffer, size_t size) {
    return fromCp1251Buffer(buffer, size);
}

QString ViewerEngine::serialHex(const Serial& serial) const {
    Text<VD_ENGINE_SERIAL_HEX_SIZE> out{};
    ops().SerialToHex(engine_, serial.data(), 0, out.data());
    return text(out);
}

QString ViewerEngine::keyIdHex(const KeyId& keyId) const {
    Text<VD_ENGINE_KEY_ID_HEX_SIZE> out{};
    ops().KeyIdToHex(engine_, keyId.data(), 1, out.data());
    return text(out);
}

QString ViewerEngine::keyHex(const KeyBytes& key, int32_t bits) const {
    // Counted here, not from bits in the engine: a bit count past the buffer must not make
    // the engine read beyond it.
    const int32_t bytes = std::clamp<int64_t>((static_cast<int64_t>(bits) + 7) / 8, 0,
                                              static_cast<int64_t>(key.size()));
    if (bytes == 0) {
        return {};
    }
    // Three characters for each byte, two digits and a blank, plus the closing NUL.
    Text<OST_KEY_SIZE * 3 + 1> out{};
    ops().BytesToHex(engine_, key.data(), bytes, 0, 1, out.data());
    return text(out);
}

QString ViewerEngine::localTime(const SystemTime& utc, bool withTime, bool withSeconds) const {
    SystemTime local{};
    // Only a result of 1 counts as converted; otherwise the UTC value is shown unchanged.
    const SystemTime& shown = ops().UtcToLocal(engine_, &utc, &local) == 1 ? local : utc;
    return timeText({shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute,
                     shown.wSecond},
                    withTime, withSeconds);
}

QString ViewerEngine::commonName(const NameText& name) const {
    Text<256> cn{};
    // The name may fill its buffer without a NUL, so a copy is cut at the last byte before the
    // engine reads it as a C string.
    NameText terminated = name;
    terminated.back() = '\0';
    ops().SplitName(engine_, formats_, terminated.data(), nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, cn.data(), nullptr, nullptr, nullptr);
    return text(cn);
}

QString ViewerEngine::keyUsageText(int32_t flags) const {
    ShortText out{};
    ops().KeyUsageText(engine_, flags, out.data());
    return text(out);
}

QString ViewerEngine::extKeyUsageText(const char* oid) const {
    ShortText out{};
    ops().ExtKeyUsageText(engine_, oid, out.data());
    return text(out);
}

QString ViewerEngine::policyText(const char* oid) const {
    ShortText out{};
    ops().PolicyText(engine_, oid, out.data());
    return text(out);
}

QString ViewerEngine::subjectTypeText(int32_t type, int32_t subtype) const {
    ShortText out{};
    // The call takes a picture argument beside the text; its value is not used here.
    int32_t picture = 0;
    ops().SubjectTypeText(engine_, type, subtype, out.data(), &picture, 0);
    return text(out);
}

QString ViewerEngine::revocationReasonText(int32_t reason) const {
    ShortText out{};
    // This function is obtained through a helper given the engine, not from ops() as in the other
    // queries.
    PkiOps_RevocationReasonText(engine_)(engine_, reason, out.data());
    return text(out);
}

} // namespace qvdlg::viewers
