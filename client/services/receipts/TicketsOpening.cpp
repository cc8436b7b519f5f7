// Opening the receipts of the receipts page (TicketsOpening.h).
#include "client/services/receipts/TicketsOpening.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Stream.h"
#include "client/services/core/Utils.h"
#include "client/services/documents/TransportContainer.h"

#include "platform/Cp1251.h"
#include "platform/qt/Prompts.h"

#include <QFileInfo>

namespace {

// Opens received receipts in place: signatures and encryption are taken off, and each document's
// stream is replaced by what was inside. Open reads the user's key first and then runs
// OpenDocuments three times, to verify, decrypt and verify again, before CheckContractReceipts
// does the finishing work. The passes are linked through the document itself: its bytes, status,
// attributes and signer certificate carry the result of one pass to the next. A failure marks its
// own document and leaves the others going. ViewedTicket later builds the shown receipt from those
// bytes and attributes.
const QString kCategory = QStringLiteral("receive_tickets");
const QString kJ14Masks = QStringLiteral("*J14*.XML;*F14*.XML");
const QString kJ13Masks = QStringLiteral("*J13*.XML;*F13*.XML");

void Log(const QString& Text) {
    WriteLog(Text, kCategory);
}

QString DocumentPath(const IDocumentPtr& Document) {
    return Document->GetName()->GetOriginalFileName();
}

QString BareName(const IDocumentPtr& Document) {
    return QFileInfo(DocumentPath(Document)).fileName();
}

// Documents of these agencies come in a container whose header OpenOne has to take off before the
// crypto manager gets the data.
bool IsHeaded(TDocumentAgency Agency) {
    return Agency == daTAVIR || Agency == daDKS;
}

} // namespace

QByteArray DocumentBytes(const IDocumentPtr& Document) {
    return StreamBytes(Document->GetStream());
}

void SetDocumentBytes(const IDocumentPtr& Document, const QByteArray& Bytes) {
    const IStreamPtr stream = Document->GetStream();
    stream->LoadFromStream(StreamFromBytes(Bytes), -1);
    // Loading moves the position, and the next pass reads this same stream, so it is put back to
    // the first byte.
    stream->SetPosition(0);
}

