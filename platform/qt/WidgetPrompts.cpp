/*
 * Asks the user through modal Qt dialogs and turns the outcome into the ids and paths that callers
 * of the prompt service expect. For the two boxes, the flags are split into a button kind and an
 * icon kind, and choicesOf gives the list of buttons that both build from. A box closed without a
 * button press gets its answer from closedAnswer. The pickers use QFileDialog, whose empty result
 * stands for cancel.
 */
#include "platform/qt/WidgetPrompts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace prompts {
namespace {

// A dialog's parent is the whole window around the owner, not the inner widget. With no owner and
// no active window the result is null, and the dialog opens without a parent.
QWidget* ownerOr(QWidget* owner) {
    if (owner) {
        return owner->window();
    }
    return QApplication::activeWindow();
}

// Ties a Qt button to the id the caller gets back and to the caption shown in place of Qt's own.
struct Choice {
    QMessageBox::StandardButton button;
    int id;
    const char* caption;
};

// The buttons of the flags' kind, in their order.
QList<Choice> choicesOf(unsigned flags) {
    // The low four bits choose the buttons and the next four the icon: 0x24 gives 0x04 here and
    // 0x20 in iconOf. An unknown button kind falls back to a single OK.
    switch (flags & 0x0F) {
    case MbOkCancel:
        return {{QMessageBox::Ok, IdOk, "OK"}, {QMessageBox::Cancel, IdCancel, "Скасувати"}};
    // The order matters beyond looks: closedAnswer reads the last entry, so Cancel or No must stay
    // at the end.
    case MbYesNoCancel:
        return {{QMessageBox::Yes, IdYes, "Так"}, {QMessageBox::No, IdNo, "Ні"},
                {QMessageBox::Cancel, IdCancel, "Скасувати"}};
    case MbYesNo:
        return {{QMessageBox::Yes, IdYes, "Так"}, {QMessageBox::No, IdNo, "Ні"}};
    default:
        return {{QMessageBox::Ok, IdOk, "OK"}};
    }
}

QMessageBox::Icon iconOf(unsigned flags) {
    switch (flags & 0xF0) {
    case MbIconError: return QMessageBox::Critical;
    case MbIconQuestion: return QMessageBox::Question;
    case MbIconWarning: return QMessageBox::Warning;
    case MbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The style's picture of a message box of the flags' kind; null for none.
QIcon pictureOf(unsigned flags, const QStyle* style) {
    switch (flags & 0xF0) {
    case MbIconError: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case MbIconQuestion: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case MbIconWarning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case MbIconInformation: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return QIcon();
    }
}

// The answer of a box closed by its close box: the one that changes nothing.
int closedAnswer(const QList<Choice>& choices) {
    // A lone OK counts as OK, a list ending in No gives No, and the others give Cancel. So Yes/No
    // answers No, while Yes/No/Cancel answers Cancel.
    return choices.size() == 1 ? IdOk : (choices.back().id == IdNo ? IdNo : IdCancel);
}

// Puts the choices on the box and runs it; the id of the button pressed.
int ask(QMessageBox& box, const QList<Choice>& choices) {
    QMessageBox::StandardButtons buttons;
    for (const auto& c : choices) {
        buttons |= c.button;
    }
    box.setStandardButtons(buttons);
    // The captions need a second pass, because button() finds a button only after
    // setStandardButtons has made it.
    for (const auto& c : choices) {
        box.button(c.button)->setText(QString::fromUtf8(c.caption));
    }
    // For standard buttons exec returns the button's own value, not one of our ids, so it is
    // looked up in the choices.
    int pressed = box.exec();
    for (const auto& c : choices) {
        if (pressed == c.button) {
            return c.id;
        }
    }
    return closedAnswer(choices);
}

} // namespace

int WidgetPrompts::messageBox(const QString& text, const QString& caption, unsigned flags,
                              QWidget* owner) {
    QMessageBox box(ownerOr(owner));
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText); // texts may carry names from outside: never rich text
    box.setText(text);
    box.setIcon(iconOf(flags));
    return ask(box, choicesOf(flags));
}

int WidgetPrompts::listBox(const QString& text, const QStringList& lines, const QString& caption,
                           unsigned flags, QWidget* owner) {
    QDialog box(ownerOr(owner));
    box.setWindowTitle(caption);
    auto* picture = new QLabel(&box);
    const QIcon icon = pictureOf(flags, box.style());
    // Without an icon the label stays empty, and the text keeps its place in the layout.
    if (!icon.isNull()) {
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        picture->setPixmap(icon.pixmap(side, side));
    }
    auto* label = new QLabel(&box);
    label->setTextFormat(Qt::PlainText); // texts may carry names from outside
    label->setWordWrap(true);
    label->setText(text);
    auto* list = new QListWidget(&box); // its items are plain text
    list->setObjectName(QStringLiteral("PromptList"));
    list->setUniformItemSizes(true);
    // The lines are only for reading; the answer comes from the buttons alone.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->addItems(lines);
    list->setMinimumSize(560, 260);
    auto* buttons = new QDialogButtonBox(&box);
    const QList<Choice> choices = choicesOf(flags);
    // Set before the box runs, so closing it without a button leaves this answer in place.
    int answer = closedAnswer(choices);
    for (const Choice& c : choices) {
        // The two kinds of standard button share their values.
        QPushButton* button = buttons->addButton(QDialogButtonBox::StandardButton(int(c.button)));
        button->setText(QString::fromUtf8(c.caption));
        // The box and the answer are captured by reference, which holds because both outlive exec
        // below. The id is copied, since c is gone once its pass of the loop ends.
        QObject::connect(button, &QPushButton::clicked, &box, [&box, &answer, id = c.id] {
            answer = id;
            // Ends exec. Its result is not read, as the answer is already stored.
            box.done(id);
        });
    }
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(label, 1);
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(top);
    // The stretch gives extra height to the list, not to the text or the buttons.
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    box.exec();
    return answer;
}

std::optional<QString> WidgetPrompts::selectFolder(const QString& title, QWidget* owner) {
    QString dir = QFileDialog::getExistingDirectory(ownerOr(owner), title);
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    return dir.left(260);
}

std::optional<QString> WidgetPrompts::openFile(const FileDialogRequest& r, QWidget* owner) {
    // A default name is joined to the folder so that the dialog opens there with the file named:
    // "/tmp" and "a.txt" give "/tmp/a.txt". Without one, the dialog just opens in the folder.
    QString start = r.defaultName.isEmpty() ? r.folder : r.folder + QLatin1Char('/') + r.defaultName;
    QString file = QFileDialog::getOpenFileName(ownerOr(owner), r.title, start, toQtFilter(r.filter));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

QStringList WidgetPrompts::openFiles(const FileDialogRequest& r, QWidget* owner) {
    // Cancelling gives an empty list, so no separate check is needed.
    return QFileDialog::getOpenFileNames(ownerOr(owner), r.title, r.folder, toQtFilter(r.filter));
}

std::optional<QString> WidgetPrompts::saveFile(const FileDialogRequest& r, QWidget* owner) {
    QString start = r.defaultName.isEmpty() ? r.folder : r.folder + QLatin1Char('/') + r.defaultName;
    // By default this dialog itself asks before an existing file is chosen, so a returned path may
    // name a file that exists.
    QString file = QFileDialog::getSaveFileName(ownerOr(owner), r.title, start, toQtFilter(r.filter));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

void installWidgetPrompts() {
    // Widgets can't be created without a QApplication; in a program without one, the service in
    // place stays.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        install(std::make_shared<WidgetPrompts>());
    }
}

} // namespace prompts
