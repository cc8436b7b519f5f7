// The two-letter tag of the input language that the key-media frame shows beside the
// password fields.
#pragma once

#include <QString>

#include <cstdint>

namespace qvdlg {

// The tag of a Windows language identifier's primary language (its low byte): "EN" for
// English, "UK" for Ukrainian, "-" for a language without a tag.
QString keyboardTag(uint16_t languageId);

} // namespace qvdlg
