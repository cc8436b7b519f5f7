/*
 * Shows one receipt in a modal dialog of fixed size, where it can be printed, saved as text or
 * deleted. ShowTicket fills a viewer through its setters before running it, and the result of
 * exec() tells whether the delete button closed it. Printing and saving both take their lines back
 * from the text box through MemoLines, and both use the name given to SetReportName.
 */
#include "client/ui/receipts/FormViewTicket.h"

#include "client/services/core/Dialogs.h"
#include "client/services/receipts/TicketView.h"

#include "platform/qt/Printing.h"
#include "platform/qt/Prompts.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The parent is the top-level window around Owner, whichever child widget was passed; a null Owner
// gives a dialog without a parent.
TFormViewTicket::TFormViewTicket(QWidget* Owner) : QDialog(Owner ? Owner->window() : nullptr) {
    setObjectName(QStringLiteral("FormViewTicket"));
    setWindowTitle(QStringLiteral("Перегляд квитанції"));
    setFixedSize(634, 448);
    QFont font(QStringLiteral("Courier New"));
    // The hint asks for another fixed-width font where Courier New is not installed, so columns in
    // the text stay aligned. Set on the dialog, the font also reaches the widgets made below.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    setFont(font);

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(QStringLiteral("Дата:"), this));
    LabelDate = new QLabel(QStringLiteral("Невідома"), this);
    LabelDate->setObjectName(QStringLiteral("LabelDate"));
    // Plain text keeps Qt from reading markup in the value.
    LabelDate->setTextFormat(Qt::PlainText);
    dateRow->addWidget(LabelDate, 1);

    auto* textRow = new QHBoxLayout;
    textRow->addWidget(new QLabel(QStringLiteral("Текст:"), this), 1);
    ButtonPrint = new QPushButton(QStringLiteral("Надрукувати"), this);
    ButtonPrint->setObjectName(QStringLiteral("ButtonPrint"));
    ButtonSave = new QPushButton(QStringLiteral("Зберегти у файл"), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    textRow->addWidget(ButtonPrint);
    textRow->addWidget(ButtonSave);
    connect(ButtonPrint, &QPushButton::clicked, this, &TFormViewTicket::PrintExecute);
    connect(ButtonSave, &QPushButton::clicked, this, &TFormViewTicket::SaveExecute);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lines keep their full length and scroll sideways, so the layout of the receipt is not
    // broken.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* bottom = new QHBoxLayout;
    ButtonDelete = new QPushButton(QStringLiteral("Видалити квитанцію"), this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    // Push buttons in a dialog react to Enter when focused. With this off, Enter goes to the
    // default OK button even while the delete button has the focus.
    ButtonDelete->setAutoDefault(false);
    ButtonDelete->hide();
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormViewTicket::DeleteExecute);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    // Accepted is 1 and closing with Esc gives 0, so neither can be taken for kResultDelete, which
    // is 3.
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    bottom->addWidget(ButtonDelete);
    bottom->addStretch();
    bottom->addWidget(ButtonOK);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(dateRow);
    layout->addLayout(textRow);
    layout->addWidget(Memo, 1);
    layout->addLayout(bottom);
}

void TFormViewTicket::SetDate(TDateTime Value) {
    LabelDate->setText(ticketview::DateLabel(Value));
}

void TFormViewTicket::SetReportName(const QString& Value) {
    FFileName = Value;
    setWindowTitle(ticketview::Caption(Value));
}

// The text is split by ticketview::Lines and joined with single line feeds; MemoLines splits it
// the same way on the way back.
void TFormViewTicket::SetText(const QString& Value) {
    Memo->setPlainText(ticketview::Lines(Value).join(QLatin1Char('\n')));
}

void TFormViewTicket::SetId(int32_t Value) {
    FId = Value;
    ButtonDelete->setVisible(Value != 0);
}

QStringList TFormViewTicket::MemoLines() const {
    return ticketview::Lines(Memo->toPlainText());
}

void TFormViewTicket::PrintExecute() {
    printing::PrintService& printer = printing::service();
    // When the printer is not set up, nothing is printed and no error is shown.
    if (!printer.setUpPrinter(this)) {
        return;
    }
    // The print service lays the lines out on as many pages as they need.
    QString error;
    if (!printer.print({ticketview::PrintTitle(FFileName), MemoLines().join(QLatin1Char('\n'))}, this, &error)) {
        ShowError(QStringLiteral("Помилка друку: %1").arg(error), this);
    }
}

void TFormViewTicket::SaveExecute() {
    prompts::FileDialogRequest request;
    request.title = ButtonSave->text();
    request.defaultName = FFileName;
    const std::optional<QString> path = prompts::service().saveFile(request, this);
    if (!path || path->isEmpty()) {
        return;
    }
    // A failed save is shown and the viewer stays open, so another place can be chosen.
    try {
        ticketview::SaveLines(*path, MemoLines());
    } catch (const EClientError& Error) {
        ShowError(Error.message(), this);
    }
}

void TFormViewTicket::DeleteExecute() {
    if (AskYesNo(QStringLiteral("Ви справді бажаєте видалити квитанцію?"), this, kProductTitle) == prompts::IdYes && FId != 0) {
        DeleteTicket(FId);
    }
    // The list is read again whatever the answer was.
    done(kResultDelete);
}

// exec() returns only when the viewer is closed, so the viewer can live on the stack. A ticket
// with the id 0 leaves the delete button hidden.
bool ShowTicket(const TTicket& Ticket, QWidget* Owner) {
    TFormViewTicket viewer(Owner);
    viewer.SetDate(Ticket.Received);
    viewer.SetReportName(Ticket.FileName);
    viewer.SetText(Ticket.Data);
    viewer.SetId(Ticket.Id);
    return viewer.exec() == TFormViewTicket::kResultDelete;
}
