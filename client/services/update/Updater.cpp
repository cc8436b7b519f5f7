// The updater (Updater.h).
#include "client/services/update/Updater.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/NetworkErrors.h"
#include "client/services/core/TlsRoots.h"
#include "client/services/core/Utils.h"
#include "client/services/core/XmlHandles.h"

#include "platform/FileRead.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kCategory = QStringLiteral("updater");
const QString kDescriptionName = QStringLiteral("update.xml");
constexpr int kDefaultTimeoutSeconds = 30;
// How often the wait for an answer looks at Terminate and the deadline.
constexpr int kTurnMs = 50;

void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

int TimeoutMs() {
    bool ok = false;
    const int seconds =
        GetConfiguration()->ReadSetting(QStringLiteral("update_timeout")).trimmed().toInt(&ok);
    return (ok && seconds > 0 && seconds <= 3600 ? seconds : kDefaultTimeoutSeconds) * 1000;
}

// Percent of Received in Total, rounded to the nearest integer with halves to even.
uint8_t Percent(qint64 Received, qint64 Total) {
    const double exact = double(Received) * 100.0 / double(Total);
    const double rounded = std::nearbyint(exact); // the default rounding mode: halves to even
    return uint8_t(std::clamp(rounded, 0.0, 100.0));
}

// The attribute's value as the parser left it: its text pieces joined, nothing expanded
// while reading.
QString Attribute(const xmlNode* Node, const char* Name) {
    const xmlAttr* attribute = xmlHasProp(Node, XmlText(Name));
    QString value;
    for (const xmlNode* piece = attribute ? attribute->children : nullptr; piece != nullptr;
         piece = piece->next) {
        if (piece->type == XML_TEXT_NODE) {
            value += FromXml(piece->content);
        }
    }
    return value;
}

bool HasAttribute(const xmlNode* Node, const char* Name) {
    return xmlHasProp(Node, XmlText(Name)) != nullptr;
}

// The text of an element and its descendants, in document order, nothing expanded.
void AppendText(const xmlNode* Node, QString& Text) {
    for (const xmlNode* child = Node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            Text += FromXml(child->content);
        } else if (child->type == XML_ELEMENT_NODE) {
            AppendText(child, Text);
        }
    }
}

struct TParserFree {
    void operator()(xmlParserCtxt* Context) const {
        xmlFreeDoc(Context->myDoc);
        Context->myDoc = nullptr;
        xmlFreeParserCtxt(Context);
    }
};

// Called by the parser at a document type declaration, before its internal subset is read:
// marks the document and stops the parser there.
void StopAtDoctype(void* Context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxt*>(Context);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}

// The document in Bytes; none when it is not well-formed or has a document type
// declaration (HasDoctype then true). No network, no entity substitution.
TXmlDocPtr ReadWithoutDoctype(const QByteArray& Bytes, bool& HasDoctype) {
    HasDoctype = false;
    if (Bytes.isEmpty() || Bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, TParserFree> parser(
        xmlCreateMemoryParserCtxt(Bytes.constData(), int(Bytes.size())));
    if (!parser) {
        return nullptr;
    }
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    parser->sax->internalSubset = StopAtDoctype;
    parser->_private = &HasDoctype;
    xmlParseDocument(parser.get());
    if (HasDoctype || !parser->wellFormed) {
        return nullptr;
    }
    TXmlDocPtr document(parser->myDoc);
    parser->myDoc = nullptr;
    return document;
}

void LogInfo(const TUpdateInfo& Info) {
    Log(QStringLiteral("інформація про оновлення [ревізія: %1, назва: %2, url інформації: %3, "
                       "розмір: %4, хеш: %5, url файлу: %6]")
            .arg(Info.Revision)
            .arg(Info.name, Info.InfoURL, Info.Size, Info.Hash, Info.FileURL));
}

// Whole megabytes, rounded down.
QString MegabytesText(qint64 Bytes) {
    return QString::number(Bytes / (1024 * 1024));
}

// Marks the updater busy for one check or download; Terminate counts from here on. A second
// one while the first runs is refused.
class TBusyMark {
public:
    TBusyMark(std::atomic<bool>& Busy, std::atomic<bool>& Terminated) : FBusy(Busy) {
        if (FBusy.exchange(true)) {
            throw EClientError(QStringLiteral("Оновлення вже перевіряється або завантажується. "
                                              "Зачекайте, доки це закінчиться, і спробуйте ще раз."));
        }
        Terminated = false;
    }
    ~TBusyMark() { FBusy = false; }
    TBusyMark(const TBusyMark&) = delete;
    TBusyMark& operator=(const TBusyMark&) = delete;

private:
    std::atomic<bool>& FBusy;
};

// What went wrong, in words the user can act on (NetworkErrors.h), after "Помилка
// отримання даних: ".
QString ReplyErrorText(const QNetworkReply& Reply, bool Terminated) {
    QString text = NetworkFailureText(Reply.error(), Reply.errorString(), Terminated);
    return text.isEmpty() ? text : text.front().toLower() + text.mid(1);
}

// Connection and proxy failures (Qt's codes below 200): the answer did not arrive whole.
// Codes from 200 on stand for an answer that came with an error status.
bool BrokenOff(QNetworkReply::NetworkError Error) {
    return Error != QNetworkReply::NoError && int(Error) < 200;
}

[[noreturn]] void FailFetch(const QString& Text, int Code) {
    Log(QStringLiteral("помилка завантаження: %1 (%2)").arg(Text).arg(Code));
    throw EClientError(QStringLiteral("Помилка отримання даних: %1 (%2)").arg(Text).arg(Code));
}

} // namespace

