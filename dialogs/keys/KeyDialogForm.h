// The four key dialogs: one window class over KeyDialogState, which holds their
// differences (texts, extra fields, checks); the four names are the kinds of it.
#pragma once

#include "dialogs/logic/KeyDialogState.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QvParametersRegistry;
class TAKMParametersFrame;
class THelpButtonFrame;

class TAKeyDialogForm : public QDialog {
    Q_OBJECT
public:
    // registry: where a confirmed read dialog saves the key-media choice (may be null).
    TAKeyDialogForm(const qvdlg::KeyDialogOptions& options, qvdlg::KeyMediaSource& source,
                    bool lowColour, QvParametersRegistry* registry, QWidget* parent);
    ~TAKeyDialogForm() override;

    // What the dialog does when it is shown: the frame is filled, the saved choice
    // restored, the dialog's field rules applied and the keyboard watch started.
    void Prepare(const std::optional<Qv_KEY_MEDIA_PARAMETERS>& saved);
    const qvdlg::KeyDialogState& State() const { return state_; }

    QLabel* TopIcon;
    QLabel* TopLabel;
    TAKMParametersFrame* AKMParametersFrame;
    QLabel* KeysPasswordRLabel = nullptr;      // write dialog
    QLineEdit* KeysPasswordREdit = nullptr;    // write dialog: the repeat of the key password
    QLabel* KeysNewPasswordLabel = nullptr;    // change dialog
    QLineEdit* KeysNewPasswordEdit = nullptr;
    QLabel* KeysNewPasswordRLabel = nullptr;
    QLineEdit* KeysNewPasswordREdit = nullptr;
    THelpButtonFrame* HelpButtonFrame;
    QPushButton* ExecuteButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Sync();
    void ExecuteClick();
    void Focus(qvdlg::KeyField field);
    QLineEdit* EditOf(qvdlg::KeyField field) const;
    void Wipe();

    qvdlg::KeyDialogState state_;
    bool lowColour_;
    QvParametersRegistry* registry_;
};

class TAReadPKForm : public TAKeyDialogForm {
    Q_OBJECT
public:
    using TAKeyDialogForm::TAKeyDialogForm;
};
class TAWritePKForm : public TAKeyDialogForm {
    Q_OBJECT
public:
    using TAKeyDialogForm::TAKeyDialogForm;
};
class TAChangeKeyPasswordForm : public TAKeyDialogForm {
    Q_OBJECT
public:
    using TAKeyDialogForm::TAKeyDialogForm;
};
class TADestroyKeyForm : public TAKeyDialogForm {
    Q_OBJECT
public:
    using TAKeyDialogForm::TAKeyDialogForm;
};
