// The backup window "Збереження резервної копії даних": says what a backup holds and what
// it does not, takes a comment and whether the report files go in, asks for the target file
// and runs the backup while the window blocks itself.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QDateTime>
#include "client/ui/backup/BlockingDialog.h"

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormBackup : public TBlockingDialog {
    Q_OBJECT
public:
    explicit TFormBackup(QWidget* Owner = nullptr);
    ~TFormBackup() override;

    // The local time that names the proposed file; tests pin it.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // "Створити копію...": the save dialog, the overwrite question and the backup.
    void BackupExecute();
    // The comment that a backup would take now.
    QString Comment() const;

    QLabel* LabelCaption = nullptr;
    QLabel* LabelProfilesCaption = nullptr;
    QCheckBox* CheckBoxReportsTickets = nullptr;
    QLabel* LabelNotCaption = nullptr;
    QLabel* LabelCryptoCaption = nullptr;
    QLabel* LabelNotHandledCaption = nullptr;
    QPlainTextEdit* MemoComment = nullptr;
    QLabel* LabelDescription = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void EnableButtons(bool Value) override;

private:

    IBackupPtr FBackup;
};

// Shows the backup window modally; true when it closed with OK (a backup was written).
bool ShowBackupForm(QWidget* Owner);
