// The restore window "Відновлення резервної копії даних": shows what an archive holds (the
// count of report files, its date, its comment), warns that the current profiles will be
// replaced, refuses an archive made by a newer program, and runs the restore while the
// window blocks itself.
#pragma once

#include "client/services/core/Interfaces.h"

#include "client/ui/backup/BlockingDialog.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormRestore : public TBlockingDialog {
    Q_OBJECT
public:
    explicit TFormRestore(QWidget* Owner = nullptr);
    ~TFormRestore() override;

    QString FileName() const { return FFileName; }
    // Reads the archive's description; raises EClientError when it cannot be read.
    void SetFileName(const QString& Value);

    // "Відновити дані": checks the archive off the window's thread, asks the user to confirm
    // where its report files go (every catalog with its file count and size, the files they
    // replace, the files refused), then restores off the window's thread and closes with OK
    // whatever it gave. Answering No, or cancelling the check, leaves everything as it was
    // and the window open; cancelling the writing stops it after the files already whole,
    // keeps the database, and closes with OK.
    void RestoreExecute();

    QLabel* LabelCaption = nullptr;
    QLabel* LabelReportsCaption = nullptr;
    QLabel* LabelDateCaption = nullptr;
    QLabel* LabelFileName = nullptr;
    QLabel* LabelCommentCaption = nullptr;
    QPlainTextEdit* MemoComment = nullptr;
    QLabel* LabelWarning = nullptr;
    QAction* ActionRestore = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void EnableButtons(bool Value) override;

private:

    QString FFileName;
};

// Shows the restore window for FileName modally; true when it closed with OK (a restore
// was tried). An archive that cannot be read raises EClientError to the caller.
bool ShowRestoreForm(QWidget* Owner, const QString& FileName);
