/*
 * Runs the list page for signing and sending reports, handing file work to a workspace and signing
 * to a protection object built on it. Setting a profile replaces both, imports files and then
 * reloads; adding files ends in the same reload, while removal edits the document list in place.
 * The document list is the shared state: each row stores an index into it, so the rows are rebuilt
 * after the list changes. Long steps run between a counted block and unblock, which switch the
 * main actions off and on again.
 */
#include "client/ui/reports/FrameReports.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/Prompts.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolBar>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString kCategory = QStringLiteral("send_reports");

} // namespace

// The order matters: the actions must exist before the page is built, because the extra widgets
// take their text from them, and the list must exist before SetEditToolsVisible and
// SelectionChanged touch it. BuildListPage has to call the lambda before it returns, as the label
// and button it creates are used right after.
TFrameReports::TFrameReports(QWidget* Parent) : TPageFrame(Parent) {
    setObjectName(QStringLiteral("FrameReports"));
    setAcceptDrops(true);
    CreateActions();

    const auto extras = [this]() -> QList<QWidget*> {
        LabelConfigMailAccount = new QLabel(QStringLiteral("<a href=\"#\">Налаштувати поштовий акаунт</a>"), this);
        ButtonSaveAll = new QPushButton(ActionSaveAllReports->text(), this);
        return {LabelConfigMailAccount, ButtonSaveAll};
    };
    LabelCaption = BuildListPage(QStringLiteral("Підписання та відправка звітів"),
                                 QStringLiteral("Вкажіть файли зі звітами, які необхідно підписати"), {2010, 2020},
                                 extras);
    LabelCaption->parentWidget()->setObjectName(QStringLiteral("PanelHeader"));
    LabelCaption->setObjectName(QStringLiteral("LabelCaption"));
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TFrameReports::SelectionChanged);
    LabelConfigMailAccount->setObjectName(QStringLiteral("LabelConfigMailAccount"));
    LabelConfigMailAccount->hide();
    connect(LabelConfigMailAccount, &QLabel::linkActivated, ActionConfigMailAccount, &QAction::trigger);
    ButtonSaveAll->setObjectName(QStringLiteral("ButtonSaveAll"));
    connect(ButtonSaveAll, &QPushButton::clicked, ActionSaveAllReports, &QAction::trigger);

    CompletionTimer = new QTimer(this);
    // The timer is only prepared here. Each start leads to one question 100 ms later, never to a
    // repeating one.
    CompletionTimer->setSingleShot(true);
    CompletionTimer->setInterval(100);
    connect(CompletionTimer, &QTimer::timeout, this, &TFrameReports::CompletionQuestion);

    SetOkAction(ActionProtect);
    SetEditToolsVisible(true);
    SelectionChanged();
}

// The folder of the last chosen file is stored only when a workspace exists, so closing a page
// without a profile leaves the setting as it was. For a last file /data/in/a.xml the value written
// is /data/in; with no file chosen it is an empty string.
TFrameReports::~TFrameReports() {
    try {
        if (FWorkspace) {
            GetConfiguration()->WriteSetting(QStringLiteral("reports_catalog"),
                                             FLastChosenFile.isEmpty() ? QString()
                                                                       : QFileInfo(FLastChosenFile).absolutePath());
        }
    } catch (...) {
        // a setting that cannot be written is no reason to fail closing the page
    }
    FDocuments.clear();
    if (FSplash) {
        FSplash->Hide();
    }
}

void TFrameReports::CreateActions() {
    NewListActions(QStringLiteral("Додати файли..."));
    ActionProtect = NewAction(QStringLiteral("Підписати..."), "ActionProtect");
    ActionSend = NewAction(QStringLiteral("Відправити"), "ActionSend");
    ActionSaveReport = NewAction(QStringLiteral("Зберегти файл..."), "ActionSaveReport");
    ActionSaveAllReports = NewAction(QStringLiteral("Зберегти всі звіти до..."), "ActionSaveAllReports");
    ActionConfigMailAccount = NewAction(QStringLiteral("Налаштувати поштовий акаунт"), "ActionConfigMailAccount");
    // Nothing is loaded yet, so these two start disabled; loading documents is what turns them on.
    ActionProtect->setEnabled(false);
    ActionSaveAllReports->setEnabled(false);

    // ProtectExecute and SendExecute are virtual, and a connection through a member pointer still
    // dispatches virtually, so a derived page's override is what runs.
    connect(ActionProtect, &QAction::triggered, this, &TFrameReports::ProtectExecute);
    connect(ActionSend, &QAction::triggered, this, &TFrameReports::SendExecute);
    connect(ActionSave, &QAction::triggered, this, &TFrameReports::SaveExecute);
    connect(ActionConfigMailAccount, &QAction::triggered, this, &TFrameReports::ConfigMailAccountExecute);
    connect(ActionFileAdd, &QAction::triggered, this, &TFrameReports::FileAddExecute);
    connect(ActionFileDel, &QAction::triggered, this, &TFrameReports::RemoveSelected);
    connect(ActionSaveReport, &QAction::triggered, this, &TFrameReports::SaveReportExecute);
    connect(ActionSaveAllReports, &QAction::triggered, this, &TFrameReports::SaveAllReportsExecute);
}

