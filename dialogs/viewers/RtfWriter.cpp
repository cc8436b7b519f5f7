#include "dialogs/viewers/RtfWriter.h"

namespace qvdlg::viewers {
namespace {

constexpr char kHeader[] = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1"
                           "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}"
                           "\\viewkind4\\pard\\f0\\fs20 ";

bool unicodeUnit(char16_t c) {
    return c >= 0x80;
}

// One paragraph's text. A run of \uN? escapes goes into a group of its own: some readers
// skip the whole word after a \uN escape as its fallback, and the group ends that word
// before the plain text that follows.
void writeText(std::string& out, const QString& text) {
    bool inRun = false;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (unicodeUnit(c)) {
            if (!inRun) {
                out += '{';
                inRun = true;
            }
            out += "\\u" + std::to_string(static_cast<int16_t>(c)) + '?';
            continue;
        }
        if (inRun) {
            out += '}';
            inRun = false;
        }
        switch (c) {
        case u'\\': out += "\\\\"; break;
        case u'{': out += "\\{"; break;
        case u'}': out += "\\}"; break;
        case u'\t': out += "\\tab "; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            }
            break; // other control characters carry nothing printable
        }
    }
    if (inRun) {
        out += '}';
    }
}

} // namespace

std::string toRtf(const QStringList& lines) {
    std::string out = kHeader;
    for (const QString& line : lines) {
        for (const QString& paragraph : line.split(QLatin1Char('\n'))) {
            writeText(out, paragraph);
            out += "\\par\n";
        }
    }
    out += "}\n";
    return out;
}

} // namespace qvdlg::viewers
