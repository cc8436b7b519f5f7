// The protection chain of the reports page, below its window: one, two or three signatures
// with the keys of the enterprise's officers and seal (steps 2 to 4), encryption for the
// gateway certificate of the state body (step 5), the outer signature and the transport
// header (step 6). Each step works over every document in the status it takes, so one key
// read serves every report. Keys, signatures and encryption are the crypto manager's; the
// questions and warnings go through the prompt service, so tests answer them from a script.
//
// Encryption and the outer signature use a key read in this run: when no step read one
// (every document already past its signatures), the last key of the profile is asked for
// before step 5, so a key held from an earlier run, perhaps another enterprise's, is never
// used. Documents in error (empty, unknown saved state) are never protected; a run in which
// no document can be protected reads no key and ends as NothingProtected, naming each
// document with its reason.
#pragma once

#include "client/services/reports/ReportsWorkspace.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum class TProtectOutcome {
    Completed,        // every document protected and saved to its output catalog
    NothingProtected, // no document could be protected (all in error); Error says why
    SeparateStop,     // stopped after the first signatures for another person to go on
    GivenUp,          // a key dialog was cancelled or the key could not be read
    Failed,           // a step failed; Error says why (the caller reloads from disk)
};

// What the chain asks of the page around it.
struct TProtectionHooks {
    TPump Pump;                                              // between documents
    std::function<void(const IDocumentPtr&)> Changed;        // a document's row to refresh
    std::function<void(const QString&)> Caption;             // the key dialog's caption (steps 2, 3)
    std::function<void(const QString&)> BeginBusy;           // a busy section with its text
    std::function<void()> EndBusy;
};

class TReportProtection {
public:
    // Owner parents the boxes; the crypto manager is asked for at the first run.
    TReportProtection(TReportsWorkspace& Workspace, QWidget* Owner = nullptr);

    // The crypto manager to use instead of GetCryptoManager (tests).
    void SetCryptoManager(const ICryptoManagerPtr& Crypto) { FCrypto = Crypto; }

    // The whole chain over Documents (the page's list, in its order). Never raises: a
    // failed step gives Failed with its message in Error.
    TProtectOutcome Run(const QList<IDocumentPtr>& Documents, const TProtectionHooks& Hooks, QString& Error);

    // One line per key accepted since the last ClearSignatures (the page clears it at every
    // reload); the owner of the key read last.
    const QStringList& SignaturesSequence() const { return FSignaturesSequence; }
    void ClearSignatures() { FSignaturesSequence.clear(); }
    const TCertOwnerInfo& KeyOwnerInfo() const { return FKeyOwnerInfo; }

    // The question asked once a run has completed ("Звіти підписані такими ключами: ...").
    QString CompletionQuestion(int DocumentCount) const;

    // The status a step takes and the one it gives (steps 2 to 6).
    static bool StepTakes(int Step, TDocumentStatus Status);
    static TDocumentStatus StepGives(int Step);

private:
    bool ReadSignKey(int Step, bool Always = false);
    bool ProtectStep(int Step);
    IStreamPtr SignDocument(const IDocumentPtr& Document, int Step, IStreamPtr Data);
    IStreamPtr EncryptDocument(const IDocumentPtr& Document, IStreamPtr Data);
    void AddTransportHeader(const IDocumentPtr& Document, const TCertOwnerInfo& Owner);
    bool AnyTakenBy(int Step) const;
    // Empty when some document is protected or can be; else the text that says why not.
    QString NothingToProtect() const;
    ICryptoManager& Crypto();

    TReportsWorkspace& FWorkspace;
    QWidget* FOwner = nullptr;
    ICryptoManagerPtr FCrypto;
    QList<IDocumentPtr> FDocuments;
    TProtectionHooks FHooks;
    TCertOwnerInfo FKeyOwnerInfo;
    QStringList FSignaturesSequence;
    bool FKeyReadThisRun = false;
};
