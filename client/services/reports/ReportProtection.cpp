// The protection chain of the reports page (ReportProtection.h).
#include "client/services/reports/ReportProtection.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Stream.h"
#include "client/services/core/Utils.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/documents/TransportContainer.h"

#include "platform/qt/Prompts.h"

#include <QFileInfo>

namespace {

const QString kCategory = QStringLiteral("send_reports");

void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

QString PathOf(const IDocumentPtr& Document) {
    return Document->GetName()->GetOriginalFileName();
}

// Decides for all three wrappers at once: the signature header, the encryption header and the
// transport header. Reports of daNORVA get none of them and stay bare signed and encrypted data.
bool WithHeaders(TDocumentAgency Agency) {
    return Agency == daTAVIR || Agency == daDKS;
}

// Replaces the document's bytes by the stream's.
void SetBytes(const IDocumentPtr& Document, const IStreamPtr& Data) {
    IStreamPtr stream = Document->GetStream();
    // The size passed below is that of the whole source, so reading has to start at its first
    // byte. The target is rewound before and after, which leaves the document's stream ready to be
    // read from the start.
    Data->SetPosition(0);
    stream->SetPosition(0);
    stream->LoadFromStream(Data, Data->GetSize());
    stream->SetPosition(0);
}

// The key of a signing step: the dialog's caption and whether a seal is expected.
struct TKeyKind {
    QString Caption;
    bool Seal = false;
};

// The same step asks for a different officer depending on the number of keys. Step 2 means the
// entrepreneur with one key, the director with two and the accountant with three. Whatever is not
// matched here is the seal: step 3 with two keys and step 4 with three.
TKeyKind KeyKind(int Step, TSignType SignType) {
    if (Step == 2) {
        return {SignType == stSignOne   ? QStringLiteral("Зчитати ключ підприємця")
                : SignType == stSignTwo ? QStringLiteral("Зчитати ключ директора")
                                        : QStringLiteral("Зчитати ключ бухгалтера"),
                false};
    }
    if (Step == 3 && SignType == stSignThree) {
        return {QStringLiteral("Зчитати ключ директора"), false};
    }
    return {QStringLiteral("Зчитати ключ цифрової печатки"), true};
}

// Opens a busy section of the page and closes it however the scope is left.
class TBusy {
public:
    TBusy(const TProtectionHooks& Hooks, const QString& Text) : FHooks(Hooks) {
        if (FHooks.BeginBusy) {
            FHooks.BeginBusy(Text);
        }
    }
    // Also runs while an exception leaves the scope, so the busy state is closed before the catch
    // in Run turns the failure into an outcome.
    ~TBusy() {
        if (FHooks.EndBusy) {
            FHooks.EndBusy();
        }
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    // A reference, not a copy: the hooks must outlive the section. Callers pass the FHooks member,
    // never a temporary.
    const TProtectionHooks& FHooks;
};

// The crypto manager's failure as the text of an error; never an empty one.
[[noreturn]] void RaiseCryptoFailure(ICryptoManager& Crypto, const QString& What, const QString& Path) {
    // The library's own text wins. Only when it gives none is a sentence built from the action
    // (What, an infinitive such as "підписати"), the bare file name and the error code.
    QString text = Crypto.GetLastErrorText();
    if (text.isEmpty()) {
        text = QStringLiteral("Криптобібліотека не змогла %1 звіт %2 (код помилки %3).")
                   .arg(What, QFileInfo(Path).fileName(), QString::number(Crypto.GetLastErrorCode()));
    }
    throw EClientError(text);
}

} // namespace

TReportProtection::TReportProtection(TReportsWorkspace& Workspace, QWidget* Owner)
    : FWorkspace(Workspace), FOwner(Owner) {}

// The manager is obtained on first use and then kept for later runs, unless SetCryptoManager
// supplied one before. Call it only where an exception is handled, as inside the try of Run.
ICryptoManager& TReportProtection::Crypto() {
    if (!FCrypto) {
        FCrypto = GetCryptoManager(); // raises when the library cannot be started
    }
    return *FCrypto;
}

// Together with StepGives this is the state machine of the chain: a step ignores documents in any
// other status, so a run can resume with documents that stopped halfway.
bool TReportProtection::StepTakes(int Step, TDocumentStatus Status) {
    switch (Step) {
    case 2:
        return Status == dsReaded;
    case 3:
        return Status == dsSignedOne;
    case 4:
        return Status == dsSignedTwo;
    // The range test relies on the order of TDocumentStatus: the values from dsReaded to
    // dsSignedThree must stay adjacent, with error, encrypted and sent outside them. A wide range
    // is needed because a profile with one key ends at dsSignedOne and one with two keys at
    // dsSignedTwo.
    case 5:
        // Signed or not yet signed; never one in error, already encrypted or sent.
        return Status >= dsReaded && Status <= dsSignedThree;
    case 6:
        return Status == dsCrypted;
    default:
        return false;
    }
}

// Any number other than 2 to 5 yields dsProtected, so ask only after StepTakes has accepted the
// step for the document.
TDocumentStatus TReportProtection::StepGives(int Step) {
    switch (Step) {
    case 2:
        return dsSignedOne;
    case 3:
        return dsSignedTwo;
    case 4:
        return dsSignedThree;
    case 5:
        return dsCrypted;
    default:
        return dsProtected;
    }
}

bool TReportProtection::AnyTakenBy(int Step) const {
    for (const IDocumentPtr& document : FDocuments) {
        if (StepTakes(Step, document->GetStatus())) {
            return true;
        }
    }
    return false;
}

QString TReportProtection::NothingToProtect() const {
    if (FDocuments.isEmpty()) {
        return QStringLiteral("Жодного звіту не підписано: список звітів порожній. Додайте файли звітів.");
    }
    QStringList reasons;
    for (const IDocumentPtr& document : FDocuments) {
        const TDocumentStatus status = document->GetStatus();
        // An already protected report is enough to let the run go on: no step takes it and no key
        // is read for it, but Run still reaches the saving at its end.
        if (status == dsProtected) {
            return QString();
        }
        for (int step = 2; step <= 6; ++step) {
            if (StepTakes(step, status)) {
                return QString();
            }
        }
        const QString reason = status == dsError    ? document->GetError()
                               : status == dsSended ? QStringLiteral("звіт уже відправлено")
                                                    : QStringLiteral("звіт не прочитано");
        reasons << QFileInfo(PathOf(document)).fileName() + QStringLiteral(": ") + reason;
    }
    return QStringLiteral("Жодного звіту не підписано: у списку немає звітів, які можна підписати.\r\n\r\n%1"
                          "\r\n\r\nВидаліть ці звіти зі списку і додайте правильні файли звітів.")
        .arg(reasons.join(QStringLiteral("\r\n")));
}

// The order is fixed: a key is read, then its step runs, because Sign is given no key and works
// with the one the manager holds. With three keys a new report goes dsReaded, dsSignedOne,
// dsSignedTwo, dsSignedThree, dsCrypted, dsProtected; with two keys it goes from dsSignedTwo
// straight to encryption. Step 6 reads no key of its own and signs with the last one read.
TProtectOutcome TReportProtection::Run(const QList<IDocumentPtr>& Documents, const TProtectionHooks& Hooks,
                                       QString& Error) {
    FDocuments = Documents;
    FHooks = Hooks;
    FKeyReadThisRun = false;
    Log(QStringLiteral("----підписання"));
    const TProfile& profile = FWorkspace.Profile();
    if (const QString nothing = NothingToProtect(); !nothing.isEmpty()) {
        Error = nothing;
        Log(QStringLiteral("нічого не підписано: ") +
            QString(nothing).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        return TProtectOutcome::NothingProtected;
    }
    try {
        // Starts the library before any key dialog, so a failure to start ends the run as Failed
        // without asking the user for anything.
        Crypto();
        if (!ReadSignKey(2)) {
            return TProtectOutcome::GivenUp;
        }
        // The step runs whatever the profile says; only the stop depends on it. It stops only if
        // something was signed now, so a next run over reports in dsSignedOne passes this point
        // and asks for the second key. With a single key there is nobody to wait for.
        if (ProtectStep(2) && profile.SignSeparate && profile.SignType != stSignOne) {
            return TProtectOutcome::SeparateStop;
        }
        if (profile.SignType == stSignThree) {
            if (!ReadSignKey(3)) {
                return TProtectOutcome::GivenUp;
            }
            if (ProtectStep(3) && profile.SignSeparate) {
                return TProtectOutcome::SeparateStop;
            }
        }
        // The last signing step is 2, 3 or 4 for one, two or three keys. With one key it was done
        // above and is not repeated; with three keys step 3 was done in the branch before.
        const int lastStep = profile.SignType == stSignOne ? 2 : profile.SignType == stSignTwo ? 3 : 4;
        if (profile.SignType != stSignOne) {
            if (!ReadSignKey(lastStep)) {
                return TProtectOutcome::GivenUp;
            }
            ProtectStep(lastStep);
        }
        // Every document was past its signatures: the last key of the profile is read now,
        // so that encryption and the outer signature never use a key held from before.
        if (!FKeyReadThisRun && (AnyTakenBy(5) || AnyTakenBy(6)) && !ReadSignKey(lastStep, true)) {
            return TProtectOutcome::GivenUp;
        }
        ProtectStep(5);
        ProtectStep(6);
        if (!FDocuments.isEmpty()) {
            TBusy busy(FHooks, QStringLiteral("Збереження звітів. Зачекайте..."));
            // Saving comes after all steps and inside the try, so a failed step saves nothing here
            // and a failed save is reported as Failed too.
            FWorkspace.SaveProtectedReports(FDocuments, FHooks.Pump);
        }
        return TProtectOutcome::Completed;
    } catch (...) {
        // Nothing is rolled back: documents handled before the failure keep their new bytes and
        // statuses in memory, which is why the caller has to reload them from disk.
        Error = ExceptionText(std::current_exception());
        Log(QStringLiteral("помилка захисту звітів: ") + Error);
        return TProtectOutcome::Failed;
    }
}

// True means the run may go on, either because a key was accepted or because none is needed; false
// means the key dialog failed or was cancelled. A key refused by the checks below opens the dialog
// again, so cancelling is the way out of the loop.
bool TReportProtection::ReadSignKey(int Step, bool Always) {
    if (!Always && !AnyTakenBy(Step)) {
        return true; // nothing to sign at this step: no key is read
    }
    const TProfile& profile = FWorkspace.Profile();
    const TKeyKind kind = KeyKind(Step, profile.SignType);
    if (Step <= 3 && FHooks.Caption) {
        FHooks.Caption(kind.Caption);
    }
    ICryptoManager& crypto = Crypto();
    for (;;) {
        if (!crypto.ReadPrivateKey(FKeyOwnerInfo, kind.Caption)) {
            const int number = Step - 1;
            // Error code 0 on a failed read means the user cancelled; any other code is a real
            // failure. Keys are counted from 1 in the log, so step 2 is key 1.
            if (crypto.GetLastErrorCode() != 0) {
                Log(QStringLiteral("помилка зчитування %1-го ключа: %2").arg(QString::number(number), crypto.GetLastErrorText()));
            } else {
                // The second one begins with a Latin c, as the log has always had it.
                Log(number == 2 ? QStringLiteral("cкасування зчитування 2-го ключа")
                                : QStringLiteral("скасування зчитування %1-го ключа").arg(number));
            }
            return false;
        }
        Log(QStringLiteral("ключ прочитано: %1").arg(FKeyOwnerInfo.Client));
        // The question appears only when the codes differ, ignoring case. Any answer but yes goes
        // back to the dialog; yes accepts the foreign key, which still has to pass the seal
        // checks.
        if (FKeyOwnerInfo.ClientEDRPOUCode.compare(profile.Code, Qt::CaseInsensitive) != 0 &&
            AskYesNo(QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (%1) не співпадає з кодом ЄДРПО "
                                    "профілю (%2). Наполягаєте на використанні ключа?")
                         .arg(FKeyOwnerInfo.ClientEDRPOUCode, profile.Code),
                     FOwner, kProductTitle) != prompts::IdYes) {
            continue;
        }
        // A seal step accepts nothing but a seal key, and the user cannot insist here.
        if (kind.Seal && !FKeyOwnerInfo.Stamp) {
            ShowWarning(QStringLiteral("Зчитаний ключ не є ключем цифрової печатки."), FOwner);
            continue;
        }
        // The opposite check is left out for profiles with one key, so such an enterprise may sign
        // with its seal at step 2.
        if (!kind.Seal && profile.SignType != stSignOne && FKeyOwnerInfo.Stamp) {
            ShowWarning(QStringLiteral("Зчитаний ключ є ключем цифрової печатки. Оберіть ключ цифрового підпису."),
                        FOwner);
            continue;
        }
        break;
    }
    // A seal is listed by its name alone, a person by title and name. Empty parts are dropped so
    // that a missing title leaves no leading space. Lines add up over several runs until
    // ClearSignatures.
    if (FKeyOwnerInfo.Stamp) {
        FSignaturesSequence << FKeyOwnerInfo.ClientCN;
    } else {
        QStringList parts{FKeyOwnerInfo.ClientTitle, FKeyOwnerInfo.ClientCN};
        parts.removeAll(QString());
        FSignaturesSequence << parts.join(QLatin1Char(' '));
    }
    FKeyReadThisRun = true;
    return true;
}

// Returns true when at least one document was changed; Run uses this to decide on the separate
// stop. An exception ends the step at the failing document, leaving the later ones untouched.
bool TReportProtection::ProtectStep(int Step) {
    if (FDocuments.isEmpty()) {
        return false;
    }
    TBusy busy(FHooks, QStringLiteral("Підписання файлів. Зачекайте..."));
    bool processed = false;
    for (const IDocumentPtr& document : FDocuments) {
        if (FHooks.Pump) {
            FHooks.Pump();
        }
        const TDocumentStatus status = document->GetStatus();
        if (status == dsProtected || !StepTakes(Step, status)) {
            continue;
        }
        // The work is done on a separate stream. If signing or encryption raises, the document
        // still has its old bytes and status, because both are replaced only afterwards.
        IStreamPtr data = StreamFromBytes(StreamBytes(document->GetStream()));
        data = Step == 5 ? EncryptDocument(document, data) : SignDocument(document, Step, data);
        SetBytes(document, data);
        document->SetStatus(StepGives(Step));
        processed = true;
        // The transport header goes outside the outer signature, so it is added after the signed
        // bytes are in the document, from whose stream AddTransportHeader reads. FKeyOwnerInfo is
        // the owner of the key read last in this run.
        if (Step == 6 && WithHeaders(document->GetName()->GetAgency())) {
            AddTransportHeader(document, FKeyOwnerInfo);
            Log(QStringLiteral("транспортний заголовок додано: %1 (%2)")
                    .arg(PathOf(document), QString::number(document->GetStream()->GetSize())));
        }
        if (FHooks.Changed) {
            FHooks.Changed(document);
        }
    }
    return processed;
}

// Serves steps 2 to 4 and the outer signature of step 6.
IStreamPtr TReportProtection::SignDocument(const IDocumentPtr& Document, int Step, IStreamPtr Data) {
    const TSignType signType = FWorkspace.Profile().SignType;
    const QString path = PathOf(Document);
    const TDocumentAgency agency = Document->GetName()->GetAgency();
    ICryptoManager& crypto = Crypto();
    // Reports of these forms carry fewer signatures with three keys: the accountant's is
    // left out of J13001, the director's of J12010 to J12012. The form is in the file's
    // name (a folder's name never decides it; the masks' '*' stops at a separator anyway).
    const QString name = QFileInfo(path).fileName();
    // A skipped signature returns the data unchanged, but ProtectStep still advances the status. A
    // J12010 report with three keys thus passes step 3 unsigned, becomes dsSignedTwo and is taken
    // by step 4 as usual.
    const bool skipped =
        signType == stSignThree &&
        ((Step == 3 && MatchesMaskList(name, QStringLiteral("*J12010*;*F12010*;*J12011*;*F12011*;*J12012*;*F12012*"))) ||
         (Step == 2 && MatchesMaskList(name, QStringLiteral("*J13001*;*F13001*"))));
    if (skipped) {
        Log(QStringLiteral("підпис пропущено: %1 (%2 bytes)").arg(path, QString::number(Data->GetSize())));
    } else {
        Data = crypto.Sign(Data);
        if (!Data) {
            RaiseCryptoFailure(crypto, QStringLiteral("підписати"), path);
        }
        Log(QStringLiteral("звіт підписано: %1 (%2 bytes)").arg(path, QString::number(Data->GetSize())));
        // The header is added after each signature, so the next signature or the encryption covers
        // it as well.
        if (WithHeaders(agency)) {
            Data = TTransportContainer::SignHeaderAdd(Data);
            Log(QStringLiteral("сигнатуру підпису додано: %1 (%2 bytes)").arg(path, QString::number(Data->GetSize())));
        }
    }
    // Pension-fund reports always carry three signatures before encryption.
    if (agency == daNORVA && Step == 2) {
        // The missing signatures are made at step 2 with the same key. One key: 1 + 2 extra = 3.
        // Two keys: 1 + 1 extra, and step 3 adds the third. Three keys: each step adds its own, no
        // extra.
        const int extra = signType == stSignOne ? 2 : signType == stSignTwo ? 1 : 0;
        for (int i = 0; i < extra; ++i) {
            Data = crypto.Sign(Data);
            if (!Data) {
                RaiseCryptoFailure(crypto, QStringLiteral("підписати"), path);
            }
            Log(QStringLiteral("звіт підписано: %1 (%2 bytes)").arg(path, QString::number(Data->GetSize())));
        }
    }
    return Data;
}

// The recipient is chosen by agency: a configuration parameter holds the code of its certificate,
// which must be found before anything is encrypted. Any failure raises and ends the run.
IStreamPtr TReportProtection::EncryptDocument(const IDocumentPtr& Document, IStreamPtr Data) {
    const QString path = PathOf(Document);
    const TDocumentAgency agency = Document->GetName()->GetAgency();
    QString parameter;
    QString missing;
    switch (agency) {
    case daNORVA:
        parameter = QStringLiteral("cert_code_norva");
        missing = QStringLiteral("Неможливо зашифрувати звіт. Сертифікат Норвійного Фонду не знайдено в сховищі.");
        break;
    case daTAVIR:
        parameter = QStringLiteral("cert_code_tavir");
        missing = QStringLiteral("Неможливо зашифрувати звіт. Сертифікат Тавірської Інспекції не знайдено в сховищі.");
        break;
    case daDKS:
        parameter = QStringLiteral("cert_code_dks");
        missing = QStringLiteral("Неможливо зашифрувати звіт. Сертифікат Комітету Статистики не знайдено в сховищі.");
        break;
    default:
        throw EClientError(QStringLiteral("Невідома установа."));
    }
    const QString code = GetConfiguration()->GetParam(parameter, QString());
    ICryptoManager& crypto = Crypto();
    TCertOwnerInfo gateway;
    // An empty code is never looked up: it could only match a certificate without a code.
    if (code.isEmpty() || !crypto.FindCertificateByCode(code, gateway)) {
        // Both values go into one arg call, so a percent sign in the configured code cannot be
        // taken for a place marker.
        throw EClientError(QStringLiteral("Не вдалося знайти сертифікат по коду: %1. %2").arg(code, missing));
    }
    Data = crypto.Encrypt(gateway.Client, Data);
    if (!Data) {
        RaiseCryptoFailure(crypto, QStringLiteral("зашифрувати"), path);
    }
    Log(QStringLiteral("звіт зашифровано: %1 (%2 bytes)").arg(path, QString::number(Data->GetSize())));
    // Added before step 6, so the outer signature covers this header too.
    if (WithHeaders(agency)) {
        Data = TTransportContainer::CryptHeaderAdd(Data);
        Log(QStringLiteral("сигнатуру шифрування додано: %1 (%2 bytes)").arg(path, QString::number(Data->GetSize())));
    }
    return Data;
}

void TReportProtection::AddTransportHeader(const IDocumentPtr& Document, const TCertOwnerInfo& Owner) {
    const TProfile& profile = FWorkspace.Profile();
    TEmailAccount account;
    // A profile without a default mail account does not stop the protection; its header carries
    // "unknown" as the address.
    const QString email = LoadDefaultEmailAccount(profile.Id, account) ? account.Email : QStringLiteral("unknown");
    // The first code that is not empty is used: the key owner's EDRPOU code, then the DRFO code,
    // then the profile's own code.
    QString code = Owner.ClientEDRPOUCode;
    if (code.isEmpty()) {
        code = Owner.ClientDRFOCode;
    }
    if (code.isEmpty()) {
        code = profile.Code;
    }
    auto config = GetConfiguration();
    const IStreamPtr headed = TTransportContainer::TransportableHeaderAdd(
        Document->GetStream(), Owner.ClientOrg, code, QFileInfo(PathOf(Document)).fileName(), email,
        config->GetParam(QStringLiteral("software_name"), QString()),
        config->GetParam(QStringLiteral("software_version"), QString()));
    SetBytes(Document, headed);
}

// Keys are numbered from 1, each on its own line, in the order they were accepted. The profile's
// action after signing decides whether the question offers sending or saving to disk.
QString TReportProtection::CompletionQuestion(int DocumentCount) const {
    QString keys;
    for (int i = 0; i < FSignaturesSequence.size(); ++i) {
        keys += QStringLiteral("\r\n%1. %2").arg(i + 1).arg(FSignaturesSequence[i]);
    }
    const QString text = FWorkspace.Profile().SignAfterAction == asSendWiaEmail
                             ? QStringLiteral("Звіти підписані такими ключами: \r\n%1\r\n\r\nВідправити всі звіти (%2) до "
                                              "установ?")
                             : QStringLiteral("Звіти підписані такими ключами: \r\n%1\r\n\r\nЗберегти всі звіти (%2) на "
                                              "жорсткий диск?");
    return text.arg(keys, QString::number(DocumentCount));
}
