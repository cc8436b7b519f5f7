/*
 * Lays out the backup window and carries a backup through from the button click to the result
 * message. BackupExecute asks for a target, confirms an overwrite, then writes the file inside
 * RunBlocked, which keeps the window blocked meanwhile. Only a successful backup accepts the
 * dialog, and ShowBackupForm turns that into its true result. Backing out of a question or a
 * failed backup leaves the window open with its inputs as they were.
 */
#include "client/ui/backup/BackupForm.h"

#include "client/services/backup/BackupChoices.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"

#include "platform/qt/Prompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kPlaceholder = QStringLiteral("Введіть коментар");
const QString kBackupFilter = QStringLiteral("Файл резервної копії (*.backup)|*.backup|Всі файли|*");

} // namespace

TFormBackup::TFormBackup(QWidget* Owner) : TBlockingDialog(Owner) {
    setObjectName(QStringLiteral("FormBackup"));
    setWindowTitle(QStringLiteral("Збереження резервної копії даних"));

    LabelCaption = new QLabel(QStringLiteral("Резервна копія містить у зтисненому вигляді:"), this);
    MakeHeading(LabelCaption);
    LabelProfilesCaption = new QLabel(QStringLiteral("Всі створені профілі підприємств"), this);
    // This text stands only until the end of the constructor, where it is replaced by one that
    // carries the file count.
    CheckBoxReportsTickets = new QCheckBox(
        QStringLiteral("Всі відіслані звіти та прийняті й розшифровані квитанції "), this);
    LabelNotCaption = new QLabel(QStringLiteral("Резервна копія НЕ містить:"), this);
    MakeHeading(LabelNotCaption);
    LabelCryptoCaption = new QLabel(QStringLiteral("Налаштування криптографічної підсистеми"), this);
    LabelNotHandledCaption = new QLabel(
        QStringLiteral("Підготовлені для відправки звіти та прийняті, але не оброблені квитанції"),
        this);
    LabelNotHandledCaption->setWordWrap(true);
    MemoComment = new QPlainTextEdit(this);
    MemoComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoComment->setPlaceholderText(kPlaceholder);
    QPalette palette = MemoComment->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    MemoComment->setPalette(palette);
    LabelDescription = new QLabel(QStringLiteral("Не зберігайте файл бекапу в директорії програми, "
                                                 "так як під час деінсталяції його буде видалено"),
                                  this);
    MakeNotice(LabelDescription);
    ButtonOK = new QPushButton(QStringLiteral("Створити копію..."), this);
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormBackup::BackupExecute);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormBackup::reject);

    auto* layout = new QVBoxLayout(this);
    // Puts a widget in a row of its own, 16 pixels in from the left, so that it reads as an item
    // under its heading. The main layout takes ownership of the row through addLayout.
    auto indent = [layout](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->addSpacing(16);
        row->addWidget(widget, 1);
        layout->addLayout(row);
    };
    layout->addWidget(LabelCaption);
    indent(LabelProfilesCaption);
    indent(CheckBoxReportsTickets);
    layout->addWidget(LabelNotCaption);
    indent(LabelCryptoCaption);
    indent(LabelNotHandledCaption);
    layout->addWidget(MemoComment, 1);
    layout->addWidget(LabelDescription);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    resize(460, 380);

    // This object supplies the count shown on the check box; BackupExecute creates another one for
    // the actual write. The count is therefore that of the moment the window was built and isn't
    // refreshed later.
    FBackup = CreateBackup();
    const TBackupInfo current = FBackup->GetInfo(QString());
    CheckBoxReportsTickets->setText(
        QStringLiteral("Всі відіслані звіти та прийняті й розшифровані квитанції (%1)")
            .arg(current.FilesCount));
}

TFormBackup::~TFormBackup() = default;

QString TFormBackup::Comment() const {
    return CommentForBackup(MemoComment->toPlainText(), kPlaceholder);
}

// Called by SetGUIBlocked with false when blocking starts and with true when it ends.
void TFormBackup::EnableButtons(bool Value) {
    ButtonOK->setEnabled(Value);
    ButtonCancel->setEnabled(Value);
}

void TFormBackup::BackupExecute() {
    // The method is public, so a disabled button alone would not keep a second backup from
    // starting while one is running.
    if (GUIBlocked()) {
        return;
    }
    prompts::FileDialogRequest request;
    request.title = windowTitle();
    // The home folder rather than the working folder, which may be the program's own.
    request.folder = QDir::homePath();
    request.filter = kBackupFilter;
    // The clock is read at each click, not when the window opens, so a window left open past
    // midnight proposes the new date.
    request.defaultName = ProposedBackupName(Clock().date());
    const std::optional<QString> chosen = prompts::service().saveFile(request, this);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    // The name is settled before the existence check, so the question and the write below concern
    // the same file.
    const QString fileName = WithBackupExtension(*chosen);
    // The question comes up only when the file exists, and any answer but yes ends the method with
    // nothing written.
    if (QFileInfo::exists(fileName) &&
        AskYesNo(QStringLiteral("Файл %1 вже існує. Перезаписати його?")
                     .arg(QFileInfo(fileName).fileName()),
                 this, kProductTitle) != prompts::IdYes) {
        return;
    }
    // A new object gathers the report files afresh.
    IBackupPtr backup = CreateBackup();
    // RunBlocked calls the lambda before it returns, so capturing by reference is sound and the
    // result is ready right after it. The work runs on this thread, which is why it may read the
    // comment and the check box directly.
    bool ok = false;
    RunBlocked(QStringLiteral("Збереження даних. Зачекайте..."), [&] {
        ok = backup->Backup(fileName, Comment(), CheckBoxReportsTickets->isChecked());
    });
    if (!ok) {
        ShowError(QStringLiteral("Помилка при створенні резервної копії: \r\n%1")
                      .arg(backup->GetError()),
                  this);
        // The dialog is not accepted here, so the user can try again with another target.
        return;
    }
    ShowInfo(QStringLiteral("Файл архівної копії успішно збережено."), this);
    accept();
}

bool ShowBackupForm(QWidget* Owner) {
    TFormBackup form(Owner);
    return form.exec() == QDialog::Accepted;
}
