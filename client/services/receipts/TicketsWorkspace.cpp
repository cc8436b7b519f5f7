// The receipts page's work below its window (TicketsWorkspace.h).
#include "client/services/receipts/TicketsWorkspace.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Stream.h"
#include "client/services/core/Utils.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/mail/MailMessage.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

const QString kCategory = QStringLiteral("receive_tickets");

void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

// The bare file name of a path or attachment name, whichever separator it uses.
QString BareName(const QString& Name) {
    // lastIndexOf gives -1 when a separator is absent, so a name without one is returned whole. In
    // "C:\in\a.xml" the cut is 5 and "a.xml" remains; a name ending in a separator gives an empty
    // string.
    const qsizetype cut = std::max(Name.lastIndexOf(QLatin1Char('/')), Name.lastIndexOf(QLatin1Char('\\')));
    return Name.mid(cut + 1);
}

} // namespace

// Read from the configuration at each call. " 20 " gives 20; an empty setting, text, zero or a
// negative number gives the default, so the limit cannot be switched off by a bad value.
int ReceiptLetterMaxAttachments() {
    bool ok = false;
    const int value = GetConfiguration()
                          ->ReadSetting(QStringLiteral("receipt_letter_max_attachments"))
                          .trimmed()
                          .toInt(&ok);
    return ok && value > 0 ? value : kDefaultReceiptLetterMaxAttachments;
}

TTicketsWorkspace::TTicketsWorkspace(const TProfile& Profile, QWidget* Owner)
    : FProfile(Profile), FOwner(Owner) {
    // The code becomes a folder name in TicketsFolder, so one holding a separator or a mask is
    // refused before any path is built from it.
    if (!IsPlainName(FProfile.Code)) {
        throw EClientError(QStringLiteral("Код підприємства \"%1\" містить недопустимі символи (роздільник "
                                          "папок, шаблон або керуючий символ), тому його квитанції приймати "
                                          "не можна. Виправте код у профілі підприємства.")
                               .arg(FProfile.Code));
    }
    TProfiles profiles;
    LoadProfiles(profiles);
    for (const TProfile& p : profiles) {
        // Other profiles with such a code are left out without an error. Their receipts are then
        // refused by IsProfileCode, while the remaining profiles go on working.
        if (IsPlainName(p.Code)) {
            FProfileCodes << p.Code;
        }
    }
}

// A folder that cannot be made is logged, yet its path is still returned, so callers must expect
// their own file access to fail. The path ends with a slash, and callers append file names
// directly.
QString TTicketsWorkspace::TicketsFolder(const QString& Code) {
    const QString folder = DataDir() + QStringLiteral("tickets/") + Code + QLatin1Char('/');
    if (!QDir().mkpath(folder)) {
        Log(QStringLiteral("помилка створення каталогу ") + folder);
    }
    return folder;
}

// The number in the name is one less than Kvtnum: "a.xml" with "1" becomes "a-0.xml", with "3"
// "a-2.xml", and "a" without a dot becomes "a-2". Text that is not a number, is below 1 or does
// not fit an int leaves the name unchanged.
QString TTicketsWorkspace::MakeReceiptFileName(const QString& FileName, const QString& Kvtnum) {
    bool ok = false;
    const int n = Kvtnum.trimmed().toInt(&ok);
    if (!ok || n < 1) {
        return FileName;
    }
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral("-%1").arg(n - 1);
    return dot < 0 ? FileName + suffix : FileName.left(dot) + suffix + FileName.mid(dot);
}

// Joins one "contains" mask per configured address: "x" and "y" give "*x*;*y*". With no address
// set the result is an empty string, which the caller has to handle.
QString TTicketsWorkspace::GatewayMask() {
    auto config = GetConfiguration();
    QStringList masks;
    for (const char* name : {"email_norva", "email_tavir", "email_dks"}) {
        const QString address = config->GetParam(QLatin1String(name), QString()).trimmed();
        // An empty address would make "**", a mask that takes every letter of the mailbox.
        if (!address.isEmpty()) {
            masks << QStringLiteral("*%1*").arg(address);
        }
    }
    return masks.join(QLatin1Char(';'));
}

// The comparison respects letter case, and the codes are those read when the workspace was
// constructed; a profile added later is not known here.
bool TTicketsWorkspace::IsProfileCode(const QString& Code) const {
    return FProfileCodes.contains(Code);
}

