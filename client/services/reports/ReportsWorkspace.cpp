// The reports page's work below its window (ReportsWorkspace.h).
#include "client/services/reports/ReportsWorkspace.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Stream.h"
#include "client/services/core/Utils.h"
#include "client/services/documents/TransportHeaders.h"

#include "platform/qt/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

const QString kCategory = QStringLiteral("send_reports");

// Gives this file's log lines one shared category; the callers pass finished text, usually with
// the full path so that one report can be followed through the log.
void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

QString BareName(const QString& Path) {
    return QFileInfo(Path).fileName();
}

// The path the document was created from. For documents from Reload that is the working copy, so
// Remove and Finish delete the file at this path.
QString DocumentPath(const IDocumentPtr& Document) {
    return Document->GetName()->GetOriginalFileName();
}

QByteArray Bytes(const IDocumentPtr& Document) {
    return StreamBytes(Document->GetStream());
}

// Refills the document's own stream instead of giving it another one. The position goes back to
// zero before the load and again after it, so the next reader starts at the first byte. Reload
// uses this to leave only the report itself in the document once the header is off.
void SetBytes(const IDocumentPtr& Document, const QByteArray& Data) {
    const IStreamPtr fresh = StreamFromBytes(Data);
    IStreamPtr stream = Document->GetStream();
    stream->SetPosition(0);
    stream->LoadFromStream(fresh, fresh->GetSize());
    stream->SetPosition(0);
}

// Writes the bytes to Path through a temporary file: a failed write leaves no half file.
bool WriteBytes(const QString& Path, const QByteArray& Data) {
    QSaveFile file(Path);
    // The order of the three conditions matters: commit() is what gives the file its name, and it
    // is reached only after the whole of Data was taken. On a short write QSaveFile drops its
    // temporary file when it goes out of scope, and a file already at Path stays as it was.
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size() && file.commit();
}

// True when both paths name one file on disk (same device and inode): the same path in
// another spelling, through a link to a folder, or a hard link. A path that cannot be
// looked at is no file.
bool SameFile(const QString& First, const QString& Second) {
    // stat follows links, so a symbolic link compares equal to the file it points to. The device
    // and inode are compared only after both calls succeeded; a target that does not exist yet
    // therefore gives false, and AddOne goes on to copy.
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(First).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(Second).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Copies Source to Target, replacing it; the copy is writable by the user afterwards. The
// copy is written beside the target and takes its place only when complete, so a failed
// copy leaves the old file as it was.
bool CopyReplacing(const QString& Source, const QString& Target) {
    QFile source(Source);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    QSaveFile target(Target);
    if (!target.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Copying by pieces keeps memory use the same for a report of any size. A file of 150000 bytes
    // normally goes through as 65536, 65536 and 18928 bytes, and the read that returns 0 ends the
    // loop.
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = source.read(buffer, sizeof buffer);
        if (read < 0) {
            return false; // the save file is dropped unwritten
        }
        if (read == 0) {
            break;
        }
        if (target.write(buffer, read) != read) {
            return false;
        }
    }
    if (!target.commit()) {
        return false;
    }
    // Must follow the commit, because only then does Target name the new file. The source's
    // permissions are kept and the owner's write bit is added: a source with mode 0444 gives a
    // copy with mode 0644.
    QFile::setPermissions(Target, QFile::permissions(Source) | QFileDevice::WriteOwner);
    return true;
}

// Reload sets this text for a sign type outside the four it knows; StatusText then shows it after
// "Помилка: ".
const QString kUnknownState = QStringLiteral(
    "невідомий стан захисту збереженого файлу (підписаний тричі або зашифрований); "
    "видаліть його і додайте оригінальний звіт знову");
const QString kEmptyFile = QStringLiteral("файл порожній; додайте заповнений звіт");

} // namespace

bool TReportsWorkspace::IsSafeCode(const QString& Code) {
    return IsPlainName(Code);
}

TReportsWorkspace::TReportsWorkspace(const TProfile& Profile, QWidget* Owner)
    : FProfile(Profile), FOwner(Owner) {
    // The check comes before any path is built, because Folder() puts the code between two slashes
    // and Import puts it into a wildcard pattern, both without escaping. A code such as "../x"
    // would lead out of the reports folder, and one with an asterisk would match other profiles'
    // files.
    if (!IsSafeCode(FProfile.Code)) {
        throw EClientError(QStringLiteral("Код підприємства \"%1\" містить недопустимі символи (роздільник "
                                          "папок, шаблон або керуючий символ), тому з його звітами "
                                          "працювати не можна. Виправте код у профілі підприємства.")
                               .arg(FProfile.Code));
    }
}

