/*
 * Builds the widgets and actions that the work pages share. A list page first calls
 * NewListActions, then BuildListPage, which places those actions and makes the buttons, then
 * SetOkAction, which needs the OK button to exist. The two bottom buttons hold no logic: a click
 * triggers an action, and the action's changed signal carries its enabled state back to the
 * button. The file chosen last is kept in the page and decides the folder where the next choice
 * starts.
 */
#include "client/ui/main/PageFrames.h"

#include "client/services/core/Factories.h"
#include "client/ui/main/HelpLinks.h"

#include "platform/qt/PlainText.h"
#include "platform/qt/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

QAction* TPageFrame::NewAction(const QString& Text, const char* Name) {
    auto* action = new QAction(Text, this);
    action->setObjectName(QLatin1String(Name));
    return action;
}

QAction* TPageFrame::NewCloseAction() {
    QAction* action = NewAction(QStringLiteral("Скасувати"), "ActionCloseForm");
    // window() is the top-level widget that holds the page, so the page asks that window to close
    // and does not remove itself.
    connect(action, &QAction::triggered, this, [this] {
        if (QWidget* top = window()) {
            top->close(); // the main window goes back to its start page
        }
    });
    return action;
}

void TPageFrame::NewListActions(const QString& FileAddText) {
    ActionSave = NewAction(QStringLiteral("Завершити"), "ActionSave");
    ActionFileAdd = NewAction(FileAddText, "ActionFileAdd");
    ActionFileDel = NewAction(QStringLiteral("Видалити файл"), "ActionFileDel");
    ActionCloseForm = NewCloseAction();
    ActionFileDel->setEnabled(false);
}

QWidget* TPageFrame::NewPageHeader(const QString& Title, const QString& Caption, QLabel** CaptionLabel) {
    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    auto* title = plaintext::label(Title, header);
    QFont bold = title->font();
    bold.setBold(true);
    // The title is two points larger than the label's own font: a 9 point font gives an 11 point
    // title.
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    headerLayout->addWidget(title);
    QLabel* caption = plaintext::label(Caption, header);
    headerLayout->addWidget(caption);
    if (CaptionLabel) {
        *CaptionLabel = caption;
    }
    return header;
}

// Reads the text of ActionCloseForm, so NewListActions must have run before.
QLabel* TPageFrame::BuildListPage(const QString& Title, const QString& Caption, HelpTopics Help,
                                  const std::function<QList<QWidget*>()>& Extras) {
    QLabel* caption = nullptr;
    QWidget* header = NewPageHeader(Title, Caption, &caption);

    ToolBar = new QToolBar(this);
    ToolBar->addAction(ActionFileAdd);
    ToolBar->addAction(ActionFileDel);

    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(2);
    ListView->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Стан")});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->header()->resizeSection(0, 400);
    ListView->header()->resizeSection(1, 200);

    auto* help = new QPushButton(QStringLiteral("?"), this);
    help->setObjectName(QStringLiteral("ButtonHelp"));
    help->setToolTip(QStringLiteral("Допомога"));
    help->setFixedWidth(32);
    // The rows are counted at the click, so the topic follows the list as it is then. Help is
    // captured by value because the parameter is gone by that time.
    connect(help, &QPushButton::clicked, this,
            [this, Help] { ShowHelp(ListView->topLevelItemCount() == 0 ? Help.Empty : Help.Listed, this); });
    // Extras runs before the OK and Cancel buttons exist, so it must not touch them. Making its
    // widgets here also puts them ahead of those buttons in the tab order.
    const QList<QWidget*> extras = Extras();
    ButtonOK = new QPushButton(this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    // The action is looked up at the click, so this one connection serves whatever SetOkAction
    // sets later.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        if (FOkAction && FOkAction->isEnabled()) {
            FOkAction->trigger();
        }
    });
    ButtonCancel = new QPushButton(ActionCloseForm->text(), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, ActionCloseForm, &QAction::trigger);
    // The changed signal covers each property of the action, but just the enabled state is copied;
    // Cancel keeps the text it got above.
    connect(ActionCloseForm, &QAction::changed, this,
            [this] { ButtonCancel->setEnabled(ActionCloseForm->isEnabled()); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(help);
    for (QWidget* extra : extras) {
        bottom->addWidget(extra);
    }
    bottom->addStretch();
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(ToolBar);
    layout->addWidget(ListView, 1);
    layout->addLayout(bottom);
    return caption;
}

// Action must not be null. The button is set at once as well as in the handler, because the signal
// tells only of later changes.
void TPageFrame::SetOkAction(QAction* Action) {
    // The null slot drops the handlers that this page has on the old action's changed signal.
    // Without it, setting the same action again would add one more handler each time.
    if (FOkAction) {
        disconnect(FOkAction, &QAction::changed, this, nullptr);
    }
    FOkAction = Action;
    ButtonOK->setText(Action->text());
    ButtonOK->setEnabled(Action->isEnabled());
    connect(Action, &QAction::changed, this, [this, Action] {
        if (FOkAction == Action) {
            ButtonOK->setText(Action->text());
            ButtonOK->setEnabled(Action->isEnabled());
        }
    });
}

// For a remembered file /a/b.xml this gives /a, without the file name.
QString TPageFrame::LastFolder() const {
    return FLastChosenFile.isEmpty()
               ? GetConfiguration()->ReadSetting(QStringLiteral("reports_catalog"))
               : QFileInfo(FLastChosenFile).absolutePath();
}

QStringList TPageFrame::ChooseFiles(const QString& Title, const QString& Filter) {
    prompts::FileDialogRequest request;
    request.title = Title;
    request.folder = LastFolder();
    request.filter = Filter;
    const QStringList files = prompts::service().openFiles(request, this);
    // An empty choice leaves the remembered file, and so the starting folder, as it was.
    if (!files.isEmpty()) {
        FLastChosenFile = files.first();
    }
    return files;
}

// Only file URLs have a local path; a dropped web link is passed over.
QStringList TPageFrame::DroppedFiles(const QDropEvent* Event) {
    QStringList paths;
    for (const QUrl& url : Event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

// Clicks and key presses are delivered here too, so a handler can run in the middle of the pass.
// The caller must have blocked its page first.
void TPageFrame::Pump() {
    QApplication::processEvents();
}
