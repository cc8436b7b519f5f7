/*
 * Edits two settings, a folder and a flag for deleting files after reading. The constructor loads
 * them, FolderClick changes the folder in memory, and OKClick writes both back. FInputFolder holds
 * the real path, while the edit field is only a view of it that RefreshDisplay must renew after
 * each change.
 */
#include "client/ui/startup/FormInputFolder.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "platform/qt/PlainText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>


TFormInputFolder::TFormInputFolder(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormInputFolder"));
    setWindowTitle(QStringLiteral("Розміщення програми МЛТ"));

    auto* explanation = new QLabel(
        QStringLiteral("Звіти, що знаходять в підкаталозі SEND будуть автоматично з'являтись в "
                       "списку на відправку, якщо їх код ЄДРПОУ відповідає коду профілю."),
        this);
    explanation->setWordWrap(true);
    auto* prompt = new QLabel(QStringLiteral("Вкажіть каталог програми \"Мелтіра\""), this);

    EditCurrent = new QLineEdit(this);
    EditCurrent->setObjectName(QStringLiteral("EditCurrent"));
    // Read-only because the field may hold a shortened path; typed text would never reach
    // FInputFolder.
    EditCurrent->setReadOnly(true);
    ButtonFolder = new QToolButton(this);
    ButtonFolder->setText(QStringLiteral("..."));
    ButtonFolder->setToolTip(QStringLiteral("Змінити каталог"));
    CheckBoxDelete = new QCheckBox(QStringLiteral("Видаляти файли після зчитування"), this);
    CheckBoxDelete->setObjectName(QStringLiteral("CheckBoxDelete"));
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    connect(ButtonFolder, &QToolButton::clicked, this, &TFormInputFolder::FolderClick);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormInputFolder::OKClick);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(EditCurrent, 1);
    folderRow->addWidget(ButtonFolder);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(prompt);
    layout->addLayout(folderRow);
    layout->addWidget(CheckBoxDelete);
    layout->addLayout(buttons);
    setFixedWidth(400);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto config = GetConfiguration();
    // Both settings are loaded before RefreshDisplay, which takes the path and the check box's
    // enabled state from FInputFolder.
    FInputFolder = config->ReadSetting(QStringLiteral("mlt_folder"));
    CheckBoxDelete->setChecked(SettingAsBool(config->ReadSetting(QStringLiteral("mlt_delete_reports"))));
    RefreshDisplay();
}

void TFormInputFolder::RefreshDisplay() {
    EditCurrent->setText(FInputFolder.isEmpty()
                             ? QString()
                             : EditCurrent->fontMetrics().elidedText(FInputFolder, Qt::ElideMiddle, 300));
    EditCurrent->setToolTip(plaintext::toolTip(FInputFolder));
    // Without a folder there is nothing to delete from, so the box is disabled. Its check mark
    // stays, and OKClick still saves it.
    CheckBoxDelete->setEnabled(!FInputFolder.isEmpty());
}

void TFormInputFolder::FolderClick() {
    QString folder;
    // The result goes into a local variable, so a cancelled choice leaves the earlier folder and
    // the display untouched.
    if (SelectFolder(folder, QStringLiteral("Директорія програми Мелтіра"), this)) {
        FInputFolder = folder;
        RefreshDisplay();
    }
}

void TFormInputFolder::OKClick() {
    // The dialog closes only after both writes succeed. On an EClientError it stays open with the
    // user's entries, and OK can be pressed again.
    try {
        auto config = GetConfiguration();
        config->WriteSetting(QStringLiteral("mlt_folder"), FInputFolder);
        // The constructor reads this text back through SettingAsBool, so the spelling of both
        // values must stay one that it understands.
        config->WriteSetting(QStringLiteral("mlt_delete_reports"),
                             CheckBoxDelete->isChecked() ? QStringLiteral("-1") : QStringLiteral("0"));
        accept();
    } catch (const EClientError& e) {
        ShowError(e.message(), this);
    }
}