// The path is returned with a closing slash, so callers append a bare file name directly. It is
// returned even when the folder could not be made: Reload checks for that itself, and in Import
// and AddOne the copy then fails and is reported per file.
QString TReportsWorkspace::Folder() const {
    const QString folder = DataDir() + QStringLiteral("reports/") + FProfile.Code + QLatin1Char('/');
    if (!QDir().mkpath(folder)) {
        Log(QStringLiteral("помилка створення каталогу: ") + folder);
    }
    return folder;
}

// Unlike AddFiles this asks nothing and replaces nothing: a name already in the working folder is
// skipped. Report names are not checked here either; a copied file with an unrecognised name
// simply does not appear in Reload's list.
TImportResult TReportsWorkspace::Import(const TPump& Pump) {
    TImportResult result;
    auto config = GetConfiguration();
    const QString folder = SubfolderAnyCase(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("send"));
    if (folder.isEmpty()) {
        Log(QStringLiteral("каталог вхідних звітів не існує"));
        return result;
    }
    const bool deleteAfterCopy = SettingAsBool(config->ReadSetting(QStringLiteral("mlt_delete_reports")));
    QStringList files;
    // The code may stand anywhere in the file name: for the code 12345678 the pattern is
    // "*12345678*".
    FindFiles(folder, &files, QStringLiteral("*") + FProfile.Code + QStringLiteral("*"), 1);
    if (files.isEmpty()) {
        Log(QStringLiteral("в каталозі вхідних звітів нічого не знайдено (%1)").arg(folder));
        return result;
    }
    const QString target = Folder();
    for (const QString& path : files) {
        if (Pump) {
            Pump();
        }
        const QString name = BareName(path);
        // Tested before the size, so a file that is already present counts as skipped even if its
        // source is now empty.
        if (QFileInfo::exists(target + name)) {
            ++result.Skipped;
            continue;
        }
        if (FileSizeByName(path) == 0) {
            result.Refused << name + QStringLiteral(" (файл порожній)");
            Log(QStringLiteral("файл порожній, пропущено: ") + path);
            continue;
        }
        // QFile::copy refuses to overwrite, so a file that appeared at the target after the check
        // above is kept and the source is listed as refused.
        if (!QFile::copy(path, target + name)) {
            result.Refused << name + QStringLiteral(" (не вдалося скопіювати)");
            Log(QStringLiteral("файл не вдалося скопіювати, пропущено: ") + path);
            continue;
        }
        ++result.Added;
        // The source is deleted only after its copy succeeded. If the deletion fails, the report
        // still counts as added; the next import finds the source again and skips it while the
        // working copy exists.
        if (deleteAfterCopy && ForceDeleteFile(path)) {
            ++result.Deleted;
        }
    }
    // The log joins skipped and refused files in one number: with five files found, three copied,
    // one already present and one empty, it says 3 added and 2 skipped.
    Log(QStringLiteral("додано %1, пропущено %2, видалено %3 файлів з каталогу вхідних звітів (%4) ")
            .arg(result.Added)
            .arg(result.Skipped + int(result.Refused.size()))
            .arg(result.Deleted)
            .arg(folder));
    return result;
}

