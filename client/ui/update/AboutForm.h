// The about window: the program's version, the state of the stored update description
// (no network access) and, when a newer revision is described, the link that closes the
// window with OK so that the main window runs its install action.
#pragma once

#include <QDialog>

class QLabel;
class QWidget;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* Parent = nullptr);

    QLabel* LabelVersionCaption = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelRevision = nullptr;
    QWidget* PanelError = nullptr;
    QWidget* PanelUpdateInfo = nullptr;
    QWidget* PanelUpdateCheck = nullptr;
    QLabel* LabelUpdateCaption = nullptr;
    QLabel* LabelUpdateName = nullptr;
    QLabel* LabelInstall = nullptr;
    QLabel* LabelUpdateNeed = nullptr;
    QLabel* LabeLinkSite = nullptr;
};
