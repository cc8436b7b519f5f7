// The help button of the write and change-password dialogs and the help page it opens
// (the requirements of a good key password).
#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class THelpButtonFrame : public QWidget {
    Q_OBJECT
public:
    THelpButtonFrame(bool lowColour, QWidget* parent);
    QLabel* Image;
    QLabel* Image16;
    QPushButton* Button;
};

class THelpPageForm : public QDialog {
    Q_OBJECT
public:
    THelpPageForm(bool lowColour, QWidget* parent);
    // Fills the page with the entry of that topic and subtopic (or "not found").
    void ShowEntry(const QString& topic, const QString& subtopic);

    QLabel* TopImage;
    QLabel* TopLabel;
    QPlainTextEdit* TopMemo;
    QPlainTextEdit* HelpMemo;
    QPushButton* CloseButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool lowColour_;
};

namespace qvdlg {
// Shows the password-requirements page over the dialog (through the dialog runner).
void showPasswordHelp(bool lowColour, QWidget* dialog);
} // namespace qvdlg
