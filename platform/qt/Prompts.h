// Every question the program puts to its user (message boxes, file and folder pickers)
// goes through one service. The program installs the widget implementation; tests install a
// scripted answerer; without either, questions go to standard error with a safe answer.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace prompts {

// Message-box flags, in the values of the classic message-box call.
enum : unsigned {
    MbOk = 0x00,
    MbOkCancel = 0x01,
    MbYesNoCancel = 0x03,
    MbYesNo = 0x04,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
};
// Answers.
enum : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

struct FileDialogRequest {
    QString title;
    QString folder;      // where the dialog opens
    QString filter;      // "Text (*.sqlite)|*.sqlite|All|*" form
    QString defaultName; // preset file name
};

class PromptService {
public:
    virtual ~PromptService() = default;
    // Shows a message box; returns the button pressed (IdOk, IdCancel, IdYes, IdNo).
    virtual int messageBox(const QString& text, const QString& caption, unsigned flags,
                           QWidget* owner) = 0;
    // A message box over a list of any length: Text above, every line of Lines in a
    // scrolling list below it, none left out. Returns as messageBox. A service without such
    // a list asks messageBox with the lines after the text.
    virtual int listBox(const QString& text, const QStringList& lines, const QString& caption,
                        unsigned flags, QWidget* owner);
    // The folder picker; nullopt on cancel.
    virtual std::optional<QString> selectFolder(const QString& title, QWidget* owner) = 0;
    // File pickers; nullopt (or an empty list) on cancel.
    virtual std::optional<QString> openFile(const FileDialogRequest& request, QWidget* owner) = 0;
    virtual QStringList openFiles(const FileDialogRequest& request, QWidget* owner) = 0;
    virtual std::optional<QString> saveFile(const FileDialogRequest& request, QWidget* owner) = 0;
};

// The service in force. Never null.
PromptService& service();
// Installs a service (nullptr puts back the default). Returns the previous one.
std::shared_ptr<PromptService> install(std::shared_ptr<PromptService> service);

// Used when nothing is installed: writes each question to standard error and answers
// OK, No or Cancel (the answer that changes nothing); pickers are cancelled.
class StderrPrompts : public PromptService {
public:
    int messageBox(const QString& text, const QString& caption, unsigned flags,
                   QWidget* owner) override;
    std::optional<QString> selectFolder(const QString& title, QWidget* owner) override;
    std::optional<QString> openFile(const FileDialogRequest& request, QWidget* owner) override;
    QStringList openFiles(const FileDialogRequest& request, QWidget* owner) override;
    std::optional<QString> saveFile(const FileDialogRequest& request, QWidget* owner) override;
};

// Splits a "Name|mask;mask|Name|mask" filter into Qt's "Name (mask mask);;..." form.
QString toQtFilter(const QString& filter);

} // namespace prompts
