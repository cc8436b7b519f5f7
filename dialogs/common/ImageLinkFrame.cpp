/*
 * Builds a clickable row from two child labels and recolours its text as the mouse comes and goes.
 * Enter and leave events both end in Paint, which records the hover state and sets the label's
 * palette; a left-button release inside the frame emits clicked().
 */
#include "dialogs/common/ImageLinkFrame.h"

#include "dialogs/common/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

TImageLinkFrame::TImageLinkFrame(const QString& text, const QPixmap& picture, bool lowColour,
                                 const char* objectName, QWidget* parent)
    : QWidget(parent), lowColour_(lowColour) {
    setObjectName(QString::fromLatin1(objectName));
    setCursor(Qt::PointingHandCursor);
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setFixedSize(16, 16);
    SetPicture(picture);
    Label = qvdlg::makeLabel(text, "Label", this);
    QFont font = Label->font();
    font.setUnderline(true);
    Label->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(Image);
    layout->addWidget(Label);
    layout->addStretch();
    Paint(false);
}

void TImageLinkFrame::SetPicture(const QPixmap& picture) {
    // A null pixmap is passed on unscaled and clears the picture; a 32 x 16 one becomes 16 x 8.
    Image->setPixmap(picture.isNull() ? picture
                                      : picture.scaled(16, 16, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation));
}

// Asked at each painting, so a colour set during a hover shows only at the next one.
QColor TImageLinkFrame::HoverColour() const {
    if (linkColour_) {
        return *linkColour_;
    }
    return lowColour_ ? QColor(0, 0, 128) : QColor(1, 72, 178);
}

void TImageLinkFrame::Paint(bool hovered) {
    hovered_ = hovered;
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText,
                     hovered ? HoverColour() : this->palette().color(QPalette::WindowText));
    Label->setPalette(palette);
}

void TImageLinkFrame::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    Paint(true);
}

void TImageLinkFrame::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    Paint(false);
}

void TImageLinkFrame::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The pressed widget also gets releases from outside its area, so dragging off the link
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}
