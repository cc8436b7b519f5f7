// Factory functions of the client's services. A "Create" factory makes a new object per
// call; a "Get" factory makes one object per process on its first call and hands it out
// again afterwards. When a constructor raises, nothing is kept and the error reaches the
// caller, so a later call tries again. The busy overlay's factory (CreateSplash) belongs to
// the user interface and is declared in client/ui/startup/SplashImpl.h.
#pragma once

#include "client/services/core/Interfaces.h"

IMailSendPtr CreateMailSend();
IMailReceivePtr CreateMailReceive();
IMailMessagePtr CreateMailMessage(QIODevice* Source);
IEnumeratorPtr CreateEnumerator();
IZipArchivePtr CreateZipArchive();
IArchiveItemPtr CreateArchiveItem(const QString& FileName = QString());
// An empty path binds the query to the current database path, resolved at each statement.
IQueryPtr CreateQuery(const QString& DatabasePath = QString());
IStreamPtr CreateMemoryStream();
IStreamPtr CreateMemoryStreamFromFile(const QString& FileName);
IStreamPtr CreateMemoryStreamFromStream(QIODevice* Source);
IDocumentPtr CreateDocument(const QString& FileName);
IDocumentNamePtr CreateDocumentName(const QString& FileName);
IBackupPtr CreateBackup();
INamedValuesPtr CreateNamedValues();

IMailServerAssistantPtr GetMailServerAssistant();
ICryptoManagerPtr GetCryptoManager();
IConfigurationPtr GetConfiguration();
IUpdaterPtr GetUpdater();

// Releases the singletons at program end, in this order: mail-server presets, crypto
// manager (which stops and unloads the protection library), configuration, updater.
void FinalizeFactories();
