// Reading and writing the private-profile INI file behind the user's settings.
//
// Files written by this program are UTF-8 with CR LF line ends and no byte-order mark. An
// older file in Windows-1251 is still read: a file that is not valid UTF-8 is taken as
// Windows-1251, and it becomes UTF-8 at its next write.
//
// Values are trimmed when read, and a value wrapped in double quotes loses one pair of them
// (the classic reader does both). A written value that would change under those two rules
// (blanks at its ends, or quotes around it) is therefore wrapped in one more pair of quotes,
// so that what is written reads back exactly.
#include "client/services/core/SettingsFile.h"

#include "client/services/core/FolderLock.h"
#include "client/services/core/Interfaces.h"

#include "platform/Cp1251.h"
#include "platform/SafeFile.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <optional>


namespace {

QString decodeFile(const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) {
        body.remove(0, 3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) {
        return text;
    }
    const std::string converted =
        platform::cp1251ToUtf8(std::string_view(body.constData(), size_t(body.size())));
    return QString::fromStdString(converted);
}

// The file's lines; empty for a missing file, nullopt for one that exists but cannot be
// read (a write must then not replace it with a file of one key).
std::optional<QStringList> readLines(const QString& fileName) {
    auto bytes = platform::readFile(fileName.toStdString());
    if (!bytes) {
        if (QFileInfo::exists(fileName)) {
            return std::nullopt;
        }
        return QStringList();
    }
    const QByteArray raw(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    QString text = decodeFile(raw);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The section named on this line, or a null text when the line is no section header.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        return t.mid(1, t.size() - 2).trimmed();
    }
    return QString();
}

// The key of a "key=value" line, or a null text.
QString keyOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0 || line.trimmed().startsWith(QLatin1Char(';'))) {
        return QString();
    }
    return line.left(eq).trimmed();
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
        value.endsWith(QLatin1Char('"'))) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

QString quoteIfNeeded(const QString& value) {
    QString single = value;
    // A value is one line; line breaks would split it into keys of their own.
    single.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    single.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (unquote(single) != single) {
        return QLatin1Char('"') + single + QLatin1Char('"');
    }
    return single;
}

} // namespace

QString ReadIniValue(const QString& FileName, const QString& Section, const QString& Key) {
    try {
        bool inSection = false;
        for (const QString& line : readLines(FileName).value_or(QStringList())) {
            const QString section = sectionOf(line);
            if (!section.isNull()) {
                inSection = sameName(section, Section);
                continue;
            }
            if (inSection && sameName(keyOf(line), Key)) {
                return unquote(line.mid(line.indexOf(QLatin1Char('=')) + 1));
            }
        }
    } catch (...) {
        // reads never raise
    }
    return {};
}

void WriteIniValue(const QString& FileName, const QString& Section, const QString& Key,
                   const QString& Value) {
    TFolderLock lock(QFileInfo(FileName).absolutePath());
    const std::optional<QStringList> existing = readLines(FileName);
    if (!existing) {
        throw EClientError(QStringLiteral("Unable to write to %1").arg(FileName));
    }
    QStringList lines = *existing;
    const QString entry = Key + QLatin1Char('=') + quoteIfNeeded(Value);

    qsizetype sectionStart = -1; // index of the header line
    qsizetype insertAt = -1;     // after the last non-blank line of the section
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString section = sectionOf(lines[i]);
        if (!section.isNull()) {
            if (sectionStart >= 0) {
                break; // the next section begins
            }
            if (sameName(section, Section)) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0) {
            continue;
        }
        if (sameName(keyOf(lines[i]), Key)) {
            lines[i] = entry;
            done = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!done) {
        if (sectionStart < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
                lines.append(QString());
            }
            lines.append(QLatin1Char('[') + Section + QLatin1Char(']'));
            lines.append(entry);
        } else {
            lines.insert(insertAt, entry);
        }
    }

    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!platform::writeFileAtomic(FileName.toStdString(), bytes.constData(), size_t(bytes.size()))) {
        throw EClientError(QStringLiteral("Unable to write to %1").arg(FileName));
    }
}