TUpdater::TUpdater(const TUpdaterLimits& Limits) : FLimits(Limits) {}

TUpdater::~TUpdater() {
    FDownloadEvent = nullptr;
}

QString TUpdater::UpdateDir() {
    const QString dir = DataDir() + QStringLiteral("update/");
    QDir().mkpath(dir);
    return dir;
}

QString TUpdater::InstallerFileName(const QString& FileUrl) {
    // The address may carry a query or fragment: only its path names the file.
    const QUrl url(FileUrl);
    const QString path = url.isValid() && !url.scheme().isEmpty() ? url.path() : FileUrl;
    const QString name = LastUrlSegment(path);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('?')) || name.contains(QLatin1Char('#')) ||
        name.contains(QChar(0))) {
        return QString();
    }
    return name;
}

QStringList TUpdater::InstallerArguments() {
    // Each switch is one argument of the program: the paths need no quoting here.
    return {QStringLiteral("/SILENT"), QStringLiteral("/DIR=") + RootDir(),
            QStringLiteral("/NOCANCEL"),
            QStringLiteral("/LOG=") + DebugDir() + QStringLiteral("update_install.log"),
            QStringLiteral("/SP-")};
}

int TUpdater::ProgramRevision(int Default) const {
    bool ok = false;
    const int revision = GetConfiguration()
                             ->GetParam(QStringLiteral("software_revision"), QString())
                             .trimmed()
                             .toInt(&ok);
    return ok ? revision : Default;
}