// With Bytes the content is taken from there and FileName serves just as a name; without it
// FileName must be a path that can be read. An empty result means the name was refused, whereas a
// missing file raises. A path returned with Written false means the same receipt was stored
// before.
QString TTicketsWorkspace::AddTicketFile(const QString& FileName, const QByteArray* Bytes, bool* Written) {
    if (Written) {
        *Written = false;
    }
    const QString bare = BareName(FileName);
    const IDocumentNamePtr name = CreateDocumentName(bare);
    if (bare.isEmpty() || !name->IsKnown()) {
        return QString();
    }
    const QString code = name->GetEDRPOUCode();
    // The codes of all loaded profiles are accepted, not just the current one's, because one
    // mailbox check may bring receipts for several enterprises.
    if (!IsProfileCode(code)) {
        return QString();
    }
    QByteArray data;
    if (Bytes) {
        data = *Bytes;
    } else {
        if (!QFileInfo::exists(FileName)) {
            throw EClientError(QStringLiteral("Не можу знайти файл: %1").arg(FileName));
        }
        data = StreamBytes(CreateMemoryStreamFromFile(FileName));
    }
    QString target = bare;
    if (transport::DetectSignature(data) == SIGNATURE_TRASPORTABLE) {
        try {
            // The number from the transport header keeps receipts of one name apart: with KVTNUM 1
            // and 2, "a.xml" is stored as "a-0.xml" and "a-1.xml". Data without this header keeps
            // its bare name.
            target = MakeReceiptFileName(bare, transport::LineValue(transport::TransportLines(data),
                                                                     QStringLiteral("KVTNUM")));
        } catch (const EClientError&) {
            // a damaged header: the receipt keeps its own name
        }
    }
    // The folder follows the code in the receipt's name, so a receipt for another profile lands in
    // that profile's folder and not in the one Reload lists.
    const QString folder = TicketsFolder(code);
    // The name is a bare report name by now; the check keeps it so whatever it holds.
    if (QFileInfo(folder + target).absolutePath() != QFileInfo(folder).absolutePath()) {
        return QString();
    }
    const TTicketStore::TStored stored = FStore.Store(folder, target, data);
    if (Written) {
        *Written = stored.Written;
    }
    Log((stored.Written ? QStringLiteral("файл додано: ") : QStringLiteral("квитанцію вже збережено: ")) +
        stored.Path);
    return stored.Path;
}

// Files the user picked are checked one by one, and a refused one does not stop the rest. The
// refusals are collected with their reasons and shown in one warning at the end.
void TTicketsWorkspace::AddTicketFiles(const QStringList& Paths) {
    QStringList ignored;
    for (const QString& path : Paths) {
        const QString bare = BareName(path);
        const IDocumentNamePtr name = CreateDocumentName(bare);
        if (!name->IsKnown()) {
            ignored << bare + QStringLiteral(" (назва не відповідає стандарту)");
            // Stricter than AddTicketFile, which takes any loaded profile's code: a file picked
            // here must belong to the current profile.
            Log(QStringLiteral("некоректне ім'я файлу при додаванні: ") + path);
        } else if (name->GetEDRPOUCode().compare(FProfile.Code, Qt::CaseInsensitive) != 0) {
            ignored << bare + QStringLiteral(" (некоректний код ЄДРПО)");
            Log(QStringLiteral("код ЄДРПО в імені файлу (%1) не відповідає коду профілю (%2)")
                    .arg(name->GetEDRPOUCode(), FProfile.Code));
        } else if (FileSizeByName(path) == 0) {
            ignored << bare + QStringLiteral(" (файл порожній)");
            Log(QStringLiteral("файл порожній: ") + path);
        } else if (AddTicketFile(path, nullptr).isEmpty()) {
            ignored << bare + QStringLiteral(" (не вдалося зберегти)");
        }
    }
    if (!ignored.isEmpty()) {
        ShowWarning(QStringLiteral("Ці файли були проігноровані:\r\n\r\n%1").arg(ignored.join(QStringLiteral("\r\n"))),
                    FOwner);
    }
}

