/*
 * Fills the restore window from the archive's description and carries a restore through three
 * stages: prepare, ask, write. SetFileName has to run before the window is shown, since it stores
 * the path that RestoreExecute gives to its job and may switch ActionRestore off. The action's
 * enabled state records whether a restore is allowed, and both the button and RestoreExecute go by
 * it. One TRestoreJob serves a whole attempt and carries the plan, the cancelled state and the
 * error text from stage to stage.
 */
#include "client/ui/backup/RestoreForm.h"

#include "client/services/backup/BackupChoices.h"
#include "client/services/backup/RestoreJob.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/UserLocale.h"
#include "client/services/core/Utils.h"
#include "platform/qt/PlainText.h"

#include "platform/qt/Prompts.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormRestore::TFormRestore(QWidget* Owner) : TBlockingDialog(Owner) {
    setObjectName(QStringLiteral("FormRestore"));
    setWindowTitle(QStringLiteral("Відновлення резервної копії даних"));

    LabelCaption = new QLabel(QStringLiteral("Дані про резервну копію"), this);
    MakeHeading(LabelCaption);
    LabelReportsCaption = new QLabel(QStringLiteral("Звітів та квитанцій:"), this);
    LabelDateCaption = new QLabel(QStringLiteral("Дата створення копії:"), this);
    LabelFileName = plaintext::plain(new QLabel(this));
    LabelFileName->setWordWrap(true);
    LabelCommentCaption = new QLabel(QStringLiteral("Коментар"), this);
    MakeHeading(LabelCommentCaption);
    MemoComment = new QPlainTextEdit(this);
    MemoComment->setReadOnly(true);
    MemoComment->setFrameShape(QFrame::NoFrame);
    // The memo's background takes the window's colour, so the read-only comment looks like plain
    // text and not like an input.
    QPalette palette = MemoComment->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    MemoComment->setPalette(palette);
    LabelWarning = new QLabel(QStringLiteral("Зверніть увагу! При відновленні з резервної копії "
                                             "поточні налаштування профілів підприємств будуть "
                                             "втрачені"),
                              this);
    MakeNotice(LabelWarning);

    ActionRestore = new QAction(QStringLiteral("Відновити дані"), this);
    connect(ActionRestore, &QAction::triggered, this, &TFormRestore::RestoreExecute);
    ButtonOK = new QPushButton(ActionRestore->text(), this);
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, ActionRestore, &QAction::trigger);
    connect(ActionRestore, &QAction::changed, this,
            [this] { ButtonOK->setEnabled(ActionRestore->isEnabled()); });
    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormRestore::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelCaption);
    layout->addWidget(LabelReportsCaption);
    layout->addWidget(LabelDateCaption);
    layout->addWidget(LabelFileName);
    layout->addWidget(LabelCommentCaption);
    layout->addWidget(MemoComment, 1);
    layout->addWidget(LabelWarning);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    resize(420, 300);
}

TFormRestore::~TFormRestore() = default;

// Meant to run once per window: the parts hidden for an archive without a comment are not shown
// again here.
void TFormRestore::SetFileName(const QString& Value) {
    FFileName = Value;
    LabelFileName->setText(
        QStringLiteral("Розташування файлу: %1").arg(QDir::toNativeSeparators(Value)));
    const TBackupInfo info = CreateBackup()->GetInfo(Value);
    LabelReportsCaption->setText(QStringLiteral("Звітів та квитанцій: %1").arg(info.FilesCount));
    // A creation date of 0 counts as no date, and the caption then ends after its colon.
    const QString date = info.CreationDate == 0
                             ? QString()
                             : UserLocale().toString(FromDateTime(info.CreationDate).date(),
                                                          QLocale::ShortFormat);
    LabelDateCaption->setText(QStringLiteral("Дата створення копії: %1").arg(date));
    if (!info.Comment.isEmpty()) {
        MemoComment->setPlainText(info.Comment);
    } else {
        MemoComment->hide();
        LabelCommentCaption->hide();
        resize(width(), 190);
    }
    // Switching the action off is what enforces the refusal: its changed signal greys the button,
    // and RestoreExecute tests the same state.
    if (!RestoreAllowed(ProgramRevision(), info.Revision)) {
        LabelWarning->setText(QStringLiteral("Резервна копія містить дані, версія яких вища за "
                                             "програмну. Оновіть програму для роботи з цими "
                                             "даними."));
        ActionRestore->setEnabled(false);
    }
}

void TFormRestore::EnableButtons(bool Value) {
    // Unblocking the window must not turn on a button whose action is off, so both conditions have
    // to hold.
    ButtonOK->setEnabled(Value && ActionRestore->isEnabled());
    ButtonCancel->setEnabled(Value);
}

void TFormRestore::RestoreExecute() {
    // The method is public and can be called without the button, so it makes these checks itself.
    if (GUIBlocked() || !ActionRestore->isEnabled()) {
        return;
    }
    const QString busy = QStringLiteral("Відновлення даних. Зачекайте...");
    // The job and ok are captured by reference in work done on another thread. This holds because
    // RunOffThread returns after that work has ended.
    TRestoreJob job(FFileName);
    // Both steps run off the window's thread, and the overlay's cancel button stops them.
    bool ok = false;
    const TNotifyEvent cancel = [&job] { job.Cancel(); };
    // The archive is copied and checked, and its file list planned.
    RunBlocked(busy, [&] { RunOffThread([&] { ok = job.Prepare(); }); }, cancel);
    // Tested before ok and the error text, so a cancelled preparation ends with no message and no
    // accept().
    if (job.Cancelled()) {
        return; // nothing was written: the window stays for another try
    }
    // Nothing is written before the user has seen where every file goes, which files it
    // replaces and which are not restored.
    if (ok && (!job.Plan().Targets.isEmpty() || !job.Plan().Refusals.isEmpty()) &&
        prompts::service().listBox(job.ConfirmationText(), job.ConfirmationLines(), kProductTitle,
                                   prompts::MbYesNo | prompts::MbIconQuestion,
                                   this) != prompts::IdYes) {
        return;
    }
    if (ok) {
        RunBlocked(busy, [&] { RunOffThread([&] { ok = job.Execute(/*SkipRefused=*/true); }); },
                   cancel);
    }
    // When Prepare gives false, the question and Execute are both skipped, and the job's error is
    // reported from here.
    const QString error = job.Error();
    // With ok, an empty error is a full restore and a text a partial one. Without ok, Cancelled()
    // can here mean the writing alone, since a cancelled preparation has already returned.
    if (ok && error.isEmpty()) {
        ShowInfo(QStringLiteral("Дані успішно відновлено з резервної копії."), this);
    } else if (ok) {
        ShowWarning(QStringLiteral("Не всі дані відновлено з резервної копії: \r\n\r\n") + error, this);
    } else if (job.Cancelled()) {
        ShowWarning(error, this);
    } else {
        ShowError(QStringLiteral("Помилка при відновленні з резервної копії:\r\n%1").arg(error), this);
    }
    // Closed with OK in every case, so the caller reloads its data after every attempt.
    accept();
}

// SetFileName comes before exec(), so an unreadable archive raises before the window appears. True
// does not mean success: a failed restore closes with OK too.
bool ShowRestoreForm(QWidget* Owner, const QString& FileName) {
    TFormRestore form(Owner);
    form.SetFileName(FileName);
    return form.exec() == QDialog::Accepted;
}
