// The reports page's work below its window: the working folder of one profile
// (data/reports/<code>/), the import from the other reporting program's send folder, the
// documents read from the folder (with the status a protection-state header gives them),
// adding, removing and saving files, the output catalogs per recipient kind and date, and
// the finishing step. Questions go through the prompt service (Dialogs.h), so tests answer
// them from a script; the window only shows the documents and calls these operations.
//
// A profile code is used in a path only when it is a plain name (no separator, wildcard,
// "..", or control character); any other code refuses the whole page with a clear text.
#pragma once

#include "client/services/data/Profile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Lets the window process pending events between files of a long loop.
using TPump = std::function<void()>;

struct TImportResult {
    int Added = 0;
    int Skipped = 0;  // already in the working folder
    int Deleted = 0;  // sources deleted after the copy
    QStringList Refused; // bare names with the reason: empty files, failed copies
};

struct TAddResult {
    int Added = 0;
    QStringList Ignored;  // bare names: no report name, empty
    QStringList Failed;   // bare names whose copy failed
    bool Stopped = false; // the user cancelled the batch
};

class TReportsWorkspace {
public:
    // Raises EClientError when the profile's code cannot name a folder.
    explicit TReportsWorkspace(const TProfile& Profile, QWidget* Owner = nullptr);

    const TProfile& Profile() const { return FProfile; }
    // data/reports/<code>/, made when missing (a failure is logged, nothing raised).
    QString Folder() const;

    // The send folder of the other reporting program: the subfolder "SEND", in any letter
    // case, of ReadSetting("mlt_folder").
    TImportResult Import(const TPump& Pump);
    // Every recognised report of the working folder as a document, in listing order. A
    // protection-state header is removed and gives the status; an unknown state (255) gives
    // dsError with a text that says so, never "not signed". Unreadable files are skipped.
    QList<IDocumentPtr> Reload(const TPump& Pump);
    // Adds files to the working folder, asking about foreign codes and replacements. A file
    // that is the working copy itself (same device and inode) is left as it is.
    TAddResult AddFiles(const QStringList& Paths, const TPump& Pump);
    // Deletes the document's file; false when it could not be deleted.
    bool Remove(const IDocumentPtr& Document);
    // Writes the document (with the protection-state header unless not signed) to Path,
    // asking before it overwrites; false when the user said no or the write failed.
    bool SaveDocumentTo(const IDocumentPtr& Document, const QString& Path);
    // The output folder of a document: the profile's catalog of its recipient kind plus the
    // report date; made when missing. Raises "Неможливо створити каталог: <path>".
    QString OutputFolder(const IDocumentPtr& Document) const;
    // Writes every protected document to its output folder (as the protection run ends).
    void SaveProtectedReports(const QList<IDocumentPtr>& Documents, const TPump& Pump);
    // "Завершити": deletes the originals of protected and sent documents; returns the
    // output catalogs of the recipient kinds present (norva, tavir, dks order).
    QStringList Finish(const QList<IDocumentPtr>& Documents);

    // The status column text of a document.
    static QString StatusText(const IDocumentPtr& Document, TSignType SignType);
    // SignType of the protection-state header for a status (0, 1, 2, 3 or 255).
    static uint8_t SignTypeOfStatus(TDocumentStatus Status);
    // True when the code can name a folder (no separator, wildcard, "..", control character).
    static bool IsSafeCode(const QString& Code);

private:
    bool AddOne(const QString& Path, TAddResult& Result);
    QString Catalog(TDocumentAgency Agency) const;

    TProfile FProfile;
    QWidget* FOwner = nullptr;
};