// ADelete tells the caller whether the letter may go from the server. It starts true, and one
// attachment that could not be stored turns it false for the whole letter, even if the others were
// stored. The result lists the newly written files.
QStringList TTicketsWorkspace::MailMessageReceived(const IMailMessagePtr& Message, bool& ADelete) {
    ADelete = true;
    QStringList stored;
    const QList<IMailAttachmentPtr> attachments = Message->GetAttachments();
    const int most = ReceiptLetterMaxAttachments();
    // Tested before the loop, so a refused letter leaves no file behind. A letter with exactly the
    // permitted number still passes.
    if (attachments.size() > most) {
        // A receipt letter never holds so many files: nothing of it is written.
        ADelete = false;
        const QString from = MailHeaderLine(Message->GetMailFrom());
        const QString subject = MailHeaderLine(Message->GetSubject());
        Log(QStringLiteral("лист залишено на сервері: вкладень %1, допустимо %2 (від: %3, тема: %4)")
                .arg(attachments.size())
                .arg(most)
                .arg(from, subject));
        // Kept until TakeLettersLeftText collects it, so several refused letters can be reported
        // together. An empty sender or subject is replaced by words here, while the log line above
        // shows it empty.
        FLettersLeft << QStringLiteral("Лист від %1 (тема: %2): кількість вкладень (%3) більша за допустиму для "
                                       "листа з квитанціями (%4).")
                            .arg(from.isEmpty() ? QStringLiteral("невідомого відправника") : from,
                                 subject.isEmpty() ? QStringLiteral("без теми") : subject)
                            .arg(attachments.size())
                            .arg(most);
        return stored;
    }
    for (const IMailAttachmentPtr& attachment : attachments) {
        const QString name = attachment->GetFileName();
        Log(QStringLiteral("квитанцію успішно отримано: ") + name);
        const IStreamPtr stream = CreateMemoryStream();
        attachment->SaveToStream(stream);
        const QByteArray bytes = StreamBytes(stream);
        // The name is parsed here as well as in AddTicketFile, so the log can tell a name outside
        // the standard from a code without a profile; AddTicketFile returns an empty path for
        // both.
        const IDocumentNamePtr parsed = CreateDocumentName(BareName(name));
        bool written = false;
        if (!parsed->IsKnown()) {
            ADelete = false;
            Log(QStringLiteral("квитанцію не збережено, ім'я не відповідає стандарту: ") + name);
        } else if (!IsProfileCode(parsed->GetEDRPOUCode())) {
            ADelete = false;
            Log(QStringLiteral("квитанцію не збережено %1, для неї відсутній профіль підприємства: %2")
                    .arg(name, FProfileCodes.join(QLatin1Char(';'))));
        } else if (const QString path = AddTicketFile(name, &bytes, &written); path.isEmpty()) {
            ADelete = false;
            Log(QStringLiteral("квитанцію не збережено, ім'я не відповідає стандарту: ") + name);
        } else if (written) {
            // A receipt that was already in the folder is not listed again, but it leaves ADelete
            // as it was: its content is stored, so this attachment gives no reason to keep the
            // letter.
            stored << path;
        }
    }
    return stored;
}

QString TTicketsWorkspace::TakeLettersLeftText() {
    if (FLettersLeft.isEmpty()) {
        return QString();
    }
    // Takes the entries and empties the member in one step, so each letter is reported once and a
    // second call returns an empty string.
    QStringList lines = std::exchange(FLettersLeft, {});
    lines.prepend(QStringLiteral("Ці листи залишено на сервері, і жодного вкладення з них не збережено:"));
    lines << QStringLiteral("Перегляньте такі листи в поштовій скриньці іншим способом (наприклад, через "
                            "веб-інтерфейс) і видаліть їх, якщо квитанцій у них немає; якщо це квитанції, "
                            "зверніться до постачальника програми.");
    return lines.join(QStringLiteral("\r\n"));
}

// Builds new documents from the files in the current profile's folder, each with status dsReaded.
// Opened content or error texts held by documents of an earlier list are not carried over.
QList<IDocumentPtr> TTicketsWorkspace::Reload() const {
    QList<IDocumentPtr> documents;
    QStringList files;
    if (!FindFiles(TicketsFolder(FProfile.Code), &files, QStringLiteral("*"), 1)) {
        return documents;
    }
    for (const QString& path : files) {
        try {
            documents << ReadDocument(path);
        } catch (...) {
            break; // the list shows what was read up to the file that could not be
        }
    }
    Log(QStringLiteral("квитанцій всього: %1").arg(documents.size()));
    return documents;
}

// The counter goes up before the file is read, so it includes reads that throw. It changes in a
// const method, which requires the member to be mutable.
IDocumentPtr TTicketsWorkspace::ReadDocument(const QString& Path) const {
    ++FDocumentsRead;
    IDocumentPtr document = CreateDocument(Path);
    document->SetStatus(dsReaded);
    return document;
}

// Compares the file's immediate parent, so a file in a subfolder of the working folder gives
// false. Both sides are made absolute first, which lets a relative path match too. TicketsFolder
// creates the folder if it is missing, even for this question.
bool TTicketsWorkspace::InWorkingFolder(const QString& Path) const {
    return QFileInfo(Path).absolutePath() == QFileInfo(TicketsFolder(FProfile.Code)).absolutePath();
}

// A failed document shows its own error text in place of a fixed word; a status outside these
// three gives an empty string.
QString TTicketsWorkspace::StatusText(const IDocumentPtr& Document) {
    switch (Document->GetStatus()) {
    case dsReaded:
        return QStringLiteral("Не відкритий");
    case dsOpened:
        return QStringLiteral("Відкритий");
    case dsError:
        return Document->GetError();
    default:
        return QString();
    }
}