ISplashPtr TFrameReports::Splash() {
    if (!FSplash) {
        FSplash = CreateSplash(nullptr);
        FSplash->SetCancelVisible(false);
    }
    return FSplash;
}

// Blocks nest, and only the first one disables the actions. The message is shown before the
// counter goes up, so if showing it throws, the count is unchanged and no unblock is owed. An
// empty text blocks without a splash.
void TFrameReports::BlockGUI(const QString& Text) {
    if (!Text.isEmpty()) {
        Splash()->ShowMessage(Text);
    }
    if (++FBlockCount == 1) {
        for (QAction* a : {ActionProtect, ActionSave, ActionSend, ActionFileAdd, ActionFileDel, ActionCloseForm}) {
            a->setEnabled(false);
        }
    }
}

// Only the call that brings the counter back to zero restores the page: after two blocks the first
// call goes from 2 to 1 and leaves all as it is, the second goes from 1 to 0 and enables the
// actions. A surplus call does nothing. The states are worked out from the current documents,
// workspace and selection, not remembered from before the block.
void TFrameReports::UnblockGUI() {
    if (FBlockCount > 0 && --FBlockCount == 0) {
        if (FSplash && FSplash->GetVisible()) {
            FSplash->Hide();
        }
        ActionProtect->setEnabled(!FDocuments.isEmpty() && FWorkspace);
        for (QAction* a : {ActionSave, ActionSend, ActionFileAdd, ActionCloseForm}) {
            a->setEnabled(true);
        }
        // Overrides the loop above, since files can be added only when there is a workspace.
        ActionFileAdd->setEnabled(FWorkspace != nullptr);
        ActionFileDel->setEnabled(!ListView->selectedItems().isEmpty());
    }
}

// Takes ownership of the workspace; null leaves the page with neither workspace nor protection.
// Each workspace gets a new protection object, so a crypto manager set earlier has to be handed
// over again here.
void TFrameReports::SetWorkspace(std::unique_ptr<TReportsWorkspace> Workspace) {
    FProtection.reset(); // it works on the workspace
    FWorkspace = std::move(Workspace);
    if (FWorkspace) {
        FProtection = std::make_unique<TReportProtection>(*FWorkspace, this);
        if (FCrypto) {
            FProtection->SetCryptoManager(FCrypto);
        }
    }
}

// The manager is kept in the page as well, so it may be set before any workspace exists and
// outlives a change of profile.
void TFrameReports::SetCryptoManager(const ICryptoManagerPtr& Crypto) {
    FCrypto = Crypto;
    if (FProtection) {
        FProtection->SetCryptoManager(Crypto);
    }
}

