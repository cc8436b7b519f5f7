// Reading and writing the private-profile INI file behind the user's settings.
//
// Lines written by this program are UTF-8 with CR LF line ends and no byte-order mark. An
// older file in Windows-1251 is still read, and the encoding is decided line by line: a
// line that is valid UTF-8 is UTF-8, any other is Windows-1251, so one stray byte garbles
// no other value. A write replaces or adds its own line only; every other line is written
// back byte for byte, so no value is ever changed by a decoding that guessed wrong.
//
// Values are trimmed when read, and a value wrapped in double quotes loses one pair of them
// (the classic reader does both). A written value that would change under those two rules
// (blanks at its ends, or quotes around it) is therefore wrapped in one more pair of quotes,
// so that what is written reads back exactly.
//
// A file that is not text at all (control characters other than tab, form feed and line
// ends: a binary file, a file cut by a crash, a file of another encoding) cannot be read as
// settings. Rewriting it would keep its garbage next to our keys; it is moved aside under a
// time-stamped name instead and a fresh file started, as the errors file does.
#include "client/services/core/SettingsFile.h"

#include "client/services/core/BrokenFile.h"
#include "client/services/core/FolderLock.h"
#include "client/services/core/Interfaces.h"
#include "client/services/core/Log.h"
#include "client/services/core/PrivateTemp.h"

#include "platform/Cp1251.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QList>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString decodeLine(const QByteArray& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromStdString(
        platform::cp1251ToUtf8(std::string_view(line.constData(), size_t(line.size()))));
}

bool IsText(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') {
            return false;
        }
    }
    return true;
}

// What reading the file gave: its lines as they are stored, without their line ends (CR LF,
// CR or LF); none for a missing file. Unreadable: it exists but cannot be read (a write must
// then not replace it with a file of one key). Broken: it is no text.
struct TIniLines {
    enum { Read, Unreadable, Broken } State = Read;
    QList<QByteArray> Lines;
};

TIniLines readLines(const QString& fileName) {
    TIniLines out;
    auto bytes = platform::readFile(fileName.toStdString());
    if (!bytes) {
        if (QFileInfo::exists(fileName)) {
            out.State = TIniLines::Unreadable;
        }
        return out;
    }
    QByteArray raw(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    if (!IsText(raw)) {
        out.State = TIniLines::Broken;
        return out;
    }
    if (raw.startsWith("\xEF\xBB\xBF")) {
        raw.remove(0, 3);
    }
    raw.replace("\r\n", "\n");
    raw.replace('\r', '\n');
    out.Lines = raw.split('\n');
    if (!out.Lines.isEmpty() && out.Lines.last().isEmpty()) {
        out.Lines.removeLast();
    }
    return out;
}

bool sameFileSystem(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}

// Replaces the settings file whole. The new bytes are written in a working folder of the
// program's private folder and renamed over the file, so a write cut short leaves nothing
// beside the settings file (the next start removes the working folder). A settings file on
// another file system than that folder, or no private folder to be had, and the bytes go
// through a temporary file beside the settings file instead. Either way the new file is the
// user's alone (0600): the settings name the user's database, folders and mail server.
bool writeWhole(const QString& fileName, const QByteArray& bytes) {
    const QString folder = QFileInfo(fileName).absolutePath();
    std::unique_ptr<TPrivateWorkFolder> work;
    try {
        work = std::make_unique<TPrivateWorkFolder>(QStringLiteral("settings"));
    } catch (const EClientError& e) {
        WriteLog(e.message(), QStringLiteral("main"));
    }
    if (!work || !sameFileSystem(work->Path(), folder)) {
        return platform::writeFileAtomic(fileName.toStdString(), bytes.constData(),
                                         size_t(bytes.size()), nullptr, platform::kSecretFileMode);
    }
    const QString temp = work->File(QFileInfo(fileName).fileName());
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(bytes) != bytes.size() ||
        !out.flush() || ::fsync(out.handle()) != 0) {
        return false;
    }
    out.close();
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(fileName).constData()) != 0) {
        return false;
    }
    // The rename itself made durable.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

// Moves a broken settings file aside and starts an empty one in its place. Called under
// the folder's lock, after the file was found broken under that same lock. False when the
// file could not be moved (it is left as it is).
bool startAfresh(const QString& fileName) {
    const QString aside = MoveBrokenFileAside(fileName);
    if (aside.isEmpty()) {
        WriteLog(QStringLiteral("settings file %1 is not text and cannot be moved aside")
                     .arg(fileName),
                 QStringLiteral("main"));
        return false;
    }
    WriteLog(QStringLiteral("settings file %1 is not text; moved aside as %2, a new one started")
                 .arg(fileName, aside),
             QStringLiteral("main"));
    writeWhole(fileName, QByteArray());
    return true;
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
        const TIniLines read = readLines(FileName);
        if (read.State == TIniLines::Broken) {
            TFolderLock lock(QFileInfo(FileName).absolutePath());
            if (readLines(FileName).State == TIniLines::Broken) {
                startAfresh(FileName);
            }
            return {};
        }
        bool inSection = false;
        for (const QByteArray& raw : read.Lines) {
            const QString line = decodeLine(raw);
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
    TIniLines existing = readLines(FileName);
    if (existing.State == TIniLines::Broken && startAfresh(FileName)) {
        existing = TIniLines();
    }
    if (existing.State != TIniLines::Read) {
        throw EClientError(QStringLiteral("Unable to write to %1").arg(FileName));
    }
    QList<QByteArray> lines = existing.Lines;
    const QByteArray entry = (Key + QLatin1Char('=') + quoteIfNeeded(Value)).toUtf8();

    qsizetype sectionStart = -1; // index of the header line
    qsizetype insertAt = -1;     // after the last non-blank line of the section
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString line = decodeLine(lines[i]);
        const QString section = sectionOf(line);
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
        if (sameName(keyOf(line), Key)) {
            lines[i] = entry;
            done = true;
        } else if (!line.trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!done) {
        if (sectionStart < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
                lines.append(QByteArray());
            }
            lines.append((QLatin1Char('[') + Section + QLatin1Char(']')).toUtf8());
            lines.append(entry);
        } else {
            lines.insert(insertAt, entry);
        }
    }

    const QByteArray bytes = lines.join("\r\n") + "\r\n";
    if (!writeWhole(FileName, bytes)) {
        throw EClientError(QStringLiteral("Unable to write to %1").arg(FileName));
    }
}
