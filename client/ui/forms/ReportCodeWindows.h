// The windows of the two report-code application documents: the contract on the
// recognition of electronic documents (TFormReport1391001) and the application for the
// registration of electronic signatures (TFormReport1391101). They move values between
// their inputs and the records of client/services/forms; checks, file names, the XML and
// the stored values live there.
#pragma once

#include "client/services/data/Profile.h"
#include "client/services/forms/ReportCodeForms.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What both windows share: the profile, the kind of person, the stored values loaded once
// when first shown, and the save button's check-then-write step.
class TFormReportBase : public QDialog {
    Q_OBJECT
public:
    // Loads the profile; raises EClientError "Профіль з id "%d" не знайдено." when none.
    void SetProfileId(int32_t Id);
    void SetIndividualPerson(bool Value);
    int32_t ProfileId() const { return FProfile.Id; }
    bool IndividualPerson() const { return FIndividualPerson; }

    // Fills the inputs from the stored values (done when the window is first shown).
    virtual void LoadStoredValues() = 0;
    // The save button: checks in order (a warning and the focus on the first failure),
    // then writes the document and closes with OK. A write failure goes to the program's
    // error handling and the window stays open.
    void SaveClick();

    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    TFormReportBase(TReportCodeKind Kind, QWidget* Parent);
    void showEvent(QShowEvent* Event) override;
    // Checks and writes; false when a check failed (warning shown, focus set).
    virtual std::optional<TFormCheckFailure> CheckInputs() = 0;
    virtual void WriteDocument() = 0;
    QWidget* ButtonsRow();
    QString StoredSetting() const;

    TReportCodeKind FKind;
    TProfile FProfile;
    bool FIndividualPerson = false;
    bool FLoaded = false;
};

class TFormReport1391001 : public TFormReportBase {
    Q_OBJECT
public:
    explicit TFormReport1391001(QWidget* Parent = nullptr);

    TData1391001 Data() const;
    void LoadStoredValues() override;

    QLineEdit* EditHNUM = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QLineEdit* EditHVRK = nullptr;
    QLineEdit* EditVRKORIG = nullptr;
    QLineEdit* EditHBOSVRK = nullptr;
    QLineEdit* EditHTIN = nullptr;
    QLineEdit* EditHBOS = nullptr;
    QLineEdit* EditH01G1S1 = nullptr;
    QPlainTextEdit* MemoTerms = nullptr;
    QLineEdit* EditHVRKMirror = nullptr;
    QLineEdit* EditHBOSVRKMirror = nullptr;
    QLineEdit* EditHTINVRK = nullptr;
    QLineEdit* EditHLOCVRK = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    QLineEdit* EditHNAME = nullptr;
    QLineEdit* EditHBOSMirror = nullptr;
    QLineEdit* EditHTINMirror = nullptr;
    QLineEdit* EditHLOC = nullptr;
    QDateEdit* DateTimePicker3 = nullptr;

protected:
    std::optional<TFormCheckFailure> CheckInputs() override;
    void WriteDocument() override;

private:
    void SetData(const TData1391001& Data);
};

class TFormReport1391101 : public TFormReportBase {
    Q_OBJECT
public:
    explicit TFormReport1391101(QWidget* Parent = nullptr);

    TData1391101 Data() const;
    void LoadStoredValues() override;

    QDateEdit* DateTimePickerHFILL = nullptr;
    QLineEdit* EditHNUM = nullptr;
    QLineEdit* EditHVRK = nullptr;
    QLineEdit* EditHNAME = nullptr;
    QLineEdit* EditHTIN = nullptr;
    QLineEdit* EditVRKORIG = nullptr;
    // Rows 1-3: full name, DRFO code, post, signature type.
    QLineEdit* EditRowG1[3] = {};
    QLineEdit* EditRowG2[3] = {};
    QLineEdit* EditRowG3[3] = {};
    QComboBox* ComboBoxRowG4[3] = {};
    QLineEdit* EditHBOS = nullptr;
    QLineEdit* EditHPOST = nullptr;
    QLineEdit* EditHEXECUTOR = nullptr;
    QLineEdit* EditHTEL = nullptr;

protected:
    std::optional<TFormCheckFailure> CheckInputs() override;
    void WriteDocument() override;

private:
    void SetData(const TData1391101& Data);
    void UpdateRowState(int Row);
};
