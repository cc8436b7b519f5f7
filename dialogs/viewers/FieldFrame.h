// The field frames of the viewers: a list of field rows ("Тип поля" / "Значення") with the
// value area under it that shows the selected row's value. The certificate and request
// frames print and save their rows from a pop-up menu; the CRL frame adds the list of
// revoked certificates.
#pragma once

#include "dialogs/viewers/CrlFields.h"
#include "dialogs/viewers/FieldRows.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvdlg::viewers {
class CrlEntriesModel;
}

class TFieldFrame : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Certificate, Crl, Request };
    TFieldFrame(Kind kind, bool lowColour, QWidget* parent);

    // Fills the list (cleared first).
    void ShowRows(const qvdlg::viewers::FieldList& rows);
    const std::vector<qvdlg::viewers::FieldRow>& Rows() const { return rows_; }
    // Print (with the printer set-up dialog) and save, as the pop-up menu does.
    bool Print();
    bool Save();

    QTreeWidget* DataListView;
    QWidget* BottomPanel;
    QLabel* DataLabel;
    QPlainTextEdit* DataMemo;
    QMenu* PopupMenu = nullptr; // certificate and request frames

protected:
    // Shows text under the bold label in the value area, the memo as high as its lines.
    void ShowValue(const QString& label, const QString& text);
    void HideValue();
    QWidget* ListPanel() const { return listPanel_; }

private:
    void RowSelected();

    Kind kind_;
    QList<QPixmap> pictures_;
    QWidget* listPanel_;
    std::vector<qvdlg::viewers::FieldRow> rows_;
};

// The CRL's field frame: the field list, then the revoked certificates, read from the CRL
// only as the list shows them.
class TCRLFrame : public TFieldFrame {
    Q_OBJECT
public:
    TCRLFrame(bool lowColour, QWidget* parent);
    void ShowEntries(const qvdlg::viewers::ViewerEngine& engine, OstObject* crl);
    // Without entries only the field list is shown, filling the frame.
    bool HasEntries() const;
    const qvdlg::viewers::CrlEntriesModel* Entries() const { return entries_; }

    QWidget* Separator;
    QLabel* RevokedLabel;
    QTableView* RevokedListView;

private:
    void RevokedSelected();

    qvdlg::viewers::CrlEntriesModel* entries_ = nullptr;
};