TUpdater::TAnswer TUpdater::Receive(const QString& Address, qint64 Limit,
                                    const QDeadlineTimer& Deadline, bool Progress,
                                    const TSink& Sink) {
    FCounters = TFetchCounters();
    FCounters.Limit = Limit;
    Log(QStringLiteral("початок завантаження ") + Address);

    const QUrl url(Address);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) {
        Log(QStringLiteral("адресу відхилено: дозволено лише https"));
        throw EClientError(QStringLiteral("Оновлення завантажується лише захищеним з'єднанням "
                                          "(https). Адреса \"%1\" не підходить: зверніться до "
                                          "постачальника програми.")
                               .arg(Address));
    }

    QNetworkAccessManager manager;
    QString proxyHost;
    int proxyPort = 0;
    if (GetSystemProxy(proxyHost, proxyPort) && !proxyHost.isEmpty()) {
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost,
                                       quint16(proxyPort > 0 ? proxyPort : 8080)));
    } else {
        manager.setProxy(QNetworkProxy::NoProxy);
    }

    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(TrustedRoots());
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    // https only, also after a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // No byte for this long (connecting included) ends the fetch.
    request.setTransferTimeout(TimeoutMs());

    enum class TStop { None, OverLimit, PastDeadline, SinkFailed };
    TStop stop = TStop::None;
    QString sinkError;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // The connection holds no more than a few pieces while they wait to be taken.
    reply->setReadBufferSize(4 * kPieceBytes);

    const auto refuseAsTooLarge = [&] {
        stop = TStop::OverLimit;
        FCounters.OverLimit = true;
        reply->abort();
    };
    // The pieces waiting in the connection go to Sink; the cap counts before a piece is kept.
    const auto take = [&] {
        while (stop == TStop::None && reply->isOpen()) {
            const QByteArray piece = reply->read(kPieceBytes);
            if (piece.isEmpty()) {
                break;
            }
            FCounters.Received += piece.size();
            FCounters.LargestPiece = std::max(FCounters.LargestPiece, qint64(piece.size()));
            if (FCounters.Kept + piece.size() > Limit) {
                refuseAsTooLarge();
                break;
            }
            sinkError = Sink(piece);
            if (!sinkError.isEmpty()) {
                stop = TStop::SinkFailed;
                reply->abort();
                break;
            }
            FCounters.Kept += piece.size();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, take);
    // A length announced over the cap is refused before its body comes.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, [&] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (stop == TStop::None && known && length > Limit) {
            refuseAsTooLarge();
        }
    });
    // Progress only against a length the server announced.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, [&](qint64 Received, qint64) {
        bool known = false;
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (FDownloadEvent && Progress && stop == TStop::None && known && total > 0) {
            FDownloadEvent(Percent(Received, total));
        }
    });

    // Wait without spinning: the loop wakes for the reply's events and every turn to look
    // at Terminate and the deadline.
    QEventLoop wait;
    QTimer turn;
    turn.setInterval(kTurnMs);
    QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QObject::connect(&turn, &QTimer::timeout, &wait, [&] {
        if (FTerminated || QCoreApplication::closingDown()) {
            reply->abort();
        } else if (Deadline.hasExpired()) {
            stop = TStop::PastDeadline;
            FCounters.PastDeadline = true;
            reply->abort();
        }
    });
    turn.start();
    if (!reply->isFinished()) {
        wait.exec();
    }
    turn.stop();
    if (!reply->isFinished()) {
        reply->abort();
    }
    take(); // what was still waiting in the connection

    switch (stop) {
    case TStop::OverLimit:
        FailFetch(QStringLiteral("відповідь сервера завелика (більше %1 МБ), оновіть програму з "
                                 "сайту виробника")
                      .arg(MegabytesText(Limit)),
                  0);
    case TStop::PastDeadline:
        FailFetch(QStringLiteral("сервер відповідає надто повільно, спробуйте пізніше"), 0);
    case TStop::SinkFailed:
        throw EClientError(sinkError);
    case TStop::None:
        break;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (BrokenOff(error)) {
        FailFetch(ReplyErrorText(*reply, FTerminated), int(error));
    }
    TAnswer answer;
    answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.Reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (error != QNetworkReply::NoError && answer.Status <= 299) {
        FailFetch(ReplyErrorText(*reply, FTerminated), int(error));
    }
    return answer;
}

bool TUpdater::CheckUpdate() {
    const TBusyMark busy(FBusy, FTerminated);
    const QDeadlineTimer deadline(FLimits.CheckDeadlineMs);

    const QString address = GetConfiguration()->GetParam(QStringLiteral("update_url"), QString());
    if (address.trimmed().isEmpty()) {
        Log(QStringLiteral("не знайдено url апдейту в конфігурації"));
        throw EClientError(QStringLiteral("В конфігурації програми не вказано URL апдейту."));
    }
    const QString target = UpdateDir() + kDescriptionName;
    if (QFileInfo::exists(target)) {
        ForceDeleteFile(target);
    }
    // The description is small: it is held whole, then read, then stored.
    QByteArray body;
    const TAnswer answer = Receive(address.trimmed(), FLimits.DescriptionBytes, deadline, false,
                                   [&body](const QByteArray& Piece) {
                                       body += Piece;
                                       return QString();
                                   });
    if (answer.Status > 299) {
        // The server's error page is kept for whoever looks into it.
        if (!body.isEmpty()) {
            SaveBytesToFile(target, body);
        }
        throw EClientError(HttpStatusFailureText(answer.Status, answer.Reason));
    }

    QString refusal;
    const TUpdateInfo info = ParseDescription(body, &refusal);
    if (!refusal.isEmpty()) {
        Log(QStringLiteral("опис оновлення відхилено: ") + refusal);
        throw EClientError(QStringLiteral("Опис оновлення на сервері відхилено: %1. Зверніться до "
                                          "постачальника програми.")
                               .arg(refusal));
    }
    if (!body.isEmpty()) {
        SaveBytesToFile(target, body);
        Log(QStringLiteral("файл успішно завантажено з %1 в %2, розмір %3")
                .arg(address.trimmed(), target)
                .arg(body.size()));
    }
    if (info.Revision < 0) {
        Log(QStringLiteral("не вдалося отримати дані про оновлення"));
        return false;
    }
    LogInfo(info);
    const int program = ProgramRevision(-1);
    if (program < info.Revision) {
        Log(QStringLiteral("потрібне оновлення програми, ревізія апдейту: %1, ревізія програми: %2")
                .arg(info.Revision)
                .arg(program));
        return true;
    }
    Log(QStringLiteral("оновлення не потрібне, ревізія апдейту: %1, ревізія програми: %2 ")
            .arg(info.Revision)
            .arg(program));
    return false;
}

