// The receipts page's work below its window: the working folders of the receipts
// (data/tickets/<code>/), storing a receipt file under its receipt number, adding files by
// hand, taking the attachments of the gateways' letters while the POP3 receiver runs, and
// the documents of a profile's folder.
//
// Everything that comes from a letter is outside input: an attachment's name is cut to its
// bare file name, the enterprise code it names must be the code of a profile of the
// database (compared as a code, not a substring) and the file must land inside that
// profile's folder; anything else is not stored and its letter stays on the server.
#pragma once

#include "client/services/data/Profile.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

class TTicketsWorkspace {
public:
    // Raises EClientError when the profile's code cannot name a folder.
    explicit TTicketsWorkspace(const TProfile& Profile, QWidget* Owner = nullptr);

    const TProfile& Profile() const { return FProfile; }
    // data/tickets/<code>/ (made when missing; a failure is logged).
    static QString TicketsFolder(const QString& Code);
    // "name-(n-1).ext" for a receipt number n >= 1, else the name unchanged.
    static QString MakeReceiptFileName(const QString& FileName, const QString& Kvtnum);

    // The masks of the gateways' addresses ("*addr*" for each configured address); empty
    // when no address is configured, and then nothing may be fetched.
    static QString GatewayMask();

    // Stores a receipt (the file's own bytes when Bytes is null) in the working folder of
    // the enterprise its name carries; that code must belong to a profile of the database.
    // Returns the stored path, or an empty text when the name is no receipt name or its
    // code is not a profile's. Raises "Не можу знайти файл: %s" for a missing file.
    QString AddTicketFile(const QString& FileName, const QByteArray* Bytes);
    // Adding by hand (dialog, dropping): foreign codes, non-report names and empty files
    // are listed in one warning and skipped.
    void AddTicketFiles(const QStringList& Paths);
    // The message handler of the receiver: stores every attachment; ADelete stays true only
    // when every one was stored. Returns the paths stored (in any profile's folder).
    QStringList MailMessageReceived(const IMailMessagePtr& Message, bool& ADelete);

    // The documents of the working folder, in listing order (status dsReaded).
    QList<IDocumentPtr> Reload() const;
    // One file as a document of the list (status dsReaded); raises when it cannot be read.
    IDocumentPtr ReadDocument(const QString& Path) const;
    // True for a path in this profile's working folder.
    bool InWorkingFolder(const QString& Path) const;
    // How many files were read into documents so far: a fetch reads the receipts it
    // stores, never the folder again.
    int DocumentsRead() const { return FDocumentsRead; }
    // The status column text: "Не відкритий", "Відкритий", the error text, or empty.
    static QString StatusText(const IDocumentPtr& Document);

private:
    bool IsProfileCode(const QString& Code) const;

    TProfile FProfile;
    QWidget* FOwner = nullptr;
    QStringList FProfileCodes;
    mutable int FDocumentsRead = 0;
};