// A negative id empties the page, and an unknown one throws. Otherwise the old documents are
// dropped first, then the workspace is made, the import runs and the list is read. If the
// workspace cannot be made, the user sees the error and the page stays empty.
void TFrameReports::SetProfileId(int32_t Value) {
    TPageFrame::SetProfileId(Value);
    if (Value < 0) {
        // No profile any more (the last one was deleted): the page holds nothing.
        SetWorkspace(nullptr);
        FDocuments.clear();
        RefreshList();
        ActionFileAdd->setEnabled(false);
        ActionProtect->setEnabled(false);
        return;
    }
    TProfile profile;
    if (!LoadProfile(Value, profile)) {
        throw EClientError(QStringLiteral("Профіль з id \"%1\" не знайдено.").arg(Value));
    }
    WriteLog(QStringLiteral("----захист звітів. профіль: ") + ProfileToString(profile), kCategory);
    FDocuments.clear();
    RefreshList();
    try {
        SetWorkspace(std::make_unique<TReportsWorkspace>(profile, this));
    } catch (const EClientError& Error) {
        // The constructor threw before SetWorkspace was entered, so the previous profile's
        // workspace is still held and must be dropped here.
        SetWorkspace(nullptr);
        ActionFileAdd->setEnabled(false);
        ShowError(Error.message(), this);
        return;
    }
    ActionFileAdd->setEnabled(true);
    ButtonSaveAll->setVisible(profile.SignSeparate);
    ActionSaveReport->setVisible(profile.SignSeparate);

    struct Section {
        TFrameReports* page;
        ~Section() { page->UnblockGUI(); }
    };
    {
        BlockGUI(QStringLiteral("Зчитування звітів з вхідного каталогу..."));
        // Declared after BlockGUI so that it undoes only a block that was really taken. It
        // releases on every way out of the scope, exceptions included, and before ReloadReports
        // takes a block of its own.
        Section section{this};
        const TImportResult imported = FWorkspace->Import(Pump);
        if (!imported.Refused.isEmpty()) {
            ShowWarning(QStringLiteral("Ці файли з каталогу програми \"Мелтіра\" не додано:\r\n\r\n%1")
                            .arg(imported.Refused.join(QStringLiteral("\r\n"))),
                        this);
        }
    }
    ReloadReports();
}

void TFrameReports::ReloadReports() {
    SetEditToolsVisible(true);
    FDocuments.clear();
    if (!FWorkspace) {
        RefreshList();
        return;
    }
    try {
        BlockGUI(QStringLiteral("Зчитування звітів. Зачекайте..."));
        struct Section {
            TFrameReports* page;
            ~Section() { page->UnblockGUI(); }
        } section{this};
        FDocuments = FWorkspace->Reload(Pump);
    } catch (...) {
        // the page keeps what it has
    }
    if (FProtection) {
        FProtection->ClearSignatures();
    }
    RefreshList();
    // A reload can run inside a caller's block. With the counter still at 1 protecting stays
    // disabled, and the outermost UnblockGUI enables it later.
    ActionProtect->setEnabled(!FDocuments.isEmpty() && FBlockCount == 0);
    ActionSaveAllReports->setEnabled(!FDocuments.isEmpty());
}

QString TFrameReports::RowText(const IDocumentPtr& Document) const {
    const TSignType signType = FWorkspace ? FWorkspace->Profile().SignType : stSignOne;
    return TReportsWorkspace::StatusText(Document, signType);
}

void TFrameReports::RefreshList() {
    ListView->clear();
    for (int i = 0; i < FDocuments.size(); ++i) {
        const IDocumentPtr& document = FDocuments[i];
        auto* item = new QTreeWidgetItem(ListView, {QFileInfo(document->GetName()->GetOriginalFileName()).fileName(),
                                                    RowText(document)});
        // This index is how the other methods get from a row to its document, so a change to
        // FDocuments makes the stored numbers stale until the next RefreshList.
        item->setData(0, Qt::UserRole, i);
    }
    SelectionChanged();
}

// A document that is not listed gives index -1, which no row carries, so nothing is changed.
void TFrameReports::UpdateItem(const IDocumentPtr& Document) {
    const int index = int(FDocuments.indexOf(Document));
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == index) {
            item->setText(0, QFileInfo(Document->GetName()->GetOriginalFileName()).fileName());
            item->setText(1, RowText(Document));
        }
    }
}

// Hiding the toolbar alone would leave the commands on the list widget, so they are removed there
// too. Hidden tools also make dragEnterEvent refuse files.
void TFrameReports::SetEditToolsVisible(bool Visible) {
    ToolBar->setVisible(Visible);
    ListView->removeAction(ActionFileAdd);
    ListView->removeAction(ActionSaveReport);
    ListView->removeAction(ActionFileDel);
    if (Visible) {
        ListView->addActions({ActionFileAdd, ActionSaveReport, ActionFileDel});
        SelectionChanged();
    }
}

// Removal also waits for the page to be unblocked, while saving a copy depends on the selection
// alone.
void TFrameReports::SelectionChanged() {
    const bool selected = !ListView->selectedItems().isEmpty();
    ActionFileDel->setEnabled(selected && FBlockCount == 0);
    ActionSaveReport->setEnabled(selected);
}

