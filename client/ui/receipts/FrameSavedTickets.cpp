#include "client/ui/receipts/FrameSavedTickets.h"

#include "client/services/core/Dialogs.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/Prompts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QLabel* PlainLabel(const QString& Text, QWidget* Parent) {
    auto* label = new QLabel(Text, Parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TFrameSavedTickets::TFrameSavedTickets(QWidget* Parent, TClock Clock)
    : TPageFrame(Parent), FTickets(std::move(Clock)) {
    setObjectName(QStringLiteral("FrameSavedTickets"));
    setMinimumSize(320, 240);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    auto* title = PlainLabel(QStringLiteral("Відкриття збережених квитанцій"), header);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    headerLayout->addWidget(title);
    headerLayout->addWidget(PlainLabel(QStringLiteral("Оберіть квитанцію для перегляду"), header));

    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(3);
    ListView->setHeaderLabels({QStringLiteral("Звіт"), QStringLiteral("Тип"), QStringLiteral("Дата")});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->header()->setMinimumSectionSize(120);
    ListView->header()->resizeSection(0, 350);
    ListView->header()->resizeSection(1, 120);
    ListView->header()->setStretchLastSection(true);
    ListView->header()->setSectionsClickable(true);
    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TFrameSavedTickets::SortByColumn);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) { OpenItem(Item); });

    ActionSelectAll = new QAction(QStringLiteral("Виділити всі"), this);
    ActionSelectAll->setObjectName(QStringLiteral("ActionSelectAll"));
    connect(ActionSelectAll, &QAction::triggered, ListView, &QTreeWidget::selectAll);
    ActionDelete = new QAction(QStringLiteral("Видалити"), this);
    ActionDelete->setObjectName(QStringLiteral("ActionDelete"));
    ActionDelete->setEnabled(false);
    connect(ActionDelete, &QAction::triggered, this, &TFrameSavedTickets::DeleteSelected);
    ListView->addActions({ActionSelectAll, ActionDelete});
    connect(ListView, &QTreeWidget::itemSelectionChanged, this,
            [this] { ActionDelete->setEnabled(!ListView->selectedItems().isEmpty() && !FInterfaceBlocked); });

    auto* empty = PlainLabel(QStringLiteral("Немає збережених квитанцій для даного фільтру"), this);
    empty->setObjectName(QStringLiteral("PanelEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    ListStack = new QStackedWidget(this);
    ListStack->addWidget(ListView);
    ListStack->addWidget(empty);

    PeriodMenu = new QMenu(this);
    for (int i = fpAll; i <= fpLastMonth; ++i) {
        const auto period = TFilterPeriod(i);
        ActionPeriod[i] = PeriodMenu->addAction(TSavedTickets::PeriodText(period));
        connect(ActionPeriod[i], &QAction::triggered, this, [this, period] { SetPeriod(period); });
    }

    LabelCount = PlainLabel(QString(), this);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    LabelPeriod = new QLabel(this);
    LabelPeriod->setObjectName(QStringLiteral("LabelPeriod"));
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
    footer->addWidget(PlainLabel(QStringLiteral("за"), this));
    footer->addWidget(LabelPeriod);
    footer->addStretch();
    footer->addWidget(ButtonBack);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(ListStack, 1);
    layout->addLayout(footer);
    ShowTicketsCount(0);
}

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
    FRows = FTickets.Rows();
    ShowTicketsCount(int(FRows.size()));
}

void TFrameSavedTickets::ShowTicketsCount(int Count) {
    if (Count > 0) {
        ListStack->setCurrentWidget(ListView);
        TSavedTickets::SortRows(FRows, 0); // the newest on top
        FSortState = -1;
    } else {
        ListStack->setCurrentIndex(1);
    }
    ShowRows();
    LabelCount->setText(TSavedTickets::CountText(Count));
    LabelPeriod->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(TSavedTickets::PeriodText(FTickets.Period())));
}

void TFrameSavedTickets::ShowRows() {
    ListView->clear();
    for (const TSavedTicketRow& row : FRows) {
        auto* item = new QTreeWidgetItem(ListView, {row.Caption, row.Type, row.DateText});
        item->setData(0, Qt::UserRole, row.Index);
    }
    ActionDelete->setEnabled(false);
}

void TFrameSavedTickets::SortByColumn(int Column) {
    FSortState = TSavedTickets::NextSortState(FSortState, Column);
    TSavedTickets::SortRows(FRows, FSortState);
    ListView->header()->setSortIndicatorShown(true);
    ListView->header()->setSortIndicator(Column, FSortState > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    ShowRows();
}

void TFrameSavedTickets::OpenItem(QTreeWidgetItem* Item) {
    if (!Item || FInterfaceBlocked) {
        return;
    }
    const int index = Item->data(0, Qt::UserRole).toInt();
    if (index < 0 || index >= FTickets.Tickets().size()) {
        return;
    }
    if (ShowTicket(FTickets.Tickets()[index], this)) {
        SetProfileId(FProfileId);
    }
}

void TFrameSavedTickets::DeleteSelected() {
    const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
    if (selected.isEmpty() || FInterfaceBlocked ||
        AskYesNo(TSavedTickets::DeleteQuestion(int(selected.size())), this, kProductTitle) != prompts::IdYes) {
        return;
    }
    QList<int32_t> ids;
    for (QTreeWidgetItem* item : selected) {
        ids << FTickets.Tickets().value(item->data(0, Qt::UserRole).toInt()).Id;
    }
    FInterfaceBlocked = true;
    ActionDelete->setEnabled(false);
    if (!FSplash) {
        FSplash = CreateSplash(this);
        FSplash->SetCancelVisible(false);
    }
    const QString text = TSavedTickets::BusyText(ListView->topLevelItemCount());
    if (!text.isEmpty()) {
        FSplash->ShowMessage(text);
    }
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
    FillSavedTickets();
}
