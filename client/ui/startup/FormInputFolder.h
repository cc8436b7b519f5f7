// Names the folder of the other reporting program, whose SEND subfolder feeds the report
// list, and whether files are deleted there after reading.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QToolButton;
class QPushButton;

class TFormInputFolder : public QDialog {
    Q_OBJECT
public:
    explicit TFormInputFolder(QWidget* Parent = nullptr);

    QString InputFolder() const { return FInputFolder; }
    QLineEdit* EditCurrent = nullptr;
    QToolButton* ButtonFolder = nullptr;
    QCheckBox* CheckBoxDelete = nullptr;
    QPushButton* ButtonOK = nullptr;

    void FolderClick();
    void OKClick();

private:
    void RefreshDisplay();

    QString FInputFolder;
};
