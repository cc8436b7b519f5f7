/*
 * Lists the stored receipts of one profile, filtered by a period and sorted by a clicked column,
 * and opens or deletes them. SetProfileId passes the profile to FTickets, and FillSavedTickets
 * copies the filtered rows into FRows, which the table model reads by reference. For that reason
 * FRows is changed only through ShowRows, inside a model reset. While a deletion runs,
 * FInterfaceBlocked refuses opening, a second deletion and closing the page.
 */
#include "client/ui/receipts/FrameSavedTickets.h"

#include "client/services/core/Dialogs.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/PlainText.h"
#include "platform/qt/Prompts.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

// The page's rows as the list's three columns: name, type, date.
class TSavedTicketsModel final : public QAbstractTableModel {
public:
    // Holds a reference to the page's rows, not a copy, so a change made outside Reset would leave
    // the view with a wrong row count.
    TSavedTicketsModel(const QList<TSavedTicketRow>& Rows, QObject* Parent) : QAbstractTableModel(Parent), FRows(Rows) {}

    // Change runs between the two reset calls, so the view drops its indexes and selection first
    // and then reads the new rows.
    template <typename TChange> void Reset(TChange&& Change) {
        beginResetModel();
        Change();
        endResetModel();
    }

    // The table is flat: a valid parent is itself a row and has no children. Returning the full
    // count there would make the tree view find rows under each row.
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override {
        return Parent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override { return Parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& Index, int Role) const override {
        // Roles other than the text get an empty value, which leaves font, colour and alignment to
        // the view.
        if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= FRows.size()) {
            return QVariant();
        }
        const TSavedTicketRow& row = FRows[Index.row()];
        switch (Index.column()) {
        case 0:
            return row.Caption;
        case 1:
            return row.Type;
        // This is column 2, the last one that columnCount() allows.
        default:
            return TSavedTickets::DateText(row.Received);
        }
    }

    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) {
            return QVariant();
        }
        static const QString captions[] = {QStringLiteral("Звіт"), QStringLiteral("Тип"), QStringLiteral("Дата")};
        return Section >= 0 && Section < 3 ? captions[Section] : QString();
    }

private:
    const QList<TSavedTicketRow>& FRows;
};