void TFrameReports::AddReportFiles(const QStringList& Paths) {
    if (!FWorkspace || Paths.isEmpty()) {
        return;
    }
    {
        BlockGUI(QStringLiteral("Додавання файлів. Зачекайте..."));
        struct Section {
            TFrameReports* page;
            ~Section() { page->UnblockGUI(); }
        } section{this};
        FWorkspace->AddFiles(Paths, Pump);
    }
    // The folder is read again as a whole, so the new files come in through the same path as the
    // old ones. If AddFiles throws, the guard still unblocks and this reload is skipped.
    ReloadReports();
}

void TFrameReports::FileAddExecute() {
    AddReportFiles(ChooseFiles(ActionFileAdd->text(), QStringLiteral("Файли звітів (*.xml)|*.xml|Всі файли|*")));
}

void TFrameReports::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->mimeData()->hasUrls() && FBlockCount == 0 && FWorkspace && ToolBar->isVisible()) {
        Event->acceptProposedAction();
    }
}

void TFrameReports::dropEvent(QDropEvent* Event) {
    const QStringList paths = DroppedFiles(Event);
    Event->acceptProposedAction();
    AddReportFiles(paths);
}

void TFrameReports::RemoveSelected() {
    if (!FWorkspace) {
        return;
    }
    // The documents are collected before the first removal because the row numbers refer to the
    // unchanged list. With A, B, C and rows 0 and 2 chosen, removing A moves C to index 1, and
    // looking up 2 would then find nothing.
    QList<IDocumentPtr> chosen;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView->topLevelItem(i);
        if (item->isSelected()) {
            chosen << FDocuments.value(item->data(0, Qt::UserRole).toInt());
        }
    }
    BlockGUI();
    struct Section {
        TFrameReports* page;
        ~Section() { page->UnblockGUI(); }
    } section{this};
    for (const IDocumentPtr& document : chosen) {
        // A document leaves the list only when the workspace reports it removed; otherwise its row
        // stays.
        if (document && FWorkspace->Remove(document)) {
            FDocuments.removeOne(document);
        }
    }
    RefreshList();
    ActionProtect->setEnabled(!FDocuments.isEmpty());
}

void TFrameReports::SaveReportExecute() {
    QList<QTreeWidgetItem*> selected = ListView->selectedItems();
    if (selected.isEmpty() || !FWorkspace) {
        return;
    }
    // Only the first selected row is saved, even when several are selected. An index out of range
    // yields null and ends the method.
    const IDocumentPtr document = FDocuments.value(selected.first()->data(0, Qt::UserRole).toInt());
    if (!document) {
        return;
    }
    prompts::FileDialogRequest request;
    request.title = ActionSaveReport->text();
    request.defaultName = QFileInfo(document->GetName()->GetOriginalFileName()).fileName();
    if (const auto path = prompts::service().saveFile(request, this)) {
        FWorkspace->SaveDocumentTo(document, *path);
    }
}

// Needs a workspace as soon as there are documents. The separator is added only when missing, so
// both /out and /out/ give /out/a.xml for a report named a.xml.
void TFrameReports::SaveAllReportsTo(const QString& Folder) {
    QDir().mkpath(Folder);
    const QString folder = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    for (const IDocumentPtr& document : FDocuments) {
        FWorkspace->SaveDocumentTo(document, folder + QFileInfo(document->GetName()->GetOriginalFileName()).fileName());
    }
}

void TFrameReports::SaveAllReportsExecute() {
    if (!FWorkspace || FDocuments.isEmpty()) {
        return;
    }
    QString folder;
    if (SelectFolder(folder, QStringLiteral("Оберіть директорію"), this)) {
        SaveAllReportsTo(folder);
    }
}

void TFrameReports::SaveExecute() {
    if (FDocuments.isEmpty() || !FWorkspace) {
        return;
    }
    const QStringList catalogs = FWorkspace->Finish(FDocuments);
    // The question comes up only for profiles that save to files, because the first test fails for
    // the others and AskYesNo is not called.
    if (FWorkspace->Profile().SignAfterAction == asSaveToFile &&
        AskYesNo(QStringLiteral("Відкрити каталоги з підписаними звітами?"), this, kProductTitle) == prompts::IdYes) {
        for (const QString& catalog : catalogs) {
            ShellOpen(catalog);
        }
    }
    // BlockGUI disables this action and a disabled QAction ignores trigger(), so the page closes
    // from here only while no block is held.
    ActionCloseForm->trigger();
}
