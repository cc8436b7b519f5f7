// The saved-receipts page: the current profile's stored receipts filtered by a period,
// sortable by every column, shown one at a time in the viewer, deleted in a batch. What
// the rows hold and how they sort is TSavedTickets's; the page keeps the widgets, the sort
// state and the busy state.
#pragma once

#include "client/services/receipts/SavedTickets.h"
#include "client/ui/main/PageFrames.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TFrameSavedTickets : public TPageFrame {
    Q_OBJECT
public:
    explicit TFrameSavedTickets(QWidget* Parent, TClock Clock = SystemClock);

    void SetProfileId(int32_t Value) override;
    bool CanClose() override { return !FInterfaceBlocked; }

    const TSavedTickets& Tickets() const { return FTickets; }
    int SortState() const { return FSortState; }
    void SetPeriod(TFilterPeriod Period);
    void SortByColumn(int Column);
    void DeleteSelected();
    void OpenItem(QTreeWidgetItem* Item);

    QTreeWidget* ListView = nullptr;
    QStackedWidget* ListStack = nullptr; // the list, or the empty-filter panel behind it
    QLabel* LabelCount = nullptr;
    QLabel* LabelPeriod = nullptr;
    QPushButton* ButtonBack = nullptr;
    QMenu* PeriodMenu = nullptr;
    QAction* ActionSelectAll = nullptr;
    QAction* ActionDelete = nullptr;
    QAction* ActionPeriod[4] = {};

private:
    void FillSavedTickets();
    void ShowTicketsCount(int Count);
    void ShowRows();

    TSavedTickets FTickets;
    QList<TSavedTicketRow> FRows;
    ISplashPtr FSplash;
    int FSortState = 0;
    bool FInterfaceBlocked = false;
};
