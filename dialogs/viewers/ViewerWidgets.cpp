/*
 * Makes the pictures, panels, lists, value area and print menu that the viewer windows are put
 * together from. The factories hand back widgets owned by the parent passed in, leaving columns
 * and menu handlers to the caller. addFieldItem, fitValueColumn and selectedIndex then work on a
 * list from makeFieldList, while showInMemo fills and sizes the memo from makeValueArea.
 */
#include "dialogs/viewers/ViewerWidgets.h"

#include "dialogs/common/Labels.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/viewers/FieldRows.h"

#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvdlg::viewers {
namespace {

const QColor kCertificateColour(40, 110, 160);
const QColor kErrorColour(190, 40, 40);

} // namespace

// Pictures made at 32 fit the fixed 32 by 32 TopImage of the tab frames; those made at 16 go
// beside links. There is no default case, so a compiler can warn about a new enumerator left out;
// a value outside the enumeration gets a null pixmap.
QPixmap viewerPicture(ViewerPicture which, bool low) {
    switch (which) {
    case ViewerPicture::Certificate: return glyphPicture(kCertificateColour, "CER", 32, low);
    case ViewerPicture::Crl: return glyphPicture(QColor(150, 60, 60), "CRL", 32, low);
    case ViewerPicture::Request: return glyphPicture(QColor(70, 130, 80), "REQ", 32, low);
    case ViewerPicture::People: return glyphPicture(QColor(60, 120, 170), "USR", 32, low);
    case ViewerPicture::Server: return glyphPicture(QColor(90, 90, 120), "SRV", 32, low);
    case ViewerPicture::CertificateKeys: return glyphPicture(kCertificateColour, "KEY", 32, low);
    case ViewerPicture::Clock: return glyphPicture(QColor(170, 120, 40), "T", 32, low);
    case ViewerPicture::Details: return glyphPicture(QColor(40, 120, 170), "i", 16, low);
    case ViewerPicture::Common: return glyphPicture(QColor(40, 120, 170), "<", 16, low);
    case ViewerPicture::Print: return glyphPicture(QColor(90, 90, 90), "P", 16, low);
    case ViewerPicture::Save: return glyphPicture(QColor(60, 110, 60), "S", 16, low);
    }
    return {};
}

// The position is the number a row's picture field refers to: 0 is "C" in the certificate colour,
// 1 is "X" in the error colour. Reordering the list changes the icons of existing rows.
QList<QPixmap> fieldImageList(bool low) {
    return {glyphPicture(kCertificateColour, "C", 16, low), glyphPicture(kErrorColour, "X", 16, low)};
}

// Order matters here too: a picture is known by its position, from 0 for "D" to 4 for "T".
QList<QPixmap> cmsDataImageList(bool low) {
    return {glyphPicture(QColor(110, 110, 110), "D", 16, low),
            glyphPicture(QColor(60, 120, 170), "U", 16, low),
            glyphPicture(QColor(90, 90, 120), "S", 16, low),
            glyphPicture(kCertificateColour, "K", 16, low),
            glyphPicture(QColor(170, 120, 40), "T", 16, low)};
}

QList<QPixmap> cmsTypeImageList(bool low) {
    return {glyphPicture(QColor(60, 130, 90), "SIG", 32, low),
            glyphPicture(QColor(150, 110, 40), "ENC", 32, low)};
}

QWidget* makeWhitePanel(const char* objectName, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(objectName));
    // A child widget does not paint its own background unless asked, so without this the white
    // palette would have no effect.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    return panel;
}

// Adding the two pages to the stack moves them from window to pagesHolder, which also owns the
// returned layout. Only the holder has a stretch, so extra height goes to the pages while the top
// and bottom bands keep theirs.
QStackedLayout* stackBands(QWidget* window, QWidget* top, QWidget* common, QWidget* detailed,
                           QWidget* bottom) {
    auto* pagesHolder = new QWidget(window);
    auto* pages = new QStackedLayout(pagesHolder);
    pages->addWidget(common);
    pages->addWidget(detailed);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(pagesHolder, 1);
    layout->addWidget(bottom);
    return pages;
}

QWidget* makeLine(const char* objectName, bool lowColour, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QString::fromLatin1(objectName));
    line->setFixedHeight(lowColour ? 1 : 2);
    // The picture is 256 pixels wide whatever the window's width; scaling stretches it along the
    // label, so the fade from blue to white always spans the whole line.
    line->setScaledContents(true);
    QPixmap picture(256, lowColour ? 1 : 2);
    if (lowColour) {
        picture.fill(QColor(128, 128, 128));
    } else {
        QLinearGradient gradient(0, 0, 256, 0);
        gradient.setColorAt(0, QColor(40, 110, 160));
        gradient.setColorAt(1, Qt::white);
        // The painter lives in this block so that it has finished with the picture before
        // setPixmap takes it below.
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), gradient);
    }
    line->setPixmap(picture);
    return line;
}

