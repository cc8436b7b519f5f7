#include "dialogs/common/Pictures.h"

#include <QImage>
#include <QPainter>

namespace qvdlg {
namespace {

struct Glyph {
    QColor colour;
    const char* text;
};

QPixmap drawGlyph(const Glyph& glyph, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(glyph.colour.darker(150), 1.5));
    p.setBrush(glyph.colour);
    p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), size / 6.0, size / 6.0);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(std::max(7, size / (static_cast<int>(qstrlen(glyph.text)) > 2 ? 4 : 2)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf8(glyph.text));
    p.end();
    return QPixmap::fromImage(image);
}

QList<QPixmap> drawList(std::initializer_list<Glyph> glyphs, bool lowColour) {
    QList<QPixmap> list;
    for (const Glyph& g : glyphs) {
        QPixmap picture = drawGlyph(g, 32);
        list.append(lowColour ? lowColourTwin(picture) : picture);
    }
    return list;
}

} // namespace

QPixmap lowColourTwin(const QPixmap& picture) {
    static const QList<QRgb> kPalette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, kPalette,
                                           Qt::ThresholdDither | Qt::AvoidDither);
    // Keep the transparent corners transparent.
    QImage twin = indexed.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) < 128) {
                twin.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    return QPixmap::fromImage(twin);
}

QPixmap glyphPicture(const QColor& colour, const char* text, int size, bool lowColour) {
    QPixmap picture = drawGlyph({colour, text}, size);
    return lowColour ? lowColourTwin(picture) : picture;
}

QList<QPixmap> stateImageList(bool lowColour) {
    return drawList({{QColor(70, 110, 160), "..."},
                     {QColor(90, 140, 70), "OK"},
                     {QColor(200, 140, 40), "!"},
                     {QColor(120, 120, 120), "?"},
                     {QColor(40, 120, 170), "OCSP"},
                     {QColor(120, 70, 160), "LDAP"},
                     {QColor(170, 90, 40), "TSP"},
                     {QColor(180, 150, 30), "KEY"},
                     {QColor(60, 140, 120), "DIR"},
                     {QColor(50, 90, 180), "WEB"}},
                    lowColour);
}

QList<QPixmap> mediaTypesImageList(bool lowColour) {
    return drawList({{QColor(90, 110, 140), "1"},
                     {QColor(90, 140, 110), "2"},
                     {QColor(140, 110, 90), "3"},
                     {QColor(70, 120, 170), "DSK"},
                     {QColor(40, 90, 150), "DSK"},
                     {QColor(60, 150, 90), "SC"},
                     {QColor(30, 120, 60), "SC"},
                     {QColor(170, 120, 40), "TKN"},
                     {QColor(120, 60, 150), "MOD"}},
                    lowColour);
}

QPixmap topPicture(TopPicture which, bool lowColour) {
    Glyph glyph{QColor(180, 150, 30), "KEY"};
    int size = 48;
    switch (which) {
    case TopPicture::Key: break;
    case TopPicture::Proxy: glyph = {QColor(50, 90, 180), "NET"}; break;
    case TopPicture::Help: glyph = {QColor(40, 120, 170), "?"}; break;
    case TopPicture::CapsWarning:
        glyph = {QColor(210, 160, 20), "!"};
        size = 16;
        break;
    }
    QPixmap picture = drawGlyph(glyph, size);
    return lowColour ? lowColourTwin(picture) : picture;
}

} // namespace qvdlg
