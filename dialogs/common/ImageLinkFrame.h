// A link of the viewers' pages: a 16 x 16 picture and an underlined label with a hand
// cursor. Under the mouse the label turns the link's own colour when one is set, else blue
// (navy in low-colour mode), and back to the window-text colour when the mouse leaves.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

class TImageLinkFrame : public QWidget {
    Q_OBJECT
public:
    TImageLinkFrame(const QString& text, const QPixmap& picture, bool lowColour,
                    const char* objectName, QWidget* parent);

    void SetLinkColour(const QColor& colour) { linkColour_ = colour; }
    // For windows that learn the colour setting after they are made.
    void SetLowColour(bool lowColour) { lowColour_ = lowColour; }
    void SetPicture(const QPixmap& picture);
    // The label's colour under the mouse.
    QColor HoverColour() const;
    bool Hovered() const { return hovered_; }

    QLabel* Image;
    QLabel* Label;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Paint(bool hovered);

    bool lowColour_;
    bool hovered_ = false;
    std::optional<QColor> linkColour_;
};
