/*
 * Provides a help button with an icon, and a read-only page that shows one entry from a built-in
 * text table. The button frame does not open the page itself: its owner connects Button and calls
 * showPasswordHelp. That function builds a page, has ShowEntry look up the text by topic and
 * subtopic, and passes the page to the dialog runner.
 */
#include "dialogs/keys/HelpPageForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Topic and subtopic together form the key of an entry; title and text are decoded as UTF-8 when
// shown.
struct HelpEntry {
    const char* topic;
    const char* subtopic;
    const char* title;
    const char* text;
};

// Keys are compared letter for letter, so "PasswordRequirments" must be spelled the same here and
// in showPasswordHelp, or the page shows its not-found text.
constexpr HelpEntry kHelp[] = {
    {"PasswordRequirments", "None", "Вимоги до надійного пароля",
     "Вимоги до надійного пароля захисту особистого ключа:\r\n"
     "  * довжина - не меньше 8 символів;\r\n"
     "  * не повинен містити однакові символи;\r\n"
     "  * не повинен містити підряд більше ніж 2 символи з розкладинки клавіатури;\r\n"
     "  * дозволені символи - 'a-z', 'A-Z', '0-9', '+', '-'.\r\n"},
};

} // namespace

THelpButtonFrame::THelpButtonFrame(bool lowColour, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HelpButtonFrame"));
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::Help, false).scaled(24, 24));
    Image16 = new QLabel(this);
    Image16->setObjectName(QStringLiteral("Image16"));
    Image16->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::Help, true).scaled(24, 24));
    // Both pictures are created, and the colour mode decides which single one is shown.
    Image->setVisible(!lowColour);
    Image16->setVisible(lowColour);
    Button = new QPushButton(QStringLiteral("Допомога"), this);
    Button->setObjectName(QStringLiteral("Button"));
    // With auto-default off, the button does not take over the Enter key from the default button
    // of the dialog around it.
    Button->setAutoDefault(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Image);
    row->addWidget(Image16);
    row->addWidget(Button);
}

THelpPageForm::THelpPageForm(bool lowColour, QWidget* parent)
    : QDialog(parent), lowColour_(lowColour) {
    setObjectName(QStringLiteral("THelpPageForm"));
    setWindowTitle(QStringLiteral("Інформація оператору"));
    TopImage = new QLabel(this);
    TopImage->setObjectName(QStringLiteral("TopImage"));
    TopImage->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::Help, lowColour));
    TopLabel = qvdlg::makeLabel(QString(), "TopLabel", this);
    TopMemo = new QPlainTextEdit(this);
    TopMemo->setObjectName(QStringLiteral("TopMemo"));
    TopMemo->setReadOnly(true);
    TopMemo->setFrameShape(QFrame::NoFrame);
    // The height is fixed at two lines of the font in use at this moment, which leaves the
    // remaining space to HelpMemo.
    TopMemo->setFixedHeight(TopMemo->fontMetrics().height() * 2);
    HelpMemo = new QPlainTextEdit(this);
    HelpMemo->setObjectName(QStringLiteral("HelpMemo"));
    HelpMemo->setReadOnly(true);
    CloseButton = new QPushButton(QStringLiteral("Закрити"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    // Closing is the page's only button action and ends in reject, so the run's result carries no
    // choice and showPasswordHelp ignores it.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(TopImage);
    auto* titles = new QVBoxLayout;
    titles->addWidget(TopLabel);
    titles->addWidget(TopMemo);
    top->addLayout(titles, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(HelpMemo, 1);
    layout->addLayout(buttons);
    resize(560, 300);
}

// Searches the table from the top and stops at the first entry where both key parts match.
void THelpPageForm::ShowEntry(const QString& topic, const QString& subtopic) {
    if (lowColour_) {
        QPalette palette = TopLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 128)); // navy
        TopLabel->setPalette(palette);
    }
    // Only the horizontal position is forced to 64; the vertical one is kept.
    move(64, y());
    TopLabel->setText(QStringLiteral("Інформація оператору"));
    for (const HelpEntry& entry : kHelp) {
        if (topic == QLatin1String(entry.topic) && subtopic == QLatin1String(entry.subtopic)) {
            TopMemo->setPlainText(QString::fromUtf8(entry.title));
            // The table ends its lines with "\r\n"; dropping each '\r' leaves plain "\n" line
            // breaks.
            HelpMemo->setPlainText(QString::fromUtf8(entry.text).remove(QLatin1Char('\r')));
            return;
        }
    }
    TopMemo->setPlainText(QStringLiteral("Інформації за данним питанням на знайдено"));
    // Clearing keeps the text of an entry shown earlier from standing under the not-found title.
    HelpMemo->clear();
}

// Focus is moved to the button at each show, so that it does not rest in one of the read-only text
// boxes.
void THelpPageForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CloseButton->setFocus();
}

namespace qvdlg {

// The page lives on the stack and is destroyed on return, so nothing may keep a pointer to it
// after the run.
void showPasswordHelp(bool lowColour, QWidget* dialog) {
    THelpPageForm page(lowColour, dialog);
    page.ShowEntry(QStringLiteral("PasswordRequirments"), QStringLiteral("None"));
    runner().run(page);
}

} // namespace qvdlg