QList<IDocumentPtr> TReportsWorkspace::Reload(const TPump& Pump) {
    QList<IDocumentPtr> documents;
    const QString folder = Folder();
    // Folder() only logs a failure to create the folder, so its absence is caught here and gives
    // an empty list.
    if (!QFileInfo(folder).isDir()) {
        return documents;
    }
    QStringList files;
    FindFiles(folder, &files, QStringLiteral("*"), 1);
    int lastSignType = 0;
    for (const QString& path : files) {
        if (Pump) {
            Pump();
        }
        // Each file has its own try block, so one unreadable report does not hide the others. The
        // document joins the list near the end of the block, so a failure while reading it leaves
        // no half-prepared entry. Pump runs outside the block, and an exception from it ends the
        // whole reload.
        try {
            if (!CreateDocumentName(path)->IsKnown()) {
                continue;
            }
            IDocumentPtr document = CreateDocument(path);
            // The status of a file without a protection-state header: its bytes are taken as a
            // report that is not signed yet.
            document->SetStatus(dsReaded);
            const QByteArray bytes = Bytes(document);
            if (transport::DetectSignature(bytes) == SIGNATURE_PROTECTED) {
                // The sign type has to come from the bytes as read, because the next line takes
                // the header off the document. From then on the status alone carries the
                // protection state, and SaveDocumentTo builds a new header from it.
                lastSignType = transport::ProtectedSignType(bytes);
                SetBytes(document, transport::StripHeader(bytes, SIGNATURE_PROTECTED));
                switch (lastSignType) {
                case transport::kNotSigned:
                    document->SetStatus(dsReaded);
                    break;
                case transport::kOneSignature:
                    document->SetStatus(dsSignedOne);
                    break;
                case transport::kTwoSignatures:
                    document->SetStatus(dsSignedTwo);
                    break;
                case transport::kFullyProtected:
                    document->SetStatus(dsProtected);
                    break;
                default:
                    // Signed three times or encrypted: protecting these bytes again as if
                    // unsigned would wrap a signed report in further signatures.
                    document->SetStatus(dsError);
                    document->SetError(kUnknownState);
                    break;
                }
            }
            // Checked after the header is removed, so a file that holds a header and nothing
            // behind it is also an error. This overrides whatever status the header gave.
            if (document->GetStream()->GetSize() == 0) {
                document->SetStatus(dsError);
                document->SetError(kEmptyFile);
            }
            // Documents in dsError are listed too, so the user sees the reason and can remove
            // them; SaveProtectedReports passes over them.
            documents << document;
            Log(QStringLiteral("прочитано звіт: %1 (signtype=%2) %3")
                    .arg(path)
                    .arg(lastSignType)
                    .arg(document->GetStream()->GetSize()));
        } catch (...) {
            // a file that cannot be read is skipped
        }
    }
    Log(QStringLiteral("прочитано звітів всього: %1").arg(documents.size()));
    return documents;
}

// The result says whether the batch may go on, not whether the file was added. Only Cancel gives
// false; a refused, unchanged or failed file gives true, and the outcome is found in Result.
bool TReportsWorkspace::AddOne(const QString& Path, TAddResult& Result) {
    const QString name = BareName(Path);
    const QString code = CreateDocumentName(Path)->GetEDRPOUCode();
    // The code in the file name is compared without regard to letter case. A different code is
    // only a question to the user, who may still add the file.
    if (code.compare(FProfile.Code, Qt::CaseInsensitive) != 0) {
        const int answer = AskYesNoCancel(
            QStringLiteral("Код ЄДРПОУ/ДРФО в імені файлу не співпадає з кодом організації в профілі. "
                           "Через це програма може не прийняти квитанції з результатом обробки даного "
                           "звіту.\r\n\r\nДодати файл %1?")
                .arg(name),
            FOwner, kProductTitle);
        if (answer == prompts::IdCancel) {
            Result.Stopped = true;
            return false;
        }
        if (answer == prompts::IdNo) {
            Log(QStringLiteral("некоректний код ЄДРПО при додаванні: ") + Path);
            return true;
        }
    }
    const QString target = Folder() + name;
    // Has to come before the replace question: the target does exist in this case, and a Yes would
    // start a copy of the file onto itself.
    if (SameFile(Path, target)) {
        // The working copy itself (perhaps by another path): replacing it by itself would
        // only put it at risk.
        Log(QStringLiteral("файл звіту вже у робочому каталозі: ") + Path);
        return true;
    }
    // The question is asked only when the target exists. Any answer but Yes keeps the old file and
    // lets the batch continue.
    if (QFileInfo::exists(target) &&
        AskYesNo(QStringLiteral("Документ %1 вже присутній у списку файлів. Замінити його новим?").arg(name),
                 FOwner, kProductTitle) != prompts::IdYes) {
        return true;
    }
    if (!CopyReplacing(Path, target)) {
        Result.Failed << name;
        Log(QStringLiteral("файл звіту не вдалося скопіювати, пропущено: ") + Path);
        return true;
    }
    ++Result.Added;
    Log(QStringLiteral("файл звіту додано: ") + target);
    return true;
}

