#include "dialogs/logic/KeyboardTags.h"

#include <array>

namespace qvdlg {
namespace {

// Indexed by the primary language; entries 98 to 111 have no tag, and every index past the
// table uses its last entry.
constexpr std::array<const char*, 112> kTags = {
    "NE", "AR", "BU", "CA", "CH", "CZ", "DA", "DE", "GR", "EN", "SP", "FI", "FR", "HE",
    "HU", "IC", "IT", "JA", "KO", "DU", "NO", "PO", "PO", "-",  "RO", "RU", "CR", "SL",
    "AL", "SW", "TH", "TU", "UR", "IN", "UK", "BE", "SL", "ES", "LA", "LI", "-",  "FA",
    "VI", "AR", "AZ", "BA", "-",  "MA", "-",  "-",  "-",  "-",  "-",  "-",  "AF", "GE",
    "FA", "HI", "-",  "-",  "-",  "-",  "MA", "KA", "-",  "SW", "-",  "UZ", "TA", "BE",
    "PU", "GU", "OR", "TA", "TE", "KA", "MA", "AS", "MA", "SA", "-",  "-",  "-",  "-",
    "-",  "-",  "-",  "KO", "MA", "SI", "-",  "-",  "-",  "-",  "-",  "-",  "KA", "NE",
    "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-",  "-"};

} // namespace

QString keyboardTag(uint16_t languageId) {
    size_t index = languageId & 0xFF;
    if (index >= kTags.size()) {
        index = kTags.size() - 1;
    }
    return QString::fromLatin1(kTags[index]);
}

} // namespace qvdlg
