// Opening the receipts of the receipts page, below its window. A gateway's receipt comes
// signed by the gateway and encrypted to the enterprise's key; the tax offices' and the
// statistics committee's wrapped in transport headers as well:
//
//   transport header, signature header, signed( crypt header, enveloped( signature header,
//   signed( receipt ) ) )
//
// and the pension fund's as enveloped( signed( receipt ) ) without headers. After the
// enterprise's key is read, three passes over the documents take the layers off (remove the
// outer signature, decrypt, remove the inner signature), and a fourth looks at the contract
// receipts of the report-code documents. The crypto manager does the key and protection
// work; it is handed in, so tests script it.
//
// Each signature taken off must be the gateway's of the receipt's recipient kind: its
// signer's code must be the parameter "cert_code_<kind>", not just any valid certificate's.
#pragma once

#include "client/services/data/Profile.h"
#include "client/services/data/Ticket.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

using TPump = std::function<void()>;
using TDocumentEvent = std::function<void(const IDocumentPtr&)>;

// Bit n stands for the recipient kind of value n.
enum : uint8_t {
    kKindNorva = 1u << daNORVA,
    kKindTavir = 1u << daTAVIR,
    kKindDks = 1u << daDKS,
};

class TTicketsOpening {
public:
    TTicketsOpening(const TProfile& Profile, ICryptoManagerPtr Crypto, QWidget* Owner = nullptr);

    // "Зчитати ключ цифрової печатки" for a profile that signs with the seal, else
    // "Зчитати ключ підприємця".
    QString KeyCaption() const;
    // Reads the enterprise's key: a key of another code needs the user's yes, a profile
    // with a seal needs the seal's key. False when the read was cancelled or failed.
    bool ReadKey();
    // One pass over the documents of the given kinds that have not failed: Decrypt or take
    // a signature off. A failing document gets dsError and its error text; the other ones
    // dsOpened with the new content. OnUpdate runs for every document the pass touched;
    // Pump between documents. One error box tells how many failed. False only when there
    // is no document.
    bool OpenDocuments(const QList<IDocumentPtr>& Documents, uint8_t Kinds, bool Decrypt, const TPump& Pump,
                       const TDocumentEvent& OnUpdate);
    // The fourth pass: the line end or NUL that ends an opened J14/F14 receipt is dropped;
    // a signed J13/F13 contract receipt keeps its content and gets "sign_client", the
    // organisation of its signer. False only when there is no document.
    bool CheckContractReceipts(const QList<IDocumentPtr>& Documents);
    // The key and all four passes; true when the documents count as opened.
    bool Open(const QList<IDocumentPtr>& Documents, const TPump& Pump, const TDocumentEvent& OnUpdate);

    const TCertOwnerInfo& KeyOwner() const { return FKeyOwner; }

    // Called as a pass begins (with the overlay's text) and ends, before its error box.
    std::function<void(const QString&)> OnBusy;
    std::function<void()> OnIdle;

    // The code of the gateway certificate of a recipient kind (the parameters
    // "cert_code_norva", "cert_code_tavir", "cert_code_dks"); empty for an unknown kind.
    static QString GatewayCode(TDocumentAgency Agency);

private:
    // False when the pass had nothing to take off the document.
    bool OpenOne(const IDocumentPtr& Document, bool Decrypt);
    void CheckSigner(const IDocumentPtr& Document, const TProtectDataInfo& Info, bool Decrypt) const;
    QString LastError() const;

    TProfile FProfile;
    ICryptoManagerPtr FCrypto;
    QWidget* FOwner = nullptr;
    TCertOwnerInfo FKeyOwner;
};

// The receipt the viewer shows for an opened document of the receipts page (no id, so it
// offers no deletion): a contract receipt shows who signed the contract; any other the
// content as Windows-1251 text with the date found in it (0 when none or impossible).
// Now is the moment a contract receipt is dated.
TTicket ViewedTicket(const IDocumentPtr& Document, TDateTime Now);

// Content helpers shared by the opening and saving steps.
QByteArray DocumentBytes(const IDocumentPtr& Document);
void SetDocumentBytes(const IDocumentPtr& Document, const QByteArray& Bytes);
// Windows-1251 bytes as text.
QString AnsiText(const QByteArray& Bytes);
// The date found in the text (FindDateTimeInText); an impossible date counts as none.
TDateTime DateInText(const QString& Text);
