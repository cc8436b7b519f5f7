// Saving the opened receipts of the receipts page (TicketsSaving.h).
#include "client/services/receipts/TicketsSaving.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Ticket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kCategory = QStringLiteral("receive_tickets");

void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

QString DocumentPath(const IDocumentPtr& Document) {
    return Document->GetName()->GetOriginalFileName();
}

// Drops just the last extension, so "in/a.b.rpl" with ".txt" becomes "in/a.b.txt". A path without
// a folder comes back with "./" in front.
QString WithExtension(const QString& Path, const QString& Extension) {
    const QFileInfo info(Path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + Extension;
}

} // namespace

// An empty clock is replaced by SystemClock, so SaveResults can call FClock without testing it.
TTicketsSaving::TTicketsSaving(const TProfile& Profile, QWidget* Owner, TClock Clock)
    : FProfile(Profile), FOwner(Owner), FClock(Clock ? std::move(Clock) : TClock(SystemClock)) {}

// The catalog is returned as the profile holds it, so it may be empty or lack its trailing slash;
// SaveFolder deals with both. An agency outside the three raises instead of falling back to some
// default folder.
QString TTicketsSaving::Catalog(TDocumentAgency Agency) const {
    switch (Agency) {
    case daNORVA:
        return FProfile.CatalogOutNorva;
    case daTAVIR:
        return FProfile.CatalogOutTavir;
    case daDKS:
        return FProfile.CatalogOutDks;
    default:
        throw EClientError(QStringLiteral("Неможливо отримати каталог з захищеними звітами для невідомої установи."));
    }
}

