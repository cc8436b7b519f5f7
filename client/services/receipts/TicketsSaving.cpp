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
#include <QSaveFile>

#include <cmath>

namespace {

const QString kCategory = QStringLiteral("receive_tickets");

void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

QString DocumentPath(const IDocumentPtr& Document) {
    return Document->GetName()->GetOriginalFileName();
}

// Writes the bytes whole or not at all; raises with a text for the user.
void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit()) {
        throw EClientError(QStringLiteral("Не вдалося записати файл %1: %2. Перевірте вільне місце і права на "
                                          "папку.")
                               .arg(Path, file.errorString()));
    }
}

QString WithExtension(const QString& Path, const QString& Extension) {
    const QFileInfo info(Path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + Extension;
}

} // namespace

TTicketsSaving::TTicketsSaving(const TProfile& Profile, QWidget* Owner, TClock Clock)
    : FProfile(Profile), FOwner(Owner), FClock(Clock ? std::move(Clock) : TClock(SystemClock)) {}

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
    const QDate date = FromDateTime(name->GetDateTime()).date();
    const QString folder =
        catalog + date.toString(name->GetAgency() == daNORVA ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM")) +
        QLatin1Char('/');
    return QDir().mkpath(folder) ? folder : QString();
}

void TTicketsSaving::SaveContent(const IDocumentPtr& Document, const QString& Path) {
    WriteFile(Path, DocumentBytes(Document));
}

bool TTicketsSaving::Save(const QList<IDocumentPtr>& Documents, const TPump& Pump) {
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
        if (!MatchesMaskList(bare, QStringLiteral("*.xml"))) {
            const QString copy = UniqueFileName(target);
            if (!QFile::copy(DocumentPath(document), copy)) {
                throw EClientError(
                    QStringLiteral("Не вдається переписати файл \"%1\" в каталог збережених квитанцій").arg(target));
            }
            Log(QStringLiteral("оригінальний файл збережено: %1 (%2 bytes)").arg(copy).arg(FileSizeByName(copy)));
        }
        try {
            SaveResults(document, folder);
        } catch (const std::exception& Error) {
            const auto* client = dynamic_cast<const EClientError*>(&Error);
            const QString text = client ? client->message() : QString::fromLocal8Bit(Error.what());
            Log(QStringLiteral("помилка збереження файлу %1: %2").arg(DocumentPath(document), text));
            ShowError(text, FOwner);
            return false;
        }
    }
    return true;
}

void TTicketsSaving::SaveResults(const IDocumentPtr& Document, const QString& Folder) {
    const IDocumentNamePtr name = Document->GetName();
    const QString path = DocumentPath(Document);
    const QString bare = QFileInfo(path).fileName();
    QString target = Folder + bare;
    if (name->GetAgency() == daNORVA) {
        target = Folder + ReplaceLastNameChar(bare, QLatin1Char('0'));
    } else if (MatchesMaskList(bare, QStringLiteral("*.rpl"))) {
        target = WithExtension(target, QStringLiteral(".txt"));
    }
    const QByteArray content = DocumentBytes(Document);
    target = UniqueFileName(target);
    WriteFile(target, content);
    Log(QStringLiteral("розшифрований файл збережено: %1 (%2 bytes)").arg(target).arg(content.size()));

    const QString other = GetConfiguration()->ReadSetting(QStringLiteral("mlt_folder"));
    if (MatchesMaskList(bare, QStringLiteral("*J14*.XML;*F14*.XML")) && !other.isEmpty() && QDir(other).exists()) {
        const QString xml = QDir(other).filePath(QStringLiteral("xml")) + QLatin1Char('/');
        if (!QDir().mkpath(xml)) {
            throw EClientError(QStringLiteral("Неможливо створити каталог: ") + xml);
        }
        if (!QFileInfo::exists(xml + bare)) {
            WriteFile(xml + bare, content);
        }
        Log(QStringLiteral("файл %1 збережено в %2").arg(bare, xml));
    }

    // The row comes last before the file goes: a save that fails earlier and is done again
    // records the receipt once.
    if (!MatchesMaskList(bare, QStringLiteral("*J13*.XML;*F13*.XML"))) {
        TTicket ticket;
        ticket.Data = AnsiText(content);
        ticket.ProfileId = FProfile.Id;
        ticket.FileName = bare;
        ticket.Received = DateInText(ticket.Data);
        if (std::round(ticket.Received) == 0) {
            ticket.Received = FClock(); // no date in the text, or one that cannot be
        }
        ticket.Agency = name->GetAgency();
        if (!SaveTicket(ticket)) {
            throw EClientError(QStringLiteral("Не вдалося записати квитанцію %1 до бази даних.").arg(bare));
        }
    }

    if (!ForceDeleteFile(path)) {
        Log(QStringLiteral("помилка видалення файлу: ") + path);
    } else {
        Log(QStringLiteral("файл видалено: ") + path);
    }
}
