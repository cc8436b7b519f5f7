// The real prompts: message boxes and file and folder pickers as Qt widgets.
#pragma once

#include "platform/qt/Prompts.h"

namespace prompts {

class WidgetPrompts : public PromptService {
public:
    int messageBox(const QString& text, const QString& caption, unsigned flags,
                   QWidget* owner) override;
    // A message box with the list in a scrolling view between its text and its buttons.
    int listBox(const QString& text, const QStringList& lines, const QString& caption,
                unsigned flags, QWidget* owner) override;
    std::optional<QString> selectFolder(const QString& title, QWidget* owner) override;
    std::optional<QString> openFile(const FileDialogRequest& request, QWidget* owner) override;
    QStringList openFiles(const FileDialogRequest& request, QWidget* owner) override;
    std::optional<QString> saveFile(const FileDialogRequest& request, QWidget* owner) override;
};

// Installs WidgetPrompts when a QApplication exists (the program calls this at start).
void installWidgetPrompts();

} // namespace prompts
