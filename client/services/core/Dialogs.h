// Message boxes and the folder picker. Every box carries the product title "Тарнея" (or the
// given caption) and is owned by the given window, else the application's main window.
// They go through the prompt service, so tests answer them from a script. None raises.
#pragma once

#include <QString>

class QWidget;

extern const QString kProductTitle; // "Тарнея"

void ShowInfo(const QString& Text, QWidget* Owner = nullptr);
void ShowError(const QString& Text, QWidget* Owner = nullptr);
void ShowWarning(const QString& Text, QWidget* Owner = nullptr);
// 6 Yes, 7 No.
int AskYesNo(const QString& Text, QWidget* Owner, const QString& Caption);
// 6 Yes, 7 No, 2 Cancel.
int AskYesNoCancel(const QString& Text, QWidget* Owner, const QString& Caption);
// The folder picker; on OK Path takes the chosen folder (at most 260 characters).
bool SelectFolder(QString& Path, const QString& Title, QWidget* Owner = nullptr);
