// Saving the opened receipts of the receipts page, below its window: each into the
// profile's output catalog of its recipient kind and date, recorded in the database
// (TICKET), a J14/F14 receipt also into the other reporting program's "xml" folder, and
// then removed from the working folder. Only opened receipts are saved; the rest stay.
//
// Saving can be done again: a file of the same name and content already in the catalog
// (under its name or a numbered one) is the receipt saved before and is not written twice,
// and a stored row of the same name and text is not added twice. So a saving cut short at
// any step (the program killed, the machine off) and run again ends with one file and one
// row per receipt. Each file is written whole or not at all.
#pragma once

#include "client/services/data/Profile.h"
#include "client/services/receipts/SavedTickets.h"
#include "client/services/receipts/TicketStore.h"
#include "client/services/receipts/TicketsOpening.h"

class QWidget;

class TTicketsSaving {
public:
    // The steps of one receipt's saving, in their order.
    enum class TStep { OriginalCopied, ResultWritten, OtherProgramCopied, Recorded, Removed };

    TTicketsSaving(const TProfile& Profile, QWidget* Owner = nullptr, TClock Clock = SystemClock);

    // The output folder of a document: the profile's catalog of its recipient kind followed
    // by the report date ("yyyy-MM-dd" for the pension fund, "yyyy-MM" for the others), made
    // when missing, with a trailing separator; empty when it cannot be made. Raises
    // EClientError for a document of no known recipient kind.
    QString SaveFolder(const IDocumentPtr& Document) const;

    // Saves every opened document in list order. A folder that cannot be made or a
    // received file that cannot be copied raises EClientError (that document and the later
    // ones stay in the working folder). A failure while writing a document's results is
    // logged and shown in an error box, and the result is false: the saving stops there.
    // True when every opened document was saved.
    bool Save(const QList<IDocumentPtr>& Documents, const TPump& Pump);

    // Writes the document's present content (opened or not) to Path; raises EClientError
    // when it cannot be written.
    static void SaveContent(const IDocumentPtr& Document, const QString& Path);

    // Called after each step of a receipt's saving (a test stops the saving there, as a
    // kill would).
    std::function<void(TStep)> OnStep;

private:
    void SaveOne(const IDocumentPtr& Document);
    void SaveResults(const IDocumentPtr& Document, const QString& Folder);
    QString Catalog(TDocumentAgency Agency) const;
    void Step(TStep Value) const;

    // The texts of the stored receipts of the names being saved (read once per saving).
    QHash<QString, QStringList> FStored;
    // The catalogs' files, each catalog listed once per saving.
    TTicketStore FStore;

    TProfile FProfile;
    QWidget* FOwner = nullptr;
    TClock FClock;
};