TFrameSavedTickets::TFrameSavedTickets(QWidget* Parent, TClock Clock)
    : TPageFrame(Parent), FTickets(std::move(Clock)) {
    setObjectName(QStringLiteral("FrameSavedTickets"));
    setMinimumSize(320, 240);

    QWidget* header = NewPageHeader(QStringLiteral("Відкриття збережених квитанцій"),
                                    QStringLiteral("Оберіть квитанцію для перегляду"));

    // FRows is still empty here; SetProfileId brings the first rows.
    FModel = new TSavedTicketsModel(FRows, this);
    ListView = new QTreeView(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setModel(FModel);
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    // The view may take the height of one row for all of them and need not measure each, which
    // matters for a long list.
    ListView->setUniformRowHeights(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->header()->setMinimumSectionSize(120);
    ListView->header()->resizeSection(0, 350);
    ListView->header()->resizeSection(1, 120);
    ListView->header()->setStretchLastSection(true);
    // The header reports clicks only when it is clickable. The view's own sorting stays off,
    // because it would call the model's sort(), which this model does not implement.
    ListView->header()->setSectionsClickable(true);
    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TFrameSavedTickets::SortByColumn);
    connect(ListView, &QTreeView::doubleClicked, this, &TFrameSavedTickets::OpenItem);

    ActionSelectAll = new QAction(QStringLiteral("Виділити всі"), this);
    ActionSelectAll->setObjectName(QStringLiteral("ActionSelectAll"));
    connect(ActionSelectAll, &QAction::triggered, ListView, &QTreeView::selectAll);
    ActionDelete = new QAction(QStringLiteral("Видалити"), this);
    ActionDelete->setObjectName(QStringLiteral("ActionDelete"));
    ActionDelete->setEnabled(false);
    connect(ActionDelete, &QAction::triggered, this, &TFrameSavedTickets::DeleteSelected);
    ListView->addActions({ActionSelectAll, ActionDelete});
    // The selection model is made by setModel() above, so this connection has to come after it.
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFrameSavedTickets::SelectionChanged);

    auto* empty = plaintext::label(QStringLiteral("Немає збережених квитанцій для даного фільтру"), this);
    empty->setObjectName(QStringLiteral("PanelEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    ListStack = new QStackedWidget(this);
    // The order matters: the list is page 0 and the empty panel page 1, the index that
    // ShowTicketsCount uses.
    ListStack->addWidget(ListView);
    ListStack->addWidget(empty);

    PeriodMenu = new QMenu(this);
    // The period's value is also the index into ActionPeriod, which has four places, so the values
    // must stay within 0 to 3.
    for (int i = fpAll; i <= fpLastMonth; ++i) {
        const auto period = TFilterPeriod(i);
        ActionPeriod[i] = PeriodMenu->addAction(TSavedTickets::PeriodText(period));
        connect(ActionPeriod[i], &QAction::triggered, this, [this, period] { SetPeriod(period); });
    }

    LabelCount = plaintext::label(QString(), this);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    LabelPeriod = new QLabel(this);
    LabelPeriod->setObjectName(QStringLiteral("LabelPeriod"));
    // Rich text turns the period into a link, and activating the link opens the menu just below
    // the label.
    LabelPeriod->setTextFormat(Qt::RichText);
    LabelPeriod->setCursor(Qt::PointingHandCursor);
    connect(LabelPeriod, &QLabel::linkActivated, this,
            [this] { PeriodMenu->popup(LabelPeriod->mapToGlobal(LabelPeriod->rect().bottomLeft())); });
    ButtonBack = new QPushButton(QStringLiteral("Назад"), this);
    ButtonBack->setObjectName(QStringLiteral("ButtonBack"));
    connect(ButtonBack, &QPushButton::clicked, this, [this] {
        if (QWidget* top = window()) {
            top->close(); // the main window goes back to its start page
        }
    });

    auto* footer = new QHBoxLayout;
    footer->addWidget(LabelCount);
    footer->addWidget(plaintext::label(QStringLiteral("за"), this));
    footer->addWidget(LabelPeriod);
    footer->addStretch();
    footer->addWidget(ButtonBack);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(ListStack, 1);
    layout->addLayout(footer);
    ShowTicketsCount(0);
}

// A model reset clears the selection without a selectionChanged signal, so the delete action is
// switched off by hand.
template <typename TChange> void TFrameSavedTickets::ShowRows(TChange&& Change) {
    FModel->Reset(std::forward<TChange>(Change));
    ActionDelete->setEnabled(false);
}

// OpenItem calls this with the same id when the list has to be read again.
void TFrameSavedTickets::SetProfileId(int32_t Value) {
    TPageFrame::SetProfileId(Value);
    FTickets.SetProfileId(Value);
    FillSavedTickets();
}

void TFrameSavedTickets::SetPeriod(TFilterPeriod Period) {
    FTickets.SetPeriod(Period);
    FillSavedTickets(); // from memory: the database is not read again
}

void TFrameSavedTickets::FillSavedTickets() {
    ShowRows([this] {
        FRows = FTickets.Rows();
        TSavedTickets::SortRows(FRows, 0); // the newest on top
    });
    ShowTicketsCount(int(FRows.size()));
}

void TFrameSavedTickets::ShowTicketsCount(int Count) {
    if (Count > 0) {
        ListStack->setCurrentWidget(ListView);
        FSortState = -1; // the rows came sorted by date, the newest first
    } else {
        ListStack->setCurrentIndex(1);
    }
    LabelCount->setText(TSavedTickets::CountText(Count));
    // The link is set for an empty list too, so the user can leave a filter that matches nothing.
    LabelPeriod->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(TSavedTickets::PeriodText(FTickets.Period())));
}

void TFrameSavedTickets::SelectionChanged() {
    ActionDelete->setEnabled(ListView->selectionModel()->hasSelection() && !FInterfaceBlocked);
}

// The next state comes from the present one and the clicked column. A positive state shows the
// ascending arrow, any other the descending one.
void TFrameSavedTickets::SortByColumn(int Column) {
    FSortState = TSavedTickets::NextSortState(FSortState, Column);
    ShowRows([this] { TSavedTickets::SortRows(FRows, FSortState); });
    // The view does not sort by itself, so the arrow is placed by hand. Moving it sends no
    // sectionClicked, so this method is not called again.
    ListView->header()->setSortIndicatorShown(true);
    ListView->header()->setSortIndicator(Column, FSortState > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFrameSavedTickets::OpenItem(const QModelIndex& Item) {
    if (!Item.isValid() || Item.row() >= FRows.size() || FInterfaceBlocked) {
        return;
    }
    TTicket ticket;
    // Sorting and filtering move the rows, so the row's own Index, not its place in the view,
    // tells FTickets which receipt to read.
    if (!FTickets.ReadTicket(FRows[Item.row()].Index, ticket)) {
        SetProfileId(FProfileId); // deleted meanwhile (by another copy of the program): the list is read again
        return;
    }
    if (ShowTicket(ticket, this)) {
        SetProfileId(FProfileId);
    }
}

void TFrameSavedTickets::DeleteSelected() {
    const QModelIndexList selected = ListView->selectionModel()->selectedRows();
    // The question comes last in the condition, so an empty selection or a busy page asks nothing.
    if (selected.isEmpty() || FInterfaceBlocked ||
        AskYesNo(TSavedTickets::DeleteQuestion(int(selected.size())), this, kProductTitle) != prompts::IdYes) {
        return;
    }
    // The ids are collected first and deleted in one call, so the rows that the indexes point to
    // do not change during the loop.
    QList<int32_t> ids;
    ids.reserve(selected.size());
    for (const QModelIndex& index : selected) {
        if (index.row() < FRows.size()) {
            ids << FRows[index.row()].Id;
        }
    }
    FInterfaceBlocked = true;
    ActionDelete->setEnabled(false);
    // Made at the first deletion and kept for the next ones. Its cancel button is hidden because a
    // deletion cannot be stopped here.
    if (!FSplash) {
        FSplash = CreateSplash(this);
        FSplash->SetCancelVisible(false);
    }
    const QString text = TSavedTickets::BusyText(int(FRows.size()));
    if (!text.isEmpty()) {
        FSplash->ShowMessage(text);
    }
    // The destructor hides the splash and unblocks the page even when the deletion throws;
    // otherwise CanClose would go on refusing.
    struct TUnblock {
        TFrameSavedTickets* Page;
        ISplashPtr Splash;
        ~TUnblock() {
            Splash->Hide();
            Page->FInterfaceBlocked = false;
        }
    };
    {
        TUnblock unblock{this, FSplash};
        FTickets.Delete(ids);
    }
    // Runs after the page is unblocked. The refill also puts the list back in date order, whatever
    // column it was sorted by.
    FillSavedTickets();
}