// Problems are collected during the loop and shown afterwards in at most two warnings, one for
// ignored names and one for failed copies, so a long batch is not interrupted for each bad file.
TAddResult TReportsWorkspace::AddFiles(const QStringList& Paths, const TPump& Pump) {
    TAddResult result;
    for (const QString& path : Paths) {
        if (Pump) {
            Pump();
        }
        if (!CreateDocumentName(path)->IsKnown()) {
            result.Ignored << BareName(path);
            Log(QStringLiteral("некоректне ім'я файлу при додаванні: ") + path);
            continue;
        }
        if (FileSizeByName(path) == 0) {
            result.Ignored << BareName(path);
            Log(QStringLiteral("файл порожній: ") + path);
            continue;
        }
        // After Cancel the files added so far stay in the working folder, and the warnings below
        // are still shown for them.
        if (!AddOne(path, result)) {
            break;
        }
    }
    if (!result.Ignored.isEmpty()) {
        ShowWarning(QStringLiteral("Назви цих файлів не відповідають стандарту. Вони були проігноровані.\r\n\r\n%1")
                        .arg(result.Ignored.join(QStringLiteral("\r\n"))),
                    FOwner);
    }
    if (!result.Failed.isEmpty()) {
        ShowWarning(QStringLiteral("Ці файли не вдалося скопіювати до робочої папки, вони не додані:\r\n\r\n%1"
                                   "\r\n\r\nПеревірте вільне місце і права на папку %2.")
                        .arg(result.Failed.join(QStringLiteral("\r\n")), Folder()),
                    FOwner);
    }
    return result;
}

// A file that is already gone counts as removed, so the caller can drop the document from its
// list.
bool TReportsWorkspace::Remove(const IDocumentPtr& Document) {
    const QString path = DocumentPath(Document);
    bool removed = true;
    if (QFileInfo::exists(path)) {
        removed = ForceDeleteFile(path);
    }
    Log((removed ? QStringLiteral("файл видалено: %1 (%2 bytes)") : QStringLiteral("файл не вдалося видалити: %1 (%2 bytes)"))
            .arg(path)
            .arg(FileSizeByName(path)));
    return removed;
}

// The reverse of the switch in Reload for the four states that can be restored. Every other
// status, dsError and dsSended among them, becomes kOtherState, so it cannot pass for an unsigned
// report when read back.
uint8_t TReportsWorkspace::SignTypeOfStatus(TDocumentStatus Status) {
    switch (Status) {
    case dsReaded:
        return transport::kNotSigned;
    case dsSignedOne:
        return transport::kOneSignature;
    case dsSignedTwo:
        return transport::kTwoSignatures;
    case dsProtected:
        return transport::kFullyProtected;
    default:
        return transport::kOtherState;
    }
}

bool TReportsWorkspace::SaveDocumentTo(const IDocumentPtr& Document, const QString& Path) {
    if (QFileInfo::exists(Path) &&
        AskYesNo(QStringLiteral("Файл %1 вже існує. Перезаписати його?").arg(Path), FOwner, kProductTitle) !=
            prompts::IdYes) {
        return false;
    }
    const uint8_t signType = SignTypeOfStatus(Document->GetStatus());
    const QByteArray bytes = Bytes(Document);
    // An unsigned report is written as it is. Any other gets a header with its sign type, from
    // which Reload restores the status: one saved in dsSignedOne comes back as dsSignedOne without
    // its header bytes.
    const QByteArray out = signType == transport::kNotSigned ? bytes : transport::ProtectedHeader(bytes, signType);
    if (!WriteBytes(Path, out)) {
        ShowError(QStringLiteral("Не вдалося записати файл %1. Перевірте вільне місце і права на папку.").arg(Path),
                  FOwner);
        return false;
    }
    return true;
}

// An empty result means either an unknown recipient kind or a catalog not set in the profile.
// OutputFolder raises on it, and Finish leaves it out of its list.
QString TReportsWorkspace::Catalog(TDocumentAgency Agency) const {
    switch (Agency) {
    case daNORVA:
        return FProfile.CatalogOutNorva;
    case daTAVIR:
        return FProfile.CatalogOutTavir;
    case daDKS:
        return FProfile.CatalogOutDks;
    default:
        return QString();
    }
}

