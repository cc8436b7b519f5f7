#include "client/services/core/Utils.h"

#include "client/services/core/CorePath.h"

#include "platform/Cp1251.h"
#include "platform/DynamicLibrary.h"
#include "platform/Processes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <memory>
#include <pwd.h>
#include <unistd.h>

#ifndef CLIENT_VERSION_TEXT
#define CLIENT_VERSION_TEXT "1.0.0.0"
#endif

namespace {

QStringList SplitMasks(const QString& Masks) {
    QStringList out;
    QString current;
    bool quoted = false;
    for (QChar c : Masks) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char(';') || c.isSpace())) {
            if (!current.isEmpty()) {
                out << current;
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) {
        out << current;
    }
    return out;
}

const QDate kDateTimeEpoch(1899, 12, 30);

} // namespace

TDateTime ToDateTime(const QDateTime& Value) {
    const QDateTime local = Value.toLocalTime();
    const double days = static_cast<double>(kDateTimeEpoch.daysTo(local.date()));
    const double ms = local.time().msecsSinceStartOfDay();
    return days + ms / 86400000.0;
}

QDateTime FromDateTime(TDateTime Value) {
    const auto days = static_cast<qint64>(std::floor(Value));
    const auto ms = static_cast<int>(std::llround((Value - static_cast<double>(days)) * 86400000.0));
    return QDateTime(kDateTimeEpoch.addDays(days), QTime(0, 0).addMSecs(ms));
}

bool ListSubfolders(const QString& Folder, QStringList* List) {
    if (!List || Folder.isEmpty() || !QFileInfo(Folder).isDir()) {
        return false;
    }
    List->clear();
    QDir dir(Folder);
    const auto entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                               QDir::System,
                                           QDir::Name);
    for (const QFileInfo& e : entries) {
        *List << e.absoluteFilePath();
    }
    return true;
}

bool FindFiles(const QString& Folder, QStringList* List, const QString& Masks, int Depth) {
    if (!List || Folder.isEmpty() || !QFileInfo(Folder).isDir()) {
        return false;
    }
    if (Depth != 1) {
        QStringList subfolders;
        ListSubfolders(Folder, &subfolders);
        for (const QString& sub : subfolders) {
            // Links to folders are not followed, so a link loop cannot recurse forever.
            if (!QFileInfo(sub).isSymLink()) {
                FindFiles(sub, List, Masks, Depth - 1);
            }
        }
    }
    QDir dir(Folder);
    const auto files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QString base = Folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    for (const QFileInfo& f : files) {
        if (MatchesMaskList(f.fileName(), Masks)) {
            *List << base + QLatin1Char('/') + f.fileName();
        }
    }
    return true;
}

bool MatchesMaskList(const QString& Name, const QString& Masks) {
    for (const QString& mask : SplitMasks(Masks)) {
        QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                  mask, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
        QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()),
                                    QRegularExpression::CaseInsensitiveOption);
        if (anchored.match(Name).hasMatch()) {
            return true;
        }
    }
    return false;
}

QString RegexGroup(const QString& Text, const QString& Pattern, int GroupIndex) {
    QRegularExpression re(Pattern, QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::MultilineOption);
    if (!re.isValid() || GroupIndex < 0 || GroupIndex > re.captureCount()) {
        return {};
    }
    auto m = re.match(Text);
    return m.hasMatch() ? m.captured(GroupIndex) : QString();
}

TDateTime FindDateTimeInText(const QString& Text) {
    const QString date = RegexGroup(Text, QStringLiteral("\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d"), 0).trimmed();
    if (date.isEmpty()) {
        return 0;
    }
    const QString time = RegexGroup(Text, QStringLiteral("\\d\\d:\\d\\d:\\d\\d"), 0).trimmed();
    const QDate d = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
    QTime t(0, 0);
    if (!time.isEmpty()) {
        t = QTime::fromString(time, QStringLiteral("hh:mm:ss"));
    }
    if (!d.isValid() || !t.isValid()) {
        throw EClientError(QStringLiteral("'%1' не є правильною датою і часом")
                               .arg((date + QLatin1Char(' ') + time).trimmed()));
    }
    return ToDateTime(QDateTime(d, t));
}

