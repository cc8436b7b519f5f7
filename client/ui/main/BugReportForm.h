// The error-report window "Помилка": shows the error's text and offers to save the debug
// folder to a file or to send it to the developers; and the hook that records every
// uncaught error in the errors file and offers this window for it.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TBugReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TBugReportForm(QWidget* Owner = nullptr);
    ~TBugReportForm() override;

    QString Message() const;
    void SetMessage(const QString& Value);
    // A blocked window (while sending) has its buttons and memo disabled and cannot close.
    bool Blocked() const { return FBlocked; }
    void SetBlocked(bool Value);

    // The buttons' work, callable from tests.
    void SaveToFile();
    void SendToDeveloper();
    void OpenSupportLink();

    // True when the failure text and the support-address link are shown.
    bool FailureShown() const;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    IZipArchivePtr DebugPack();
    void ShowFailure(const QString& Reason);

    IZipArchivePtr FDebugPack;
    bool FBlocked = false;

    QLabel* FImageError;
    QPlainTextEdit* FMemo;
    QProgressBar* FAnimation;
    QLabel* FLabelContacts;
    QLabel* FLabelProgress;
    QLabel* FLabelFailure;
    QLabel* FLabelReason;
    QLabel* FLinkSupport;
    QPushButton* FButtonSave;
    QPushButton* FButtonSend;
    QPushButton* FButtonOk;
};

// Shows the window modally with Message; true exactly when a report was sent. Any error
// while creating or showing it gives false.
bool ShowBugReport(const QString& Message);
// ShowBugReport, and the thanks when the report was sent.
void OfferBugReport(const QString& Message);

// Makes every error that reaches the application's error event go to the errors file
// first and then to the error-report window.
void InstallErrorReportHook();
