// The saved-receipts page: the current profile's stored receipts filtered by a period,
// sortable by every column, shown one at a time in the viewer, deleted in a batch. What
// the rows hold and how they sort is TSavedTickets's; the page keeps the widgets, the sort
// state and the busy state. The list is a view over the rows: a long list costs the rows,
// not a widget item each, and a date text is made only for a row that is shown.
#pragma once

#include "client/services/receipts/SavedTickets.h"
#include "client/ui/main/PageFrames.h"

class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QTreeView;
class TSavedTicketsModel;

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
    // Shows the row's receipt in the viewer (its text is read then).
    void OpenItem(const QModelIndex& Item);

    // The list: its model makes the texts of the rows it shows when they are shown.
    QTreeView* ListView = nullptr;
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
    // Changes FRows inside Change and shows them.
    template <typename TChange> void ShowRows(TChange&& Change);
    void SelectionChanged();

    TSavedTickets FTickets;
    QList<TSavedTicketRow> FRows;
    TSavedTicketsModel* FModel = nullptr;
    ISplashPtr FSplash;
    int FSortState = 0;
    bool FInterfaceBlocked = false;
};
