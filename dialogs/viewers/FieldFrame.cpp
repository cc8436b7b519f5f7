/*
 * Shows field rows in a list with a value area below that follows the selection. ShowRows keeps a
 * copy of the rows, and selection, printing and saving all work from that copy. The CRL frame adds
 * a second list backed by CrlEntriesModel, and the two lists share the one value area: selecting
 * in one clears the other, and the handlers are written so that this clearing neither undoes the
 * new selection nor hides its value.
 */
#include "dialogs/viewers/FieldFrame.h"

#include "dialogs/common/Labels.h"
#include "dialogs/viewers/CrlEntriesModel.h"
#include "dialogs/viewers/PrintAndSave.h"
#include "dialogs/viewers/ViewerWidgets.h"

#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace qvdlg::viewers;

// The list panel takes all spare height through its stretch of 1, and the value area gets what it
// needs at the bottom. The panel has its own vertical layout so that TCRLFrame can add widgets
// under the field list.
TFieldFrame::TFieldFrame(Kind kind, bool lowColour, QWidget* parent)
    : QWidget(parent), kind_(kind), pictures_(fieldImageList(lowColour)) {
    setObjectName(kind == Kind::Certificate ? QStringLiteral("CertificateFrame")
                  : kind == Kind::Crl       ? QStringLiteral("CRLFrame")
                                            : QStringLiteral("CRFrame"));
    setAutoFillBackground(true);
    listPanel_ = new QWidget(this);
    DataListView = makeFieldList("DataListView", listPanel_);
    DataListView->setColumnCount(2);
    DataListView->setHeaderLabels({QStringLiteral("Тип поля"), QStringLiteral("Значення")});
    DataListView->setHeaderHidden(true);
    DataListView->setIconSize(QSize(16, 16));
    DataListView->setColumnWidth(0, 200);

    BottomPanel = makeValueArea("BottomPanel", this, DataLabel, DataMemo);

    auto* listLayout = new QVBoxLayout(listPanel_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(DataListView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(listPanel_, 1);
    layout->addWidget(BottomPanel);

    connect(DataListView, &QTreeWidget::itemSelectionChanged, this, &TFieldFrame::RowSelected);
    // The CRL frame gets no menu, so PopupMenu stays null there and must be tested before use.
    if (kind != Kind::Crl) {
        PopupMenu = makePrintMenu(DataListView, this);
        // The actions are found by position: the first prints, the second saves. A change of order
        // in makePrintMenu has to be matched here.
        connect(PopupMenu->actions().at(0), &QAction::triggered, this, &TFieldFrame::Print);
        connect(PopupMenu->actions().at(1), &QAction::triggered, this, &TFieldFrame::Save);
    }
}

void TFieldFrame::ShowRows(const FieldList& list) {
    // Items are added in the order of rows_, so the index of a selected item is also the index of
    // its row.
    rows_ = list.rows();
    DataListView->clear();
    // A value from the old rows must not stay under the new list.
    HideValue();
    for (const FieldRow& row : rows_) {
        addFieldItem(DataListView, row, pictures_);
    }
    fitValueColumn(DataListView);
}

void TFieldFrame::ShowValue(const QString& label, const QString& text) {
    showInMemo(DataMemo, text);
    DataLabel->setText(label);
    BottomPanel->show();
}

void TFieldFrame::HideValue() {
    BottomPanel->hide();
}

void TFieldFrame::RowSelected() {
    const int index = selectedIndex(DataListView);
    // With no selection the index falls outside the rows and the area is hidden. Rows that only
    // head a group or report an absence have an empty value and hide it as well.
    if (index < 0 || index >= static_cast<int>(rows_.size()) || rows_[index].value.isEmpty()) {
        HideValue();
        return;
    }
    ShowValue(rows_[index].name + QLatin1Char(':'), rows_[index].value);
}

bool TFieldFrame::Print() {
    const bool request = kind_ == Kind::Request;
    // A request is printed under its own job title and starts 18 line feeds down, a certificate
    // 14; both open the printer set-up first.
    return printRows(rows_, {request ? QStringLiteral("QvCR") : QStringLiteral("QvCertificate"),
                             request ? 18 : 14, true},
                     window());
}

bool TFieldFrame::Save() {
    return saveRows(rows_, QStringLiteral("\t\tЧас запису:"), window());
}

TCRLFrame::TCRLFrame(bool lowColour, QWidget* parent) : TFieldFrame(Kind::Crl, lowColour, parent) {
    Separator = makeLine("Separator", true, ListPanel());
    RevokedLabel = qvdlg::makeBoldLabel(QStringLiteral("Список відкликаних сертифікатів:"), "RevokedLabel",
                             ListPanel());
    RevokedListView = makeEntryList("RevokedListView", ListPanel());
    // The cast relies on the base constructor having put a QVBoxLayout on the list panel.
    auto* layout = static_cast<QVBoxLayout*>(ListPanel()->layout());
    layout->addWidget(Separator);
    layout->addWidget(RevokedLabel);
    layout->addWidget(RevokedListView, 1);
    // A selection in one list clears the other's, so the value area follows the last one.
    connect(DataListView, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Reacts to a new selection only. When RevokedSelected clears this list, the signal comes
        // with nothing selected, and without the test it would clear the revoked entry just
        // chosen.
        if (!DataListView->selectedItems().isEmpty()) {
            RevokedListView->clearSelection();
        }
    });
}

// Replaces the model on each call. A view does not delete its old model or selection model when it
// gets a new one, so both are remembered first and deleted once the view has let go of them; on
// the first call the previous model is null and deleting it does nothing.
void TCRLFrame::ShowEntries(const ViewerEngine& engine, OstObject* crl) {
    CrlEntriesModel* previous = entries_;
    QItemSelectionModel* previousSelection = RevokedListView->selectionModel();
    entries_ = new CrlEntriesModel(engine, crl, this);
    RevokedListView->setModel(entries_);
    delete previousSelection;
    delete previous;
    RevokedListView->setColumnWidth(0, 200);
    RevokedListView->setColumnWidth(1, 120);
    RevokedListView->setColumnWidth(2, 89);
    // setModel makes a new selection model, so the handler has to be connected again each time;
    // the old connection ends with the deleted object.
    connect(RevokedListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TCRLFrame::RevokedSelected);
    const bool any = HasEntries();
    Separator->setVisible(any);
    RevokedLabel->setVisible(any);
    RevokedListView->setVisible(any);
    // With entries the field list keeps a short band at the top; without, it fills the frame.
    if (any) {
        DataListView->setFixedHeight(72);
    } else {
        // setFixedHeight set both the minimum and the maximum, so both are put back when a CRL
        // without entries follows one with entries.
        DataListView->setMinimumHeight(0);
        DataListView->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

bool TCRLFrame::HasEntries() const {
    // Also false before the first ShowEntries, while there is no model yet.
    return entries_ && entries_->rowCount() > 0;
}

void TCRLFrame::RevokedSelected() {
    const QModelIndexList selected = RevokedListView->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        // An empty selection may just mean that the field list took over. RowSelected has then
        // already shown its value, which must stay; the area is hidden only when neither list has
        // a selection.
        if (DataListView->selectedItems().isEmpty()) {
            HideValue();
        }
        return;
    }
    // Has to come before ShowValue: clearing the field list runs RowSelected, which hides the
    // value area.
    DataListView->clearSelection();
    const std::optional<RevokedRow> entry = entries_->entry(selected.first().row());
    if (!entry) {
        HideValue(); // an entry that cannot be read has no value to show
        return;
    }
    ShowValue(QStringLiteral("Відкликаний сертифікат"), entry->memo());
}