QString TReportsWorkspace::OutputFolder(const IDocumentPtr& Document) const {
    const IDocumentNamePtr name = Document->GetName();
    QString catalog = Catalog(name->GetAgency());
    if (!catalog.isEmpty() && !catalog.endsWith(QLatin1Char('/'))) {
        catalog += QLatin1Char('/');
    }
    const QDate date = FromDateTime(name->GetDateTime()).date();
    // The daNORVA kind gets a folder per day, the others one per month. With the catalog "/out"
    // and a report dated 5 March 2024 that is "/out/2024-03-05/" or "/out/2024-03/".
    const QString folder =
        catalog + date.toString(name->GetAgency() == daNORVA ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM")) +
        QLatin1Char('/');
    // The empty catalog is tested first, so that mkpath is not called with a bare date, which
    // would create a folder under the current directory.
    if (catalog.isEmpty() || !QDir().mkpath(folder)) {
        throw EClientError(QStringLiteral("Неможливо створити каталог: ") + folder);
    }
    return folder;
}

// The first folder or file that cannot be written raises and ends the run; files written before it
// stay. An existing file of the same name is replaced without a question.
void TReportsWorkspace::SaveProtectedReports(const QList<IDocumentPtr>& Documents, const TPump& Pump) {
    for (const IDocumentPtr& document : Documents) {
        if (Pump) {
            Pump();
        }
        if (document->GetStatus() == dsError) {
            continue;
        }
        const IDocumentNamePtr name = document->GetName();
        if (!name->IsKnown()) {
            Log(QStringLiteral("некоректне ім'я файлу при збереженні: ") + DocumentPath(document));
            continue;
        }
        QString path = OutputFolder(document) + BareName(DocumentPath(document));
        if (name->GetAgency() == daNORVA &&
            (document->GetStatus() == dsProtected || document->GetStatus() == dsSended)) {
            path = ReplaceLastNameChar(path, QLatin1Char('C'));
        }
        // The bytes go out without the protection-state header, unlike in SaveDocumentTo, which
        // writes files meant to be read back with their status.
        const QByteArray bytes = Bytes(document);
        if (!WriteBytes(path, bytes)) {
            throw EClientError(QStringLiteral("Не вдалося записати файл %1. Перевірте вільне місце і права на "
                                              "папку.")
                                   .arg(path));
        }
        Log(QStringLiteral("файл успішно збережено: %1 (%2 bytes)").arg(path).arg(bytes.size()));
    }
}

QStringList TReportsWorkspace::Finish(const QList<IDocumentPtr>& Documents) {
    bool kinds[4] = {};
    for (const IDocumentPtr& document : Documents) {
        const TDocumentStatus status = document->GetStatus();
        if (status != dsProtected && status != dsSended) {
            continue;
        }
        // The mask keeps the index within the four slots; the loop below reads back only the three
        // kinds that have a catalog.
        kinds[document->GetName()->GetAgency() & 3] = true;
        const QString path = DocumentPath(document);
        if (QFileInfo::exists(path)) {
            // The size is taken before the deletion because the log line needs it afterwards.
            const int32_t size = FileSizeByName(path);
            ForceDeleteFile(path);
            Log(QStringLiteral("оригінальний файл видалено: %1 (%2 bytes)").arg(path).arg(size));
        }
    }
    QStringList catalogs;
    // The order of this list sets the order of the result, whatever the order of Documents. Each
    // kind adds its catalog once, but two kinds that share one folder give it twice.
    for (TDocumentAgency agency : {daNORVA, daTAVIR, daDKS}) {
        if (kinds[agency] && !Catalog(agency).isEmpty()) {
            catalogs << Catalog(agency);
        }
    }
    return catalogs;
}

// The same number of signatures means a different last signer depending on SignType. With
// stSignTwo the first signature is the director's and the second the seal; with stSignThree they
// are the accountant's, the director's and the seal. A combination that does not occur in the
// scheme, such as dsSignedTwo with stSignOne, gives an empty text.
QString TReportsWorkspace::StatusText(const IDocumentPtr& Document, TSignType SignType) {
    switch (Document->GetStatus()) {
    case dsReaded:
        return QStringLiteral("Не підписаний");
    case dsSignedOne:
        return SignType == stSignOne   ? QStringLiteral("Підписаний підприємцем")
               : SignType == stSignTwo ? QStringLiteral("Підписаний директором")
                                       : QStringLiteral("Підписаний бухгалтером");
    case dsSignedTwo:
        return SignType == stSignTwo     ? QStringLiteral("Підписаний печаткою")
               : SignType == stSignThree ? QStringLiteral("Підписаний директором")
                                         : QString();
    case dsSignedThree:
        return SignType == stSignThree ? QStringLiteral("Підписаний печаткою") : QString();
    case dsCrypted:
        return QStringLiteral("Зашифрований");
    case dsProtected:
        return QStringLiteral("Підписаний");
    case dsSended:
        return QStringLiteral("Відправлений");
    case dsError:
        return QStringLiteral("Помилка: %1").arg(Document->GetError());
    default:
        return QString();
    }
}
