/*
 * Binds the service interfaces to their concrete classes, so that callers hold interface pointers
 * and need no implementation header. The Create functions build a new object and in some cases
 * fill it from a file or device first. The Get functions pass through one helper that fills a
 * file-level slot on the first call and copies the pointer out on later ones. The slots have no
 * lock, so first calls must not overlap between threads. FinalizeFactories empties the slots, and
 * a Get call after it builds a new object.
 */
#include "client/services/core/Factories.h"

#include "client/services/backup/DatabaseBackup.h"
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/Configuration.h"
#include "client/services/core/CorePath.h"
#include "client/services/documents/Document.h"
#include "client/services/documents/DocumentName.h"
#include "client/services/core/Enumerator.h"
#include "client/services/core/Log.h"
#include "client/services/mail/MailMessage.h"
#include "client/services/mail/MailReceive.h"
#include "client/services/mail/MailSend.h"
#include "client/services/mail/MailServerAssistant.h"
#include "client/services/protection/CryptoManager.h"
#include "client/services/core/NamedValues.h"
#include "client/services/data/Query.h"
#include "client/services/core/Stream.h"
#include "client/services/update/Updater.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

// The four singletons, empty at start.
IMailServerAssistantPtr FMailServerAssistant;
ICryptoManagerPtr FCryptoManager;
IConfigurationPtr FConfiguration;
IUpdaterPtr FUpdater;

// The slot comes by reference so that the new object stays in the file-level variable; the
// returned copy adds one more owner. make may return a pointer to the concrete class, which the
// assignment converts to the interface type.
template <typename T, typename Make> std::shared_ptr<T> Singleton(std::shared_ptr<T>& slot, Make make) {
    if (!slot) {
        slot = make(); // when make() raises, nothing is kept
    }
    return slot;
}

} // namespace

IMailSendPtr CreateMailSend() {
    return std::make_shared<TMailSend>();
}

IMailReceivePtr CreateMailReceive() {
    return std::make_shared<TMaiReceive>();
}

// The message receives the bytes and not the device, so Source may be closed or destroyed
// afterwards. A null Source gives a message built from an empty array.
IMailMessagePtr CreateMailMessage(QIODevice* Source) {
    QByteArray raw;
    if (Source) {
        // Reading starts at the current position: a QBuffer that has just been written with 500
        // bytes stands at 500, and without the rewind readAll would return nothing.
        Source->seek(0);
        raw = Source->readAll();
    }
    return std::make_shared<TMailMessage>(raw);
}

IEnumeratorPtr CreateEnumerator() {
    return std::make_shared<TEnumerator>();
}

IZipArchivePtr CreateZipArchive() {
    return std::make_shared<TZipArchive>();
}

IArchiveItemPtr CreateArchiveItem(const QString& FileName) {
    auto item = std::make_shared<TArchiveItem>();
    if (!FileName.isEmpty()) {
        // Only the last part of the path becomes the entry name, so "/tmp/pack/a.xml" is stored as
        // "a.xml". With an empty path the item comes back unnamed and unfilled, for the caller to
        // complete.
        item->SetName(QFileInfo(FileName).fileName());
        item->LoadFromFile(FileName);
    }
    return item;
}

IQueryPtr CreateQuery(const QString& DatabasePath) {
    return std::make_shared<TQuery>(DatabasePath);
}

IStreamPtr CreateMemoryStream() {
    return std::make_shared<TStream_>();
}

IStreamPtr CreateMemoryStreamFromFile(const QString& FileName) {
    auto stream = std::make_shared<TStream_>();
    stream->LoadFromFile(FileName);
    // Makes the caller's first Read start at the beginning, wherever loading left the position.
    stream->SetPosition(0);
    return stream;
}

// Unlike CreateMemoryStreamFromFile, this does not reset the position after loading; a caller that
// depends on starting at 0 sets it.
IStreamPtr CreateMemoryStreamFromStream(QIODevice* Source) {
    auto stream = std::make_shared<TStream_>();
    stream->LoadFromStream(Source, -1);
    return stream;
}

// Each call passes a new attribute bag, so two documents opened from one file are not given the
// same one.
IDocumentPtr CreateDocument(const QString& FileName) {
    // The documents keep their attributes in their own small bag until CreateNamedValues
    // is built; then that factory's bag goes here.
    return std::make_shared<TDocument>(FileName, CreateNamedValues());
}

IDocumentNamePtr CreateDocumentName(const QString& FileName) {
    return std::make_shared<TDocumentName>(FileName);
}

IBackupPtr CreateBackup() {
    return std::make_shared<TDatabaseBackup>();
}

INamedValuesPtr CreateNamedValues() {
    return std::make_shared<TNamedValues>();
}

IMailServerAssistantPtr GetMailServerAssistant() {
    return Singleton(FMailServerAssistant, []() -> IMailServerAssistantPtr {
        return std::make_shared<TMailServerAssistant>();
    });
}

ICryptoManagerPtr GetCryptoManager() {
    return Singleton(FCryptoManager, [] { return std::make_shared<TCryptoManager>(); });
}

// The path is worked out on the first call only. A different ConfigDir() later has no effect until
// FinalizeFactories has emptied the slot.
IConfigurationPtr GetConfiguration() {
    return Singleton(FConfiguration, [] {
        return std::make_shared<TConfiguration>(ConfigDir() + QStringLiteral("params.xml"));
    });
}

IUpdaterPtr GetUpdater() {
    return Singleton(FUpdater, [] { return std::make_shared<TUpdater>(); });
}

// Each reset gives up only this file's share of the object. A service whose pointer is still held
// elsewhere lives on until that holder lets go, so its destructor may run later than this call.
void FinalizeFactories() {
    FMailServerAssistant.reset();
    FCryptoManager.reset();
    FConfiguration.reset();
    FUpdater.reset();
}
