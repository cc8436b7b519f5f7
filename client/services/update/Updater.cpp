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

#include <QCoreApplication>
#include <QDir>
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
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kCategory = QStringLiteral("updater");
const QString kDescriptionName = QStringLiteral("update.xml");
// A description or installer larger than this is no answer we asked for.
constexpr qint64 kMaxBodyBytes = 512LL * 1024 * 1024;
constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;
constexpr int kDefaultTimeoutSeconds = 30;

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

QString Attribute(const xmlNode* Node, const char* Name) {
    TXmlCharPtr value(xmlGetProp(Node, XmlText(Name)));
    return FromXml(value.get());
}

bool HasAttribute(const xmlNode* Node, const char* Name) {
    return xmlHasProp(Node, XmlText(Name)) != nullptr;
}

// What went wrong, in words the user can act on (NetworkErrors.h), after "Помилка
// отримання даних: ".
QString ReplyErrorText(const QNetworkReply& Reply, bool Terminated) {
    QString text = NetworkFailureText(Reply.error(), Reply.errorString(), Terminated);
    return text.isEmpty() ? text : text.front().toLower() + text.mid(1);
}

} // namespace

TUpdater::TUpdater() = default;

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

void TUpdater::Fetch(const QString& Address, const QString& Target) {
    FTerminated = false;
    if (QFileInfo::exists(Target)) {
        ForceDeleteFile(Target);
    }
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

    QByteArray body;
    bool tooLarge = false;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
        body += reply->readAll();
        if (body.size() > kMaxBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // Progress only against a length the server announced.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, [&](qint64 Received, qint64) {
        bool known = false;
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (FDownloadEvent && FDownloadUpdate && known && total > 0) {
            FDownloadEvent(Percent(Received, total));
        }
    });

    while (!reply->isFinished() && !QCoreApplication::closingDown()) {
        if (FTerminated) {
            reply->abort();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    if (!reply->isFinished()) {
        reply->abort();
    }
    if (!tooLarge && reply->isOpen()) {
        body += reply->readAll();
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();

    if (!body.isEmpty() && !tooLarge) {
        QSaveFile file(Target);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
            throw EClientError(QStringLiteral("Не вдалося записати файл \"%1\": %2. Перевірте "
                                              "вільне місце і права на папку.")
                                   .arg(Target, file.errorString()));
        }
        Log(QStringLiteral("файл успішно завантажено з %1 в %2, розмір %3")
                .arg(Address, Target)
                .arg(body.size()));
    }
    if (status > 299) {
        throw EClientError(HttpStatusFailureText(status, reason));
    }
    if (tooLarge || reply->error() != QNetworkReply::NoError) {
        const QString text = tooLarge ? QStringLiteral("відповідь сервера завелика")
                                      : ReplyErrorText(*reply, FTerminated);
        const int code = tooLarge ? 0 : int(reply->error());
        Log(QStringLiteral("помилка завантаження: %1 (%2)").arg(text).arg(code));
        throw EClientError(QStringLiteral("Помилка отримання даних: %1 (%2)").arg(text).arg(code));
    }
}

bool TUpdater::CheckUpdate() {
    FBusy = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{FBusy};

    const QString address = GetConfiguration()->GetParam(QStringLiteral("update_url"), QString());
    if (address.trimmed().isEmpty()) {
        Log(QStringLiteral("не знайдено url апдейту в конфігурації"));
        throw EClientError(QStringLiteral("В конфігурації програми не вказано URL апдейту."));
    }
    FDownloadUpdate = false;
    Fetch(address.trimmed(), UpdateDir() + kDescriptionName);

    const TUpdateInfo info = GetUpdateInfo();
    if (info.Revision < 0) {
        Log(QStringLiteral("не вдалося отримати дані про оновлення"));
        return false;
    }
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
    const platform::ReadOutcome read =
        platform::readWholeFile(QFile::encodeName(path).toStdString(), kMaxDescriptionBytes, bytes);
    if (!read) {
        Log(QStringLiteral("файл з інформацією про апдейт не прочитано: ") + QString::fromStdString(read.message));
        return info;
    }

    // No network, no entity expansion: the description came from outside.
    TXmlDocPtr document(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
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
            TXmlCharPtr text(xmlNodeGetContent(child));
            info.Description = FromXml(text.get());
            info.InfoURL = Attribute(child, "url");
        } else if (name == QLatin1String("file")) {
            info.Size = Attribute(child, "size");
            info.Hash = Attribute(child, "hash");
            info.FileURL = Attribute(child, "url");
        }
    }
    if (!revisionOk) {
        info.Revision = -1;
        return info;
    }
    Log(QStringLiteral("інформація про оновлення [ревізія: %1, назва: %2, url інформації: %3, "
                       "розмір: %4, хеш: %5, url файлу: %6]")
            .arg(info.Revision)
            .arg(info.name, info.InfoURL, info.Size, info.Hash, info.FileURL));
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
    FBusy = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{FBusy};

    const TUpdateInfo info = GetUpdateInfo();
    if (info.Revision < 0) {
        throw EClientError(
            QStringLiteral("Не знайдено інформації про апдейт. Завантаження неможливе."));
    }
    FDownloadUpdate = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FDownloadUpdate};
    Fetch(info.FileURL, InstallerPath(info));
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