TUpdateInfo TUpdater::ParseDescription(const QByteArray& Bytes, QString* Refusal) {
    TUpdateInfo info;
    info.Revision = -1;
    bool hasDoctype = false;
    const TXmlDocPtr document = ReadWithoutDoctype(Bytes, hasDoctype);
    if (hasDoctype && Refusal != nullptr) {
        *Refusal = QStringLiteral("опис містить оголошення типу документа (DTD), а воно в описі "
                                  "оновлення не допускається");
    }
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (root == nullptr) {
        return info;
    }
    bool revisionOk = false;
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        const QString name = FromXml(child->name).toLower();
        if (name == QLatin1String("info")) {
            revisionOk = false;
            if (HasAttribute(child, "revision")) {
                info.Revision = Attribute(child, "revision").trimmed().toInt(&revisionOk);
            }
            info.name = Attribute(child, "name");
            info.Description.clear();
            AppendText(child, info.Description);
            info.InfoURL = Attribute(child, "url");
        } else if (name == QLatin1String("file")) {
            info.Size = Attribute(child, "size");
            info.Hash = Attribute(child, "hash");
            info.FileURL = Attribute(child, "url");
        }
    }
    if (!revisionOk) {
        info.Revision = -1;
    }
    return info;
}

TUpdateInfo TUpdater::GetUpdateInfo() {
    TUpdateInfo info;
    info.Revision = -1;
    const QString path = UpdateDir() + kDescriptionName;
    if (!QFileInfo::exists(path)) {
        Log(QStringLiteral("файл з інформацією про апдейт не знайдено"));
        return info;
    }
    // Bounded, and only a regular file: a pipe or device in its place reads as no description.
    QByteArray bytes;
    const platform::ReadOutcome read = platform::readWholeFile(
        QFile::encodeName(path).toStdString(), uint64_t(FLimits.DescriptionBytes), bytes);
    if (!read) {
        Log(QStringLiteral("файл з інформацією про апдейт не прочитано: ") + QString::fromStdString(read.message));
        return info;
    }
    QString refusal;
    info = ParseDescription(bytes, &refusal);
    if (!refusal.isEmpty()) {
        Log(QStringLiteral("опис оновлення відхилено: ") + refusal);
    }
    if (info.Revision >= 0) {
        LogInfo(info);
    }
    return info;
}

QString TUpdater::InstallerPath(const TUpdateInfo& Info) {
    const QString name = InstallerFileName(Info.FileURL);
    if (name.isEmpty()) {
        throw EClientError(QStringLiteral("В описі оновлення вказано неправильну адресу "
                                          "інсталяційного файлу. Оновіть програму з сайту "
                                          "виробника."));
    }
    if (!FInstallerDir) {
        // A folder of this run that only this user can enter: nobody can swap the installer
        // between the digest check and its start.
        auto dir = std::make_unique<QTemporaryDir>(TempDir() + QStringLiteral("tarneya-update-XXXXXX"));
        if (!dir->isValid()) {
            throw EClientError(QStringLiteral("Не вдалося створити тимчасову папку для "
                                              "оновлення в \"%1\".")
                                   .arg(TempDir()));
        }
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
        FInstallerDir = std::move(dir);
    }
    return FInstallerDir->filePath(name);
}

