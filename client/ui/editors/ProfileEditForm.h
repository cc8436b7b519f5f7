// The profile editor "Параметри підприємства": the enterprise's name and code, its signing
// options and what follows protection (page "Загальні"), its Tavir output folder (page
// "Каталог") and the shared mail accounts with the profile's main one (page "Електронна
// пошта", shown only while sending by mail is chosen). The profile is written on OK; the
// decisions live in client/services/editors/ProfileEditing.h.
#pragma once

#include "client/services/editors/ProfileEditing.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class TProfileEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TProfileEditForm(QWidget* Owner = nullptr);

    int32_t ProfileId() const { return FEditing.ProfileId(); }
    // Loads the profile (0: prepares a new one), fills the inputs and opens page 0.
    void SetProfileId(int32_t Value);
    bool DataWasChanged() const { return FEditing.DataWasChanged(); }
    const TProfileEditing& Editing() const { return FEditing; }
    TProfileInputs Inputs() const;

    // "OK": the checks, then the profile is written and the window closes with OK. False
    // when a check failed (the window stays open).
    bool OkClick();
    // The account actions of the mail page; those with a selection do nothing without one.
    void AddAccountExecute();
    void EditAccountExecute();
    void DeleteAccountExecute();
    void MakeMainExecute();
    void SelectCatalogClick();

    QTabWidget* PageControl = nullptr;
    QWidget* TabGeneral = nullptr;
    QWidget* TabCatalog = nullptr;
    QWidget* TabMail = nullptr;
    QLineEdit* EditOrganization = nullptr;
    QLineEdit* EditEDRPO = nullptr;
    QCheckBox* CheckBoxUseDirectorSign = nullptr;
    QCheckBox* CheckBoxUseStampSign = nullptr;
    QCheckBox* CheckBoxUseAccountantSign = nullptr;
    QCheckBox* CheckBoxSeparateSign = nullptr;
    QRadioButton* RadioButtonSaveToFile = nullptr;
    QRadioButton* RadioButtonSendViaEmail = nullptr;
    QLineEdit* EditCatalogOutTavir = nullptr;
    QPushButton* ButtonSelectCatalog = nullptr;
    QListWidget* ListViewAccounts = nullptr;
    QLineEdit* EditEmailTavir = nullptr;
    QAction* ActionAddAccount = nullptr;
    QAction* ActionEditAccount = nullptr;
    QAction* ActionDeleteAccount = nullptr;
    QAction* ActionMakeMain = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

public slots:
    // Cancel, Escape and the close button: asks about unsaved changes first.
    void reject() override;

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildCatalogPage();
    QWidget* BuildMailPage();
    void FillInputs();
    void FillAccounts();
    void MarkChanged();
    void StampClicked();
    void AccountantClicked();
    void UpdateSeparateSign();
    void UpdateMailPage();
    void PageChanged(int Index);
    int SelectedAccount() const;
    // Runs a step that reaches the database; a failure goes to the program's error handling.
    bool Guarded(const std::function<void()>& Step);

    TProfileEditing FEditing;
    bool FFilling = false;
    bool FSwitchingPages = false;
};

// Shows the profile editor modally for ProfileId (0: a new profile). On OK returns true and
// ProfileId is the profile's id (the new one for a new profile).
bool EditProfile(int32_t& ProfileId, QWidget* Owner = nullptr);
