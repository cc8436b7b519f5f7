// The receipts page's work below its window: the working folders of the receipts
// (data/tickets/<code>/), storing a receipt file under its receipt number, adding files by
// hand, taking the attachments of the gateways' letters while the POP3 receiver runs, and
// the documents of a profile's folder.
//
// Everything that comes from a letter is outside input: an attachment's name is cut to its
// bare file name, the enterprise code it names must be the code of a profile of the
// database (compared as a code, not a substring) and the file must land inside that
// profile's folder; anything else is not stored and its letter stays on the server. A letter
// with more attachments than a receipt letter can have is left on the server whole.
//
// Storing is done once: a receipt whose name and content the folder already holds (the same
// letter fetched again, or a letter left on the server) is not written again and counts as
// stored; a different content of the same name gets the next numbered name (TicketStore.h).
#pragma once

#include "client/services/data/Profile.h"
#include "client/services/receipts/TicketStore.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

constexpr int kDefaultReceiptLetterMaxAttachments = 50;
// The setting "receipt_letter_max_attachments": the most attachments a receipt letter may
// have; kDefaultReceiptLetterMaxAttachments when it is missing or not a positive number.
int ReceiptLetterMaxAttachments();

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
    // Returns the path that holds it (Written tells whether it was written now or held
    // before), or an empty text when the name is no receipt name or its code is not a
    // profile's. Raises "Не можу знайти файл: %s" for a missing file and EClientError when
    // the file cannot be written.
    QString AddTicketFile(const QString& FileName, const QByteArray* Bytes, bool* Written = nullptr);
    // Adding by hand (dialog, dropping): foreign codes, non-report names and empty files
    // are listed in one warning and skipped.
    void AddTicketFiles(const QStringList& Paths);
    // The message handler of the receiver: stores every attachment; ADelete stays true only
    // when every one was stored (or was held already). Returns the paths written now (in
    // any profile's folder). A letter of more than ReceiptLetterMaxAttachments() attachments
    // stores nothing, stays on the server and is noted for TakeLettersLeftText.
    QStringList MailMessageReceived(const IMailMessagePtr& Message, bool& ADelete);
    // The user's text about the letters left on the server for their attachments since the
    // last call (empty when none); the notes are cleared.
    QString TakeLettersLeftText();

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
    TTicketStore FStore;
    QStringList FLettersLeft;
};