void TUpdater::Download() {
    const TBusyMark busy(FBusy, FTerminated);

    const TUpdateInfo info = GetUpdateInfo();
    if (info.Revision < 0) {
        throw EClientError(
            QStringLiteral("Не знайдено інформації про апдейт. Завантаження неможливе."));
    }
    const QString target = InstallerPath(info);
    if (QFileInfo::exists(target)) {
        ForceDeleteFile(target);
    }
    // The installer goes to disk piece by piece as it arrives; the file takes its name only
    // once the answer is whole, and a broken-off or refused one leaves nothing.
    QSaveFile file(target);
    const auto writeError = [&file] {
        return QStringLiteral("Не вдалося записати файл \"%1\": %2. Перевірте вільне місце і "
                              "права на папку.")
            .arg(file.fileName(), file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly)) {
        throw EClientError(writeError());
    }
    const TAnswer answer =
        Receive(info.FileURL, FLimits.InstallerBytes, QDeadlineTimer(QDeadlineTimer::Forever), true,
                [&](const QByteArray& Piece) {
                    return file.write(Piece) == Piece.size() ? QString() : writeError();
                });
    if (FCounters.Kept > 0) {
        if (!file.commit()) {
            throw EClientError(writeError());
        }
        Log(QStringLiteral("файл успішно завантажено з %1 в %2, розмір %3")
                .arg(info.FileURL, target)
                .arg(FCounters.Kept));
    } else {
        file.cancelWriting();
    }
    if (answer.Status > 299) {
        throw EClientError(HttpStatusFailureText(answer.Status, answer.Reason));
    }
}

bool TUpdater::IsUpdateReady() {
    const TUpdateInfo info = GetUpdateInfo();
    if (info.Revision < 0 || !FInstallerDir || InstallerFileName(info.FileURL).isEmpty()) {
        return false;
    }
    if (!QFileInfo(InstallerPath(info)).isFile()) {
        return false;
    }
    return ProgramRevision(-1) < info.Revision;
}

void TUpdater::Install() {
    const TUpdateInfo info = GetUpdateInfo();
    if (info.Revision < 0) {
        return;
    }
    // Only an installer downloaded in this run into its private folder is ever started.
    const QString name = InstallerFileName(info.FileURL);
    const QString path = FInstallerDir && !name.isEmpty() ? FInstallerDir->filePath(name)
                                                          : UpdateDir() + name;
    if (!FInstallerDir || name.isEmpty() || !QFileInfo(path).isFile()) {
        Log(QStringLiteral("інсталяційний файл не знайдено: ") + path);
        throw EClientError(QStringLiteral("Не знайдено інсталяційний файл апдейту."));
    }
    const QString hash = FileMD5(path);
    if (hash != info.Hash) {
        Log(QStringLiteral("неправильний хеш файлу: %1, в апдейті вказано: %2").arg(hash, info.Hash));
        throw EClientError(QStringLiteral("Інсталяційний файл було пошкоджено при передачі. Не "
                                          "можливо інсталювати оновлення."));
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
    const QStringList arguments = InstallerArguments();
    // The log line shows the command as one text, the paths quoted.
    const QString parameters =
        QStringLiteral("/SILENT /DIR=\"%1\" /NOCANCEL /LOG=\"%2\" /SP-")
            .arg(RootDir(), DebugDir() + QStringLiteral("update_install.log"));
    Log(QStringLiteral("запуск інсталяції оновлення: ") + path + QLatin1Char(' ') + parameters);
    if (!QProcess::startDetached(path, arguments, RootDir())) {
        Log(QStringLiteral("не вдалося запустити інсталяційний файл: ") + path);
        throw EClientError(QStringLiteral("Не вдалося запустити інсталяційний файл оновлення. "
                                          "Оновіть програму з сайту виробника."));
    }
    // The installer may still read its own file: the folder stays.
    FInstallerDir->setAutoRemove(false);
    Log(QStringLiteral("команду інсталяції виконано, закриття програми"));
    QCoreApplication::quit();
}

void TUpdater::Terminate() {
    FTerminated = true;
}

bool TUpdater::IsBusy() {
    return FBusy;
}

void TUpdater::SetOnProgress(TProgressEvent Value) {
    FDownloadEvent = std::move(Value);
}