QString TTicketsSaving::SaveFolder(const IDocumentPtr& Document) const {
    const IDocumentNamePtr name = Document->GetName();
    QString catalog = Catalog(name->GetAgency());
    if (catalog.isEmpty()) {
        return QString(); // no catalog: never a folder relative to wherever the program runs
    }
    if (!catalog.endsWith(QLatin1Char('/'))) {
        catalog += QLatin1Char('/');
    }
    // The folder comes from the date in the document's name, not from today. For 5 March 2024 a
    // daNORVA receipt goes to "2024-03-05/" below its catalog, one of the other two kinds to
    // "2024-03/".
    const QDate date = FromDateTime(name->GetDateTime()).date();
    const QString folder =
        catalog + date.toString(name->GetAgency() == daNORVA ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM")) +
        QLatin1Char('/');
    // mkpath also succeeds when the folder is already there, so the later receipts of the same
    // date pass through here as the first one did.
    return QDir().mkpath(folder) ? folder : QString();
}

void TTicketsSaving::SaveContent(const IDocumentPtr& Document, const QString& Path) {
    SaveBytesToFile(Path, DocumentBytes(Document));
}

bool TTicketsSaving::Save(const QList<IDocumentPtr>& Documents, const TPump& Pump) {
    // The names are gathered first so that the stored texts of the whole batch are read by one
    // call before the loop, not by one call per receipt.
    QSet<QString> names;
    for (const IDocumentPtr& document : Documents) {
        if (document->GetStatus() == dsOpened) {
            names << QFileInfo(DocumentPath(document)).fileName();
        }
    }
    // Replaces whatever an earlier saving left in FStored. SaveResults adds each new row's text to
    // it, so two documents of one name and text in the same batch also give one row.
    FStored = StoredTicketTexts(FProfile.Id, names);
    for (const IDocumentPtr& document : Documents) {
        if (Pump) {
            Pump();
        }
        if (document->GetStatus() != dsOpened) {
            continue; // not opened: neither saved nor deleted
        }
        const QString folder = SaveFolder(document);
        if (folder.isEmpty()) {
            throw EClientError(QStringLiteral("Неможливо створити каталог для збережених квитанцій: %1")
                                   .arg(Catalog(document->GetName()->GetAgency())));
        }
        const QString bare = QFileInfo(DocumentPath(document)).fileName();
        const QString target = folder + bare;
        // A name that matches *.xml gets no copy of the received file; SaveResults then stores its
        // opened content alone. For the other names the copy must come before SaveResults, which
        // ends by deleting the received file.
        if (!MatchesMaskList(bare, QStringLiteral("*.xml"))) {
            // The received file as it is, written whole (a copy cut short would stay as a
            // different file beside the next one).
            QFile received(DocumentPath(document));
            if (!received.open(QIODevice::ReadOnly)) {
                throw EClientError(
                    QStringLiteral("Не вдається переписати файл \"%1\" в каталог збережених квитанцій").arg(target));
            }
            const QByteArray bytes = received.readAll();
            received.close();
            TTicketStore::TStored copy;
            try {
                // A failure here is raised again with the target path in its text and leaves Save
                // as an exception, unlike a failure in SaveResults, which ends in an error box and
                // false.
                copy = FStore.Store(folder, bare, bytes);
            } catch (const EClientError&) {
                throw EClientError(
                    QStringLiteral("Не вдається переписати файл \"%1\" в каталог збережених квитанцій").arg(target));
            }
            Log((copy.Written ? QStringLiteral("оригінальний файл збережено: %1 (%2 bytes)")
                              : QStringLiteral("оригінальний файл вже був збережений: %1 (%2 bytes)"))
                    .arg(copy.Path)
                    .arg(FileSizeByName(copy.Path)));
            Step(TStep::OriginalCopied);
        }
        // SaveResults deletes the received file as its last act, so a document that fails here
        // before that is still in the working folder for another try. Documents handled earlier in
        // the loop stay saved.
        try {
            SaveResults(document, folder);
        } catch (const std::exception& Error) {
            // EClientError carries its text as a QString, which is shown unchanged; any other
            // exception offers just the bytes of what(), read in the local encoding.
            const auto* client = dynamic_cast<const EClientError*>(&Error);
            const QString text = client ? client->message() : QString::fromLocal8Bit(Error.what());
            Log(QStringLiteral("помилка збереження файлу %1: %2").arg(DocumentPath(document), text));
            ShowError(text, FOwner);
            return false;
        }
    }
    return true;
}

// Stores the opened content, copies it for the other program, records the row and deletes the
// received file, in that order. Every failure that matters for the receipt is thrown to Save
// before the deletion is reached.
void TTicketsSaving::SaveResults(const IDocumentPtr& Document, const QString& Folder) {
    const IDocumentNamePtr name = Document->GetName();
    const QString path = DocumentPath(Document);
    const QString bare = QFileInfo(path).fileName();
    QString target = Folder + bare;
    if (name->GetAgency() == daNORVA) {
        target = Folder + ReplaceLastNameChar(bare, QLatin1Char('0'));
    } else if (MatchesMaskList(bare, QStringLiteral("*.rpl"))) {
        // "a.rpl" gives "a.txt", so the opened text lies beside the copy of the received file,
        // which Save stored under its own name.
        target = WithExtension(target, QStringLiteral(".txt"));
    }
    const QByteArray content = DocumentBytes(Document);
    // Store may settle on another name than the one asked for, so the log takes the path from the
    // result and not from target.
    const TTicketStore::TStored result = FStore.Store(Folder, QFileInfo(target).fileName(), content);
    Log((result.Written ? QStringLiteral("розшифрований файл збережено: %1 (%2 bytes)")
                        : QStringLiteral("розшифрований файл вже був збережений: %1 (%2 bytes)"))
            .arg(result.Path)
            .arg(content.size()));
    Step(TStep::ResultWritten);

    // An empty setting or a folder that does not exist skips the copy without an error; the
    // receipt is still recorded and removed below.
    const QString other = GetConfiguration()->ReadSetting(QStringLiteral("mlt_folder"));
    if (MatchesMaskList(bare, QStringLiteral("*J14*.XML;*F14*.XML")) && !other.isEmpty() && QDir(other).exists()) {
        // The program names its folder "XML"; one in any letter case is used, else "xml" is made.
        QString xml = SubfolderAnyCase(other, QStringLiteral("xml"));
        xml = (xml.isEmpty() ? QDir(other).filePath(QStringLiteral("xml")) : xml) + QLatin1Char('/');
        if (!QDir().mkpath(xml)) {
            throw EClientError(QStringLiteral("Неможливо створити каталог: ") + xml);
        }
        // A file of this name already there is left as it is, so a repeated saving does not
        // rewrite it.
        if (!QFileInfo::exists(xml + bare)) {
            SaveBytesToFile(xml + bare, content);
        }
        Log(QStringLiteral("файл %1 збережено в %2").arg(bare, xml));
        Step(TStep::OtherProgramCopied);
    }

    // The row comes last before the file goes: a save that fails earlier and is done again
    // records the receipt once; one that stopped after the row finds it and adds none.
    if (!MatchesMaskList(bare, QStringLiteral("*J13*.XML;*F13*.XML"))) {
        // J13/F13 receipts skip this block and get no row. For the rest the name stored is that of
        // the received file, not the changed name in target, because FStored is keyed by the
        // received name too.
        TTicket ticket;
        ticket.Data = AnsiText(content);
        ticket.ProfileId = FProfile.Id;
        ticket.FileName = bare;
        ticket.Received = DateInText(ticket.Data);
        // The value counts days, with the time of day as its fraction. 45000.25 is kept, while
        // 0.4, a time without a day, rounds to 0 and is replaced by the clock's moment.
        if (std::round(ticket.Received) == 0) {
            ticket.Received = FClock(); // no date in the text, or one that cannot be
        }
        ticket.Agency = name->GetAgency();
        // The brackets insert an empty list for a name without stored rows. As this is a
        // reference, the text appended after SaveTicket lands in FStored itself.
        QStringList& stored = FStored[bare];
        if (stored.contains(ticket.Data)) {
            Log(QStringLiteral("квитанцію вже записано до бази даних: ") + bare);
        } else if (!SaveTicket(ticket)) {
            // Raised before the deletion, so the received file survives a failed insert and the
            // next saving can add the row.
            throw EClientError(QStringLiteral("Не вдалося записати квитанцію %1 до бази даних.").arg(bare));
        } else {
            stored << ticket.Data;
        }
        Step(TStep::Recorded);
    }

    // A failed deletion is logged and not raised, since the files and the row are in place by now.
    // If the receipt is saved again, Store and FStored recognise what is already there.
    if (!ForceDeleteFile(path)) {
        Log(QStringLiteral("помилка видалення файлу: ") + path);
    } else {
        Log(QStringLiteral("файл видалено: ") + path);
    }
    Step(TStep::Removed);
}

// The hook is optional; calling an empty std::function would throw, hence the test.
void TTicketsSaving::Step(TStep Value) const {
    if (OnStep) {
        OnStep(Value);
    }
}
