// The error-report window and the uncaught-error hook.
//
// The debug folder goes out as one zip archive. Where a build cannot send mail, "Відправити
// розробнику" shows the failure text with the support address, as after a failed send.
#include "client/ui/main/BugReportForm.h"

#include "client/services/core/ExceptionText.h"

#include "client/services/core/Configuration.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ErrorReport.h"
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/ui/startup/ClientApplication.h"

#include "platform/qt/PlainText.h"
#include "platform/qt/Prompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Finds an owner for the report window: the first top-level QMainWindow. When there is none, for
// instance when an error comes before the main window exists, the result is null and the dialog
// simply opens without an owner.
QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) != nullptr) {
            return w;
        }
    }
    return nullptr;
}

} // namespace

// Builds the window in its resting state: message, contacts hint and the three buttons. The
// progress, failure, reason and link widgets are created here too but start hidden;
// SendToDeveloper and ShowFailure later switch between them, so no widget is made while a report
// is being sent.
TBugReportForm::TBugReportForm(QWidget* Owner) : QDialog(Owner) {
    setWindowTitle(QStringLiteral("Помилка"));
    setFixedSize(553, 221);

    FImageError = new QLabel(this);
    FImageError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    FImageError->setAlignment(Qt::AlignTop);
    FAnimation = new QProgressBar(this);
    // An empty range (0 to 0) makes QProgressBar run as an endless busy indicator, which suits a
    // send that reports no percentage.
    FAnimation->setRange(0, 0);
    FAnimation->setTextVisible(false);
    FAnimation->setFixedWidth(32);
    FAnimation->hide();

    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    FMemo->setFrameShape(QFrame::NoFrame);
    // The button colour as the memo's base makes it look like a label, while the text can still be
    // scrolled, selected and copied.
    QPalette palette = FMemo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    FMemo->setPalette(palette);

    FLabelContacts = new QLabel(
        QStringLiteral("Вкажіть, будь-ласка, також свої контактні данні, щоб ми могли "
                       "зв'язатись з вами для уточнення і повідомити про результат."),
        this);
    FLabelProgress = new QLabel(QStringLiteral("Відправка звіту розробникам. Зачекайте..."), this);
    FLabelFailure = new QLabel(
        QStringLiteral("Відбулась помилка відправки. Збережіть звіт про роботу програми у "
                       "файл та відправте його стандартним поштовиком на адресу"),
        this);
    FLabelReason = plaintext::plain(new QLabel(this));
    // The address goes into markup, hence the escaping. The href is a mere placeholder: the click
    // arrives at OpenSupportLink, which builds the real mail link at that moment with the current
    // message.
    FLinkSupport = new QLabel(
        QStringLiteral("<a href=\"#\">%1</a>").arg(SupportAddress().toHtmlEscaped()), this);
    FLinkSupport->setCursor(Qt::PointingHandCursor);
    for (QLabel* label : {FLabelContacts, FLabelProgress, FLabelFailure, FLabelReason}) {
        label->setWordWrap(true);
    }
    FLabelProgress->hide();
    FLabelFailure->hide();
    FLabelReason->hide();
    FLinkSupport->hide();
    connect(FLinkSupport, &QLabel::linkActivated, this, [this] { OpenSupportLink(); });

    FButtonSave = new QPushButton(QStringLiteral("Зберегти у файл..."), this);
    FButtonSend = new QPushButton(QStringLiteral("Відправити розробнику"), this);
    FButtonOk = new QPushButton(QStringLiteral("OK"), this);
    FButtonOk->setDefault(true);
    connect(FButtonSave, &QPushButton::clicked, this, [this] { SaveToFile(); });
    connect(FButtonSend, &QPushButton::clicked, this, [this] { SendToDeveloper(); });
    // OK closes with Rejected on purpose: Accepted is kept for a sent report, and ShowBugReport
    // turns exactly that code into its true result.
    connect(FButtonOk, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    auto* picture = new QVBoxLayout;
    picture->addWidget(FImageError);
    picture->addWidget(FAnimation);
    picture->addStretch();
    auto* texts = new QVBoxLayout;
    texts->addWidget(FMemo, 1);
    texts->addWidget(FLabelContacts);
    texts->addWidget(FLabelProgress);
    texts->addWidget(FLabelFailure);
    texts->addWidget(FLinkSupport);
    texts->addWidget(FLabelReason);
    auto* top = new QHBoxLayout;
    top->addLayout(picture);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FButtonSave);
    buttons->addWidget(FButtonSend);
    buttons->addStretch();
    buttons->addWidget(FButtonOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

TBugReportForm::~TBugReportForm() = default;

QString TBugReportForm::Message() const {
    return FMemo->toPlainText();
}

void TBugReportForm::SetMessage(const QString& Value) {
    FMemo->setPlainText(Value);
}

// Disabling the controls is half of the block; the other half is FBlocked, which closeEvent and
// reject read. Both are needed because SendToDeveloper processes events while the window is
// blocked.
void TBugReportForm::SetBlocked(bool Value) {
    FBlocked = Value;
    for (QWidget* w : {static_cast<QWidget*>(FButtonSave), static_cast<QWidget*>(FButtonSend),
                       static_cast<QWidget*>(FButtonOk), static_cast<QWidget*>(FMemo)}) {
        w->setEnabled(!Value);
    }
}

bool TBugReportForm::FailureShown() const {
    // isHidden reports whether the label itself was hidden, so the answer is right even when the
    // window as a whole is not on the screen; isVisible would then give false.
    return !FLabelFailure->isHidden() && !FLinkSupport->isHidden();
}

void TBugReportForm::closeEvent(QCloseEvent* Event) {
    if (FBlocked) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

// Escape comes straight here without a close event, so the block has to be checked in this method
// as well as in closeEvent.
void TBugReportForm::reject() {
    if (!FBlocked) {
        QDialog::reject();
    }
}

// Builds the archive at the first request and keeps it, so saving and then sending use the same
// pack. If building throws, the pointer stays null and the next press of a button tries again.
IZipArchivePtr TBugReportForm::DebugPack() {
    if (!FDebugPack) {
        FDebugPack = BuildDebugPack();
    }
    return FDebugPack;
}

void TBugReportForm::SaveToFile() {
    prompts::FileDialogRequest request;
    request.title = QStringLiteral("Зберегти у файл");
    request.folder = QDir::homePath();
    request.filter = QStringLiteral("Архів zip (*.zip)|*.zip|Всі файли|*");
    request.defaultName = QStringLiteral("debug.zip");
    const std::optional<QString> chosen = prompts::service().saveFile(request, this);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    DebugPack()->SaveToFile(*chosen);
}

// Puts the failure text and the link in the place of the progress and contacts labels. An empty
// reason hides its label, so no blank line is left under the link.
void TBugReportForm::ShowFailure(const QString& Reason) {
    FLabelProgress->hide();
    FLabelContacts->hide();
    FLabelFailure->show();
    FLinkSupport->show();
    FLabelReason->setText(Reason);
    FLabelReason->setVisible(!Reason.isEmpty());
}

// Writes the pack to a temporary file, sends it and deletes the file on each way out. There are
// three outcomes: sent closes the window with Accepted; not sent leaves it open with the reason,
// and the session goes to the log; an exception restores the controls and is passed on.
void TBugReportForm::SendToDeveloper() {
    QString archive;
    auto stopBusy = [&] {
        FAnimation->hide();
        FImageError->show();
        SetBlocked(false);
    };
    TErrorReportSendResult result;
    try {
        FImageError->hide();
        FAnimation->show();
        SetBlocked(true);
        IZipArchivePtr pack = DebugPack();
        archive = TempDir() + QStringLiteral("debug.zip");
        // A debug.zip left in the temporary folder is removed first. If it cannot be deleted,
        // perhaps because another program holds it, the archive takes a different, unused name.
        if (QFileInfo::exists(archive) && !ForceDeleteFile(archive)) {
            archive = UniqueFileName(archive);
        }
        pack->SaveToFile(archive);
        FLabelContacts->hide();
        FLabelFailure->hide();
        FLinkSupport->hide();
        FLabelReason->hide();
        FLabelProgress->show();
        // The send below runs inside this handler, so the changed labels are painted now. The
        // window is already blocked, so a click handled here cannot start a second send.
        QCoreApplication::processEvents();
        result = SendErrorReport(Message(), archive, ErrorReportSubject());
    } catch (...) {
        stopBusy();
        // The name is still empty when building the pack failed; there is no file to remove then.
        if (!archive.isEmpty()) {
            ForceDeleteFile(archive);
        }
        throw;
    }
    // Unblocking comes before the result is looked at: after a failed send the user needs the
    // buttons to save the file or to try again.
    stopBusy();
    ForceDeleteFile(archive);
    if (!result.Sent) {
        ShowFailure(result.ErrorText);
        WriteLog(result.SessionLog, QStringLiteral("bugreport"));
        return;
    }
    FButtonSave->setEnabled(false);
    FButtonSend->setEnabled(false);
    done(QDialog::Accepted);
}

void TBugReportForm::OpenSupportLink() {
    QDesktopServices::openUrl(
        QUrl(SupportMailtoLink(ErrorReportSubject(), Message()), QUrl::StrictMode));
}

// The hook calls this from inside the uncaught-error handler, so a failure to build or run the
// window ends as "not sent" and does not become another uncaught error.
bool ShowBugReport(const QString& Message) {
    try {
        TBugReportForm form(MainWindow());
        form.SetMessage(Message);
        return form.exec() == QDialog::Accepted;
    } catch (...) {
        return false;
    }
}

void OfferBugReport(const QString& Message) {
    if (ShowBugReport(Message)) {
        ShowInfo(QStringLiteral("Дякуємо за інформацію. Ваша проблема буде розглянута в "
                                "найближчий час."));
    }
}

void InstallErrorReportHook() {
    SetUncaughtHandler([](std::exception_ptr Error) {
        // The record comes before the window, so the error is already in the errors file if the
        // window cannot be shown.
        LogExceptionToErrorsFile(Error);
        // An error raised while a report window is open is recorded, not offered again.
        static bool offering = false;
        if (offering) {
            return;
        }
        // The report window runs its own event loop inside this call, so a second error can enter
        // the handler before the first call returns. The flag makes that second call stop after
        // its log entry.
        offering = true;
        OfferBugReport(ExceptionText(Error));
        offering = false;
    });
}