QTreeWidget* makeFieldList(const char* objectName, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets Qt measure one row and use that height for the rest, which holds while every row is a
    // single line.
    list->setUniformRowHeights(true);
    list->setTextElideMode(Qt::ElideRight);
    return list;
}

QTableView* makeEntryList(const char* objectName, QWidget* parent) {
    auto* list = new QTableView(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    // Row heights are fixed from the font instead of being measured from contents, which keeps a
    // long list quick: a font height of 15 gives rows of 19.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    list->horizontalHeader()->setStretchLastSection(true);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setHighlightSections(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideRight);
    return list;
}

QTreeWidgetItem* addFieldItem(QTreeWidget* list, const FieldRow& row,
                              const QList<QPixmap>& pictures) {
    auto* item = new QTreeWidgetItem(list, {row.name, row.value});
    // A number outside the list, such as -1, simply leaves the row without an icon.
    if (row.picture >= 0 && row.picture < pictures.size()) {
        item->setIcon(0, QIcon(pictures[row.picture]));
    }
    item->setToolTip(1, plaintext::toolTip(row.value));
    // A row without a value lets its name run across both columns. Qt applies this only to an item
    // already in a view, which the constructor call above has seen to.
    item->setFirstColumnSpanned(row.value.isEmpty());
    return item;
}

// Column 0 must have its final width first, as column 1 takes what is left less 25: a viewport of
// 400 and a first column of 150 give 225. The width never falls below 80.
void fitValueColumn(QTreeWidget* list) {
    list->setColumnWidth(1, std::max(80, list->viewport()->width() - list->columnWidth(0) - 25));
}

// Gives the row's place among the top-level items, or -1 when nothing is selected, so callers must
// test before using it as an index.
int selectedIndex(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

// Returns the area and hands out its label and memo through the reference parameters. The area
// starts hidden, so the caller shows it when there is a value.
QWidget* makeValueArea(const char* objectName, QWidget* parent, QLabel*& label,
                       QPlainTextEdit*& memo) {
    auto* area = new QWidget(parent);
    area->setObjectName(QString::fromLatin1(objectName));
    label = makeBoldLabel(QStringLiteral("Значення:"), "DataLabel", area);
    memo = new QPlainTextEdit(area);
    memo->setObjectName(QStringLiteral("DataMemo"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(label);
    layout->addWidget(memo);
    area->hide();
    return area;
}

// The two actions get object names but no handlers here; the caller has to connect them.
QMenu* makePrintMenu(QTreeWidget* list, QWidget* owner) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("PopupMenu"));
    menu->addAction(QStringLiteral("Друкувати"))->setObjectName(QStringLiteral("PrintMenuItem"));
    menu->addAction(QStringLiteral("Зберегти у текстовий файл"))
        ->setObjectName(QStringLiteral("SaveMenuItem"));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // In a scrolling view the position is relative to the viewport, so it is mapped from there and
    // not from the list. With the menu as context, the connection ends when the menu is deleted.
    QObject::connect(list, &QWidget::customContextMenuRequested, menu, [list, menu](const QPoint& at) {
        menu->popup(list->viewport()->mapToGlobal(at));
    });
    return menu;
}

void showInMemo(QPlainTextEdit* memo, const QString& text) {
    memo->clear();
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setPlainText(text);
    // Lines as the memo shows them, wrapped at its width; a value longer than the room a
    // window has keeps a scroll bar instead of pushing the list out of sight.
    const QFontMetrics metrics = memo->fontMetrics();
    const int margins = 2 * static_cast<int>(memo->document()->documentMargin()) + 4;
    // The floor of 100 keeps the measurement usable when the memo is still very narrow, for
    // instance before it has been laid out.
    const int width = std::max(100, memo->viewport()->width() - margins);
    // The rectangle is made far taller than any expected text, so that only the width shapes the
    // wrapping.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1 << 20),
                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    // Both lower limits guard edge cases: the inner one prevents a division by zero, the outer one
    // keeps one line for an empty value.
    const int lines = std::max(1, bounds.height() / std::max(1, metrics.height()));
    constexpr int kMostLines = 8;
    memo->setVerticalScrollBarPolicy(lines > kMostLines ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
    // With a line height of 15, three lines make the memo 3 * 15 + 10 = 55 high; twelve lines stop
    // at 8 * 15 + 10 = 130 and get the scroll bar.
    memo->setFixedHeight(std::abs(metrics.height()) * std::min(lines, kMostLines) + 10);
    memo->moveCursor(QTextCursor::Start);
}

} // namespace qvdlg::viewers
