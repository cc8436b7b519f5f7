// What the viewers and the protected-data window share of their looks: the pictures, drawn
// at run time in the library's style (each with its 16-colour twin for the low-colour
// setting), the white bands and lines, the field lists and the value memo.
#pragma once

#include <QList>
#include <QPixmap>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedLayout;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qvdlg::viewers {

struct FieldRow;

enum class ViewerPicture {
    Certificate, Crl, Request,          // the tab frames' top pictures (32 x 32)
    People, Server, CertificateKeys, Clock, // the protected-data window's groups (32 x 32)
    Details, Common, Print, Save,       // the links and menu items (16 x 16)
};
QPixmap viewerPicture(ViewerPicture which, bool lowColour);

// The field lists: 0 a certificate, 1 a certificate with a red cross.
QList<QPixmap> fieldImageList(bool lowColour);
// The protected-data window's detailed list: 0 a document, 1 people, 2 a server, 3 a
// certificate with keys, 4 a clock.
QList<QPixmap> cmsDataImageList(bool lowColour);
// Its top row: 0 an envelope with keys, 1 an envelope with a padlock.
QList<QPixmap> cmsTypeImageList(bool lowColour);

// A white panel (the bands and pages of the viewers).
QWidget* makeWhitePanel(const char* objectName, QWidget* parent);
// The layout of a window of bands: the top band, the common and the detailed page in one
// place (the common one in front), the bottom band; the pages' stack for switching.
QStackedLayout* stackBands(QWidget* window, QWidget* top, QWidget* common, QWidget* detailed,
                           QWidget* bottom);
// A line along a band's edge: a gradient, or a plain line in low-colour mode.
QWidget* makeLine(const char* objectName, bool lowColour, QWidget* parent);

// A read-only list of rows without root decoration, one row selected at a time.
QTreeWidget* makeFieldList(const char* objectName, QWidget* parent);
// A read-only list over a model of many rows, one row selected at a time; its model is set
// later. A table without grid and row headers: it keeps no more than a row height per row
// and never measures a row.
QTableView* makeEntryList(const char* objectName, QWidget* parent);
// A row of a field list: its picture (main rows), the value as a tooltip too, and a row
// that only opens a group spanning both columns.
QTreeWidgetItem* addFieldItem(QTreeWidget* list, const FieldRow& row,
                              const QList<QPixmap>& pictures);
// The value column as wide as the list leaves it, less 25.
void fitValueColumn(QTreeWidget* list);
// The index of the selected top-level row, -1 without one.
int selectedIndex(const QTreeWidget* list);
// The value area under a field list: the bold label and the read-only memo; hidden.
QWidget* makeValueArea(const char* objectName, QWidget* parent, QLabel*& label,
                       QPlainTextEdit*& memo);
// The pop-up menu of a field list, "Друкувати" and "Зберегти у текстовий файл" (the
// actions named PrintMenuItem and SaveMenuItem), shown at the mouse over the list.
QMenu* makePrintMenu(QTreeWidget* list, QWidget* owner);
// The value memo shows text from the top, as high as its wrapped lines (font height x lines
// + 10; at most eight lines, then it scrolls).
void showInMemo(QPlainTextEdit* memo, const QString& text);

} // namespace qvdlg::viewers
