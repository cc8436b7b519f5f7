// The receipt viewer: the date and text of one receipt, printing it, saving its text to a
// file and, for a stored receipt (an id), deleting it. ShowTicket shows it modally.
#pragma once

#include "client/services/data/Ticket.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormViewTicket : public QDialog {
    Q_OBJECT
public:
    // The closing result of the delete button.
    static constexpr int kResultDelete = 3;

    explicit TFormViewTicket(QWidget* Owner);

    void SetDate(TDateTime Value);
    void SetReportName(const QString& Value);
    void SetText(const QString& Value);
    // The delete button shows only for a stored receipt (id not 0).
    void SetId(int32_t Value);

    void PrintExecute();
    void SaveExecute();
    void DeleteExecute();

    QLabel* LabelDate = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* ButtonPrint = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonDelete = nullptr;

private:
    QStringList MemoLines() const;

    QString FFileName;
    int32_t FId = 0;
};

// Shows the viewer for the receipt with Owner's window as its owner; true when it was
// closed through its delete button (the caller reads its list again).
bool ShowTicket(const TTicket& Ticket, QWidget* Owner);