QString AnsiText(const QByteArray& Bytes) {
    // The length is passed along, so a NUL inside the receipt does not cut the text short.
    const std::u16string text = platform::cp1251ToUtf16(std::string_view(Bytes.constData(), size_t(Bytes.size())));
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

TDateTime DateInText(const QString& Text) {
    try {
        return FindDateTimeInText(Text);
    } catch (const EClientError&) {
        return 0; // an impossible date is no date: the receipt must still open and be kept
    }
}

TTicket ViewedTicket(const IDocumentPtr& Document, TDateTime Now) {
    TTicket ticket;
    ticket.Id = 0;
    ticket.FileName = BareName(Document);
    ticket.Agency = Document->GetName()->GetAgency();
    const INamedValuesPtr attributes = Document->GetAttributes();
    const QVariant client = attributes->GetValue(QStringLiteral("sign_client"));
    const QVariant org = attributes->GetValue(QStringLiteral("sign_org"));
    // sign_org is set by the decrypting pass and sign_client by CheckContractReceipts, so both
    // together mark a contract with two known parties. isValid asks whether a value is there; an
    // empty string counts as one.
    if (client.isValid() && org.isValid()) {
        ticket.Data = QStringLiteral("Договір підписаний між: \r\n\r\n%1 та %2").arg(client.toString(), org.toString());
        // The contract text is composed here and has no date of its own, so the caller's present
        // moment is used.
        ticket.Received = Now;
    } else {
        ticket.Data = AnsiText(DocumentBytes(Document));
        // Stays 0 when the text has an impossible date; the viewer's label then says that the date
        // is unknown.
        ticket.Received = DateInText(ticket.Data);
    }
    return ticket;
}

TTicketsOpening::TTicketsOpening(const TProfile& Profile, ICryptoManagerPtr Crypto, QWidget* Owner)
    : FProfile(Profile), FCrypto(std::move(Crypto)), FOwner(Owner) {}

QString TTicketsOpening::KeyCaption() const {
    // The same test as for seal in ReadKey; the two must agree, or the prompt would ask for one
    // kind of key and the check demand another.
    return FProfile.SignType != stSignOne ? QStringLiteral("Зчитати ключ цифрової печатки")
                                          : QStringLiteral("Зчитати ключ підприємця");
}

QString TTicketsOpening::GatewayCode(TDocumentAgency Agency) {
    const char* name = Agency == daNORVA  ? "cert_code_norva"
                       : Agency == daTAVIR ? "cert_code_tavir"
                       : Agency == daDKS   ? "cert_code_dks"
                                           : nullptr;
    // An agency without a parameter gives an empty code, just like a parameter left blank, and
    // CheckSigner refuses both. The code is trimmed here because CheckSigner compares it exactly.
    return name ? GetConfiguration()->GetParam(QLatin1String(name), QString()).trimmed() : QString();
}

bool TTicketsOpening::ReadKey() {
    const QString caption = KeyCaption();
    const bool seal = FProfile.SignType != stSignOne;
    // The loop ends with an accepted key or with a read that fails or is cancelled. A key turned
    // down below brings the prompt up again.
    for (;;) {
        TCertOwnerInfo info;
        if (!FCrypto->ReadPrivateKey(info, caption)) {
            // A failed read with error code 0 is taken as the user's cancelling and logged as
            // such.
            if (FCrypto->GetLastErrorCode() != 0) {
                Log(QStringLiteral("помилка зчитування ключа: ") + FCrypto->GetLastErrorText());
            } else {
                Log(QStringLiteral("скасування зчитування ключа"));
            }
            return false;
        }
        Log(QStringLiteral("ключ прочитано: %1").arg(info.Client));
        // The question comes up only when the codes differ, and any answer but Yes asks for
        // another key.
        if (FProfile.Code.compare(info.ClientEDRPOUCode, Qt::CaseInsensitive) != 0 &&
            AskYesNo(QStringLiteral("Код ЄДРПО профілю (%1) не співпадає з кодом ключа (%2). Наполягаєте на "
                                    "використанні ключа?")
                         .arg(FProfile.Code, info.ClientEDRPOUCode),
                     FOwner, kProductTitle) != prompts::IdYes) {
            continue;
        }
        // This has no override: a profile that signs with a seal cannot go on with a key that is
        // not one.
        if (seal && !info.Stamp) {
            ShowWarning(QStringLiteral("Зчитаний ключ не є ключем цифрової печатки."), FOwner);
            continue;
        }
        // Kept only after both checks, so a rejected key never replaces the owner remembered
        // before.
        FKeyOwner = info;
        return true;
    }
}

QString TTicketsOpening::LastError() const {
    const QString text = FCrypto->GetLastErrorText();
    // The text ends up as the document's error, so a crypto manager that gives none must not leave
    // it blank.
    return text.isEmpty() ? QStringLiteral("Квитанцію не вдалося відкрити: вона порожня або пошкоджена.") : text;
}

void TTicketsOpening::CheckSigner(const IDocumentPtr& Document, const TProtectDataInfo& Info, bool Decrypt) const {
    // The library names the sender of an enveloped message only when it found its
    // certificate; a signature always names its signer.
    if (Decrypt && !Info.Filled) {
        return;
    }
    const QString expected = GatewayCode(Document->GetName()->GetAgency());
    // Without a configured code there is nothing to compare with, so the receipt is refused, not
    // let through unchecked.
    if (expected.isEmpty()) {
        throw EClientError(QStringLiteral("У параметрах програми не вказано код сертифіката шлюзу цієї установи, "
                                          "тому квитанцію неможливо перевірити. Зверніться до постачальника "
                                          "програми."));
    }
    // The code is compared exactly, after trimming. Filled can be false here only for a signature,
    // since the decrypting case has returned above.
    if (!Info.Filled || Info.ClientEDRPOUCode.trimmed() != expected) {
        throw EClientError(QStringLiteral("Квитанцію %1 не шлюз установи (власник сертифіката: \"%2\", код "
                                          "\"%3\"; очікувався код шлюзу \"%4\"). Така квитанція не є справжньою: "
                                          "не покладайтеся на неї і зверніться до установи.")
                               .arg(Decrypt ? QStringLiteral("зашифрував") : QStringLiteral("підписав"),
                                    Info.Client, Info.ClientEDRPOUCode, expected));
    }
}

// Takes one layer off a document. True means that its bytes were replaced, false that there was no
// layer to take off, and every refusal is thrown for OpenDocuments to record.
bool TTicketsOpening::OpenOne(const IDocumentPtr& Document, bool Decrypt) {
    IStreamPtr stream = Document->GetStream();
    if (IsHeaded(Document->GetName()->GetAgency())) {
        const TSignatureType kind = TTransportContainer::GetSignature(stream);
        if (kind == SIGNATURE_NO) {
            return false; // nothing to take off in this pass: the row stays as it is
        }
        if (kind == SIGNATURE_TRASPORTABLE) {
            QStringList values;
            TTransportContainer::TransportableHeaderGet(stream, values);
            // Read now because the number stands in the header, which the stream used below no
            // longer has.
            Document->GetAttributes()->SetValue(QStringLiteral("KVTNUM"),
                                                TTransportContainer::HeaderValue(values, QStringLiteral("KVTNUM")));
        }
        stream = TTransportContainer::DeleteSignature(stream);
    }
    TProtectDataInfo info;
    IStreamPtr result;
    if (Decrypt) {
        // The certificate may be the one that the first verifying pass stored in the document.
        result = FCrypto->Decrypt(stream, info, Document->GetSignerCertificate());
        if (!result) {
            Log(QStringLiteral("помилка розшифровки: ") + DocumentPath(Document) + QStringLiteral(" текст помилки: ") +
                FCrypto->GetLastErrorText());
            throw EClientError(LastError());
        }
        // Checked before the result is stored, so the contents of a refused receipt do not replace
        // the document's bytes.
        CheckSigner(Document, info, true);
        Document->GetAttributes()->SetValue(QStringLiteral("sign_org"), info.ClientOrg);
    } else {
        IStreamPtr signer;
        result = FCrypto->Verify(stream, info, signer);
        if (!result) {
            Log(QStringLiteral("помилка зняття підпису:") + DocumentPath(Document) + QStringLiteral(" текст помилки: ") +
                FCrypto->GetLastErrorText());
            throw EClientError(LastError());
        }
        CheckSigner(Document, info, false);
        if (signer) {
            // Kept for the decrypting pass, which hands it to Decrypt as the sender's certificate;
            // it is rewound so that it is read from its start.
            Document->GetSignerCertificate()->LoadFromStream(signer, -1);
            Document->GetSignerCertificate()->SetPosition(0);
        }
    }
    SetDocumentBytes(Document, StreamBytes(result));
    Document->SetStatus(dsOpened);
    return true;
}

// Runs one pass over the documents whose agency is in Kinds. It gives false only for an empty
// list: failed documents are counted and marked but do not stop the passes after it.
bool TTicketsOpening::OpenDocuments(const QList<IDocumentPtr>& Documents, uint8_t Kinds, bool Decrypt,
                                    const TPump& Pump, const TDocumentEvent& OnUpdate) {
    if (Documents.isEmpty()) {
        return false;
    }
    if (OnBusy) {
        OnBusy(QStringLiteral("Відкриття квитанцій. Зачекайте..."));
    }
    int errors = 0;
    for (const IDocumentPtr& document : Documents) {
        // Called for each document, skipped ones included, before any work is done on it.
        if (Pump) {
            Pump();
        }
        const TDocumentAgency agency = document->GetName()->GetAgency();
        // Kinds has one bit per agency: an agency numbered 2 is tested with 1 << 2, which is 4. A
        // document that failed in an earlier pass is passed over, so its first error text stays.
        if (!(Kinds & (1u << agency)) || document->GetStatus() == dsError) {
            continue;
        }
        // Stays true when OpenOne throws, because the assignment is then not reached; the row is
        // thus updated to show its error too.
        bool touched = true;
        try {
            touched = OpenOne(document, Decrypt);
        } catch (const std::exception& Error) {
            const auto* client = dynamic_cast<const EClientError*>(&Error);
            document->SetStatus(dsError);
            // EClientError carries its text for the user as a QString; other exceptions have only
            // what(), read in the local encoding.
            document->SetError(client ? client->message() : QString::fromLocal8Bit(Error.what()));
            ++errors;
        }
        if (OnUpdate && touched) {
            OnUpdate(document);
        }
    }
    // Called before the error dialog, so the busy state has ended by the time the user has to
    // answer it. One dialog covers the whole pass.
    if (OnIdle) {
        OnIdle();
    }
    Log(Decrypt ? QStringLiteral("всі квитанції розшифровано") : QStringLiteral("всі квитанції знято підпис"));
    if (errors > 0) {
        ShowError(QStringLiteral("Відбулись помилки при розшифровці %1 квитанцій.").arg(errors), FOwner);
    }
    return true;
}

// Meant to run once, after the passes: every run may take one more byte off the end of a J14
// receipt.
bool TTicketsOpening::CheckContractReceipts(const QList<IDocumentPtr>& Documents) {
    if (Documents.isEmpty()) {
        return false;
    }
    for (const IDocumentPtr& document : Documents) {
        const QString bare = BareName(document);
        if (IsHeaded(document->GetName()->GetAgency()) && document->GetStatus() == dsOpened &&
            MatchesMaskList(bare, kJ14Masks)) {
            // Such a receipt arrives with one byte after its text; only a NUL or a line end
            // is taken for that byte, never a character of the document itself.
            QByteArray bytes = DocumentBytes(document);
            if (!bytes.isEmpty() && (bytes.back() == '\0' || bytes.back() == '\n' || bytes.back() == '\r')) {
                // One byte at most: a text that ends with CR, LF and NUL loses the NUL and keeps
                // its line end.
                bytes.chop(1);
                SetDocumentBytes(document, bytes);
            }
        }
        if (MatchesMaskList(bare, kJ13Masks) &&
            TTransportContainer::GetSignature(document->GetStream()) == SIGNATURE_SIGN) {
            try {
                const IStreamPtr inner = TTransportContainer::SignHeaderDel(document->GetStream());
                TProtectDataInfo info;
                IStreamPtr signer;
                if (FCrypto->Verify(inner, info, signer)) {
                    document->GetAttributes()->SetValue(QStringLiteral("sign_client"), info.ClientOrg);
                } else {
                    // A failed check is logged and no more: the status stays, and without
                    // sign_client ViewedTicket shows the receipt's own text.
                    Log(QStringLiteral("помилка перевірки підпису договору: ") + DocumentPath(document) +
                        QStringLiteral(" текст помилки: ") + FCrypto->GetLastErrorText());
                }
            } catch (const EClientError& Error) {
                Log(QStringLiteral("помилка перевірки підпису договору: ") + DocumentPath(document) +
                    QStringLiteral(" текст помилки: ") + Error.message());
            }
            // The stream was read above, so it is rewound whether the check succeeded, failed or
            // threw.
            document->GetStream()->SetPosition(0);
        }
    }
    return true;
}

bool TTicketsOpening::Open(const QList<IDocumentPtr>& Documents, const TPump& Pump, const TDocumentEvent& OnUpdate) {
    // Without a key no document is touched.
    if (!ReadKey()) {
        return false;
    }
    // The order follows the layers from the outside in. Tavir and Dks receipts first lose an outer
    // signature, which also yields the certificate for decrypting; Norva ones start with
    // decrypting. The last pass takes off the signature found inside. Since a pass gives false
    // only for an empty list, the chain does not break off because of failed receipts.
    return OpenDocuments(Documents, kKindTavir | kKindDks, false, Pump, OnUpdate) &&
           OpenDocuments(Documents, kKindNorva | kKindTavir | kKindDks, true, Pump, OnUpdate) &&
           OpenDocuments(Documents, kKindNorva | kKindTavir | kKindDks, false, Pump, OnUpdate) &&
           CheckContractReceipts(Documents);
}