int32_t FileSizeByName(const QString& FileName) {
    QFileInfo info(FileName);
    if (!info.exists()) {
        return -1;
    }
    return static_cast<int32_t>(info.size());
}

TDateTime GetFileDate(const QString& FileName) {
    QFileInfo info(FileName);
    if (!info.exists()) {
        return 0;
    }
    return ToDateTime(info.lastModified());
}

QString FileMD5(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EClientError(QStringLiteral("Не вдалося відкрити файл \"%1\": %2")
                               .arg(FileName, file.errorString()));
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex()).toUpper();
}

QString StringMD5(const QString& Text) {
    const std::string ansi = platform::utf16ToCp1251(
        std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), Text.size()));
    return QString::fromLatin1(
               QCryptographicHash::hash(QByteArray::fromStdString(ansi), QCryptographicHash::Md5)
                   .toHex())
        .toUpper();
}

QString FileVersionText(const QString& FileName) {
    QFileInfo info(FileName);
    const QFileInfo program(QString::fromStdString(platform::executablePath()));
    if (info.exists() && info.canonicalFilePath() == program.canonicalFilePath()) {
        return QStringLiteral(CLIENT_VERSION_TEXT);
    }
    return {};
}

QString LastUrlSegment(const QString& Url) {
    const int slash = Url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? Url : Url.mid(slash + 1);
}

bool IsWebAddress(const QString& Address) {
    const QUrl url(Address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool ShellOpen(const QString& FileNameOrAddress) {
    QUrl url(FileNameOrAddress);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return QDesktopServices::openUrl(url);
    }
    if (scheme.isEmpty() || scheme == QLatin1String("file")) {
        QString path = scheme == QLatin1String("file") ? url.toLocalFile() : FileNameOrAddress;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    return false;
}

bool OpenMailLink(const QUrl& Link) {
    if (Link.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    return QDesktopServices::openUrl(Link);
}

QString ReplaceLastNameChar(const QString& FileName, QChar Ch) {
    const int slash = FileName.lastIndexOf(QLatin1Char('/'));
    int dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash) {
        dot = FileName.size();
    }
    if (dot - 1 <= slash) {
        return FileName; // no character before the extension
    }
    QString out = FileName;
    out[dot - 1] = Ch;
    return out;
}

QString SubfolderAnyCase(const QString& Parent, const QString& Name) {
    if (Parent.isEmpty()) {
        return QString();
    }
    const QString parent = QDir::cleanPath(Parent);
    const QStringList folders = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& folder : folders) {
        if (folder.compare(Name, Qt::CaseInsensitive) == 0) {
            return parent + QLatin1Char('/') + folder;
        }
    }
    return QString();
}

QString UniqueFileName(const QString& FileName) {
    if (!QFileInfo::exists(FileName)) {
        return FileName;
    }
    QFileInfo info(FileName);
    const QString folder = info.path();
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // A name that already carries a counter builds on the part before the last one.
    static const QRegularExpression counter(QStringLiteral("^(.*)\\(\\d+\\)"));
    auto m = counter.match(base);
    if (m.hasMatch()) {
        base = m.captured(1);
    }
    for (int n = 1;; ++n) {
        QString candidate = folder + QLatin1Char('/') + base + QStringLiteral("(%1)").arg(n) + ext;
        if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
}

bool ForceDeleteFile(const QString& FileName) {
    QFileInfo info(FileName);
    if (info.isSymLink()) {
        return QFile::remove(FileName); // a link, also one to a folder: only the link goes
    }
    if (info.isFile() && !info.isWritable()) {
        QFile::setPermissions(FileName, QFile::permissions(FileName) | QFileDevice::WriteOwner);
    }
    return QFile::remove(FileName);
}

void SaveBytesToFile(const QString& FileName, const QByteArray& Bytes) {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit()) {
        throw EClientError(QStringLiteral("Не вдалося записати файл \"%1\": %2. Перевірте "
                                          "вільне місце і права на папку.")
                               .arg(FileName, file.errorString()));
    }
}

QString LocalComputerName() {
    return QSysInfo::machineHostName();
}

QString LocalUserName() {
    if (const passwd* pw = ::getpwuid(::getuid())) {
        if (pw->pw_name && *pw->pw_name) {
            return QString::fromLocal8Bit(pw->pw_name);
        }
    }
    QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("Unknown") : user;
}

int CountProcesses(const QString& ExeName) {
    const QString name = ExeName.isEmpty() ? ExeFileName() : ExeName;
    return platform::countUserProcesses(name.toStdString());
}

QString PresentationPath() {
    return DataDir() + QStringLiteral("presentation.exe");
}

bool RunPresentation() {
    if (!QFileInfo::exists(PresentationPath())) {
        return false;
    }
    ShellOpen(PresentationPath());
    return true;
}

void ParseProxyList(const QString& List, QString& Host, int& Port) {
    Host = List;
    if (Host.isEmpty()) {
        return;
    }
    const int http = Host.indexOf(QLatin1String("http="));
    if (http >= 0) {
        Host = Host.mid(http + 5);
        const int semi = Host.indexOf(QLatin1Char(';'));
        if (semi >= 0) {
            Host = Host.left(semi);
        }
    }
    const int colon = Host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int value = Host.mid(colon + 1).toInt(&ok);
        Port = ok ? value : 0;
        Host = Host.left(colon);
    }
}

