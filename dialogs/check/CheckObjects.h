// Small tools of the certificate check over the objects lent by the caller: the factory's
// references and interface tables and a certificate's DER (the trust library's), and the
// strict reading of the numbers the work parameters keep as text.
#pragma once

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"
#include "protection/include/VdStorage.h"
#include "protection/trust/include/Trust.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvdlg::check {

using Bytes = trust::Bytes;
using trust::certificateOps;
using trust::encodingOf;
using trust::interfaceOps;
using trust::ObjectRef;

// A whole decimal number of the range, nothing else (no blanks, signs or trailing text).
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t low, uint32_t high);
// A TCP port: 1..65535.
inline std::optional<uint32_t> parsePort(const std::string& text) {
    return parseNumber(text, 1, 65535);
}

} // namespace qvdlg::check
