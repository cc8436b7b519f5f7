#include "platform/qt/WidgetPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace prompts {
namespace {

QWidget* ownerOr(QWidget* owner) {
    if (owner) {
        return owner->window();
    }
    return QApplication::activeWindow();
}

} // namespace

int WidgetPrompts::messageBox(const QString& text, const QString& caption, unsigned flags,
                              QWidget* owner) {
    QMessageBox box(ownerOr(owner));
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText); // texts may carry names from outside: never rich text
    box.setText(text);
    switch (flags & 0xF0) {
    case MbIconError: box.setIcon(QMessageBox::Critical); break;
    case MbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case MbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case MbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Choice { QMessageBox::StandardButton button; int id; const char* caption; };
    QList<Choice> choices;
    switch (flags & 0x0F) {
    case MbOkCancel:
        choices = {{QMessageBox::Ok, IdOk, "OK"}, {QMessageBox::Cancel, IdCancel, "Скасувати"}};
        break;
    case MbYesNoCancel:
        choices = {{QMessageBox::Yes, IdYes, "Так"}, {QMessageBox::No, IdNo, "Ні"},
                   {QMessageBox::Cancel, IdCancel, "Скасувати"}};
        break;
    case MbYesNo:
        choices = {{QMessageBox::Yes, IdYes, "Так"}, {QMessageBox::No, IdNo, "Ні"}};
        break;
    default:
        choices = {{QMessageBox::Ok, IdOk, "OK"}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const auto& c : choices) {
        buttons |= c.button;
    }
    box.setStandardButtons(buttons);
    for (const auto& c : choices) {
        box.button(c.button)->setText(QString::fromUtf8(c.caption));
    }
    int pressed = box.exec();
    for (const auto& c : choices) {
        if (pressed == c.button) {
            return c.id;
        }
    }
    // Closed by its close box: the answer that changes nothing.
    return choices.size() == 1 ? IdOk : (choices.back().id == IdNo ? IdNo : IdCancel);
}

std::optional<QString> WidgetPrompts::selectFolder(const QString& title, QWidget* owner) {
    QString dir = QFileDialog::getExistingDirectory(ownerOr(owner), title);
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    return dir.left(260);
}

std::optional<QString> WidgetPrompts::openFile(const FileDialogRequest& r, QWidget* owner) {
    QString start = r.defaultName.isEmpty() ? r.folder : r.folder + QLatin1Char('/') + r.defaultName;
    QString file = QFileDialog::getOpenFileName(ownerOr(owner), r.title, start, toQtFilter(r.filter));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

QStringList WidgetPrompts::openFiles(const FileDialogRequest& r, QWidget* owner) {
    return QFileDialog::getOpenFileNames(ownerOr(owner), r.title, r.folder, toQtFilter(r.filter));
}

std::optional<QString> WidgetPrompts::saveFile(const FileDialogRequest& r, QWidget* owner) {
    QString start = r.defaultName.isEmpty() ? r.folder : r.folder + QLatin1Char('/') + r.defaultName;
    QString file = QFileDialog::getSaveFileName(ownerOr(owner), r.title, start, toQtFilter(r.filter));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

void installWidgetPrompts() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        install(std::make_shared<WidgetPrompts>());
    }
}

} // namespace prompts