bool GetSystemProxy(QString& Host, int& Port) {
    QString value = qEnvironmentVariable("https_proxy");
    if (value.isEmpty()) {
        value = qEnvironmentVariable("http_proxy");
    }
    if (value.isEmpty()) {
        value = qEnvironmentVariable("HTTP_PROXY");
    }
    if (value.isEmpty()) {
        return false;
    }
    // "scheme://user:password@host:port/" -> "host:port"
    QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value);
    if (url.host().isEmpty()) {
        return false;
    }
    QString list = url.host();
    if (url.port() > 0) {
        list += QStringLiteral(":%1").arg(url.port());
    }
    ParseProxyList(list, Host, Port);
    return !Host.isEmpty();
}

QString TempTimestampName() {
    return TempDir() +
           QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_hhmmss_zzz"));
}

bool SetReportSoftware(QBuffer& Stream, const QString& Name) {
    const QByteArray source = Stream.data();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(source.constData(), static_cast<int>(source.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        throw EClientError(QStringLiteral("Помилка розбору XML-документа звіту."));
    }
    auto child = [](xmlNode* parent, const char* name) -> xmlNode* {
        for (xmlNode* n = parent->children; n; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0) {
                return n;
            }
        }
        return xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
    };
    xmlNode* software = child(child(root, "DECLARHEAD"), "SOFTWARE");
    bool hasText = false;
    for (xmlNode* n = software->children; n; n = n->next) {
        hasText = hasText || n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
    }
    xmlChar* raw = xmlNodeGetContent(software);
    QString value = hasText && raw ? QString::fromUtf8(reinterpret_cast<const char*>(raw)) : QString();
    xmlFree(raw);
    const QString before = value;
    if (!hasText) {
        value = Name;
    }
    if (!value.endsWith(Name, Qt::CaseInsensitive)) {
        value += QLatin1Char(' ') + Name;
    }
    if (hasText && value == before) {
        return false;
    }
    xmlNodeSetContent(software, nullptr);
    xmlNodeAddContent(software, BAD_CAST value.toUtf8().constData());
    xmlChar* out = nullptr;
    int size = 0;
    const char* encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, encoding);
    if (!out) {
        throw EClientError(QStringLiteral("Не вдалося записати XML-документ звіту."));
    }
    Stream.close();
    Stream.setData(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    Stream.open(QIODevice::ReadWrite);
    Stream.seek(0);
    return true;
}

bool SettingAsBool(const QString& Value) {
    const QString v = Value.trimmed().toLower();
    if (v == QLatin1String("true")) {
        return true;
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n != 0;
}

bool IsPlainName(const QString& Text) {
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\*?\\[\\]:\\x00-\\x1f\\x7f]"));
    return !Text.trimmed().isEmpty() && !Text.contains(unsafe) && Text != QLatin1String(".") &&
           !Text.contains(QLatin1String(".."));
}
