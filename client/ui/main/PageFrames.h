// The three work pages of the main window. Each page is a frame created anew each time it
// is opened; it receives the current profile through ProfileId and is asked whether it may
// close when the window wants to close.
#pragma once

#include <QFrame>

#include <functional>

class QAction;
class QDropEvent;
class QLabel;
class QPushButton;
class QToolBar;
class QTreeWidget;

class TPageFrame : public QFrame {
    Q_OBJECT
public:
    explicit TPageFrame(QWidget* Parent) : QFrame(Parent) {}

    int32_t ProfileId() const { return FProfileId; }
    virtual void SetProfileId(int32_t Value) { FProfileId = Value; }
    // Asked when the main window is to close while this page is open.
    virtual bool CanClose() { return true; }

    // The parts of a list page (NewListActions, BuildListPage); null on a page without them.
    QTreeWidget* ListView = nullptr;
    QToolBar* ToolBar = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionFileAdd = nullptr;
    QAction* ActionFileDel = nullptr;
    QAction* ActionCloseForm = nullptr;

protected:
    // An action of the page named for the tests and the main window's buttons.
    QAction* NewAction(const QString& Text, const char* Name);
    // "Скасувати": closing the window takes the main window back to its start page.
    QAction* NewCloseAction();

    // A page's header: the title in bold over the caption (both plain text). The caption
    // goes into *CaptionLabel when asked for.
    QWidget* NewPageHeader(const QString& Title, const QString& Caption, QLabel** CaptionLabel = nullptr);
    // The actions every list page has: "Завершити", adding files (FileAddText), removing
    // the chosen ones (off until a row is chosen) and closing.
    void NewListActions(const QString& FileAddText);
    // The frame of a page that lists files: a header (NewPageHeader),
    // a tool bar with the add and remove actions, the list (file, state; several rows may
    // be chosen, its context menu is the actions put on it) and a bottom row of help, the
    // page's own widgets (made by Extras at that point, in that order), the OK button
    // (SetOkAction) and Cancel, which runs the close action and is enabled with it.
    // The help button opens Help.Empty while the list is empty, else Help.Listed.
    // Returns the caption.
    struct HelpTopics {
        int Empty;
        int Listed;
    };
    QLabel* BuildListPage(const QString& Title, const QString& Caption, HelpTopics Help,
                          const std::function<QList<QWidget*>()>& Extras);
    // Points the OK button at an action: it shows the action's text, is enabled with it
    // and runs it.
    void SetOkAction(QAction* Action);
    // The files the user chooses to add, starting in LastFolder(); the first is remembered.
    QStringList ChooseFiles(const QString& Title, const QString& Filter);
    // The folder of the file chosen last, else the setting "reports_catalog".
    QString LastFolder() const;
    // The local files dropped on the page.
    static QStringList DroppedFiles(const QDropEvent* Event);
    // Lets the window process its events between documents of a long pass.
    static void Pump();

    int32_t FProfileId = -1;
    QString FLastChosenFile;

private:
    QAction* FOkAction = nullptr;
};
