/*
 * Turns a picture's meaning into a pixmap by drawing its SVG resource on a transparent square
 * image. Both picture() overloads go through canvas, render and finish: render registers the
 * resources before it opens a drawing, and finish swaps the result for its 16-colour twin when
 * asked. The list functions and topPicture only choose meanings and sizes and leave the drawing to
 * picture(). Nothing is cached, so a caller that needs a picture often should keep it.
 */
#include "dialogs/common/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// The drawings are a resource of the static widgets library: registered once, before the
// first picture is drawn.
static void registerPictures() {
    // Stays outside the namespaces because Q_INIT_RESOURCE declares the resource's init function
    // where it is used; inside qvdlg the name would not link.
    static const bool registered = [] {
        Q_INIT_RESOURCE(qvdlg_pictures);
        return true;
    }();
    (void)registered;
}

namespace qvdlg {
namespace {

// Has no default case, so a compiler that checks enum switches can point out a meaning added
// without a file name.
const char* fileOf(Picture which) {
    switch (which) {
    case Picture::Certificate: return "certificate";
    case Picture::CaCertificate: return "ca";
    case Picture::Request: return "request";
    case Picture::Crl: return "crl";
    case Picture::Key: return "key";
    case Picture::Person: return "person";
    case Picture::Server: return "server";
    case Picture::OcspServer: return "ocsp-server";
    case Picture::LdapServer: return "ldap-server";
    case Picture::TimeStamp: return "timestamp";
    case Picture::Network: return "network";
    case Picture::Directory: return "directory";
    case Picture::Document: return "document";
    case Picture::Signature: return "signature";
    case Picture::Encryption: return "encryption";
    case Picture::Good: return "good";
    case Picture::Bad: return "bad";
    case Picture::Undetermined: return "undetermined";
    case Picture::Warning: return "warning";
    case Picture::Busy: return "busy";
    case Picture::Help: return "help";
    case Picture::Details: return "details";
    case Picture::Back: return "back";
    case Picture::Print: return "print";
    case Picture::Save: return "save";
    case Picture::SortDown: return "sort-down";
    case Picture::SortUp: return "sort-up";
    case Picture::Disk: return "disk";
    case Picture::Card: return "card";
    case Picture::Token: return "token";
    case Picture::Module: return "module";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "certificate";
}

// Draws a drawing into the square at.
void render(QPainter& painter, Picture which, const QRectF& at) {
    registerPictures();
    QSvgRenderer renderer(picturePath(which));
    renderer.render(&painter, at);
}

QImage canvas(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, the parts a drawing leaves bare
    // would show garbage.
    image.fill(Qt::transparent);
    return image;
}

QPixmap finish(const QImage& image, bool lowColour) {
    const QPixmap picture = QPixmap::fromImage(image);
    return lowColour ? lowColourTwin(picture) : picture;
}

// Draws in the order given, so a picture's place in the braces is its index in the list.
QList<QPixmap> pictureList(std::initializer_list<Picture> pictures, int size, bool lowColour) {
    QList<QPixmap> list;
    for (Picture p : pictures) {
        list.append(picture(p, size, lowColour));
    }
    return list;
}

} // namespace

QString picturePath(Picture which) {
    return QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(fileOf(which)));
}

QPixmap picture(Picture which, int size, bool lowColour) {
    QImage image = canvas(size);
    QPainter painter(&image);
    render(painter, which, QRectF(0, 0, size, size));
    painter.end();
    return finish(image, lowColour);
}

QPixmap picture(Picture which, Picture mark, int size, bool lowColour) {
    QImage image = canvas(size);
    QPainter painter(&image);
    render(painter, which, QRectF(0, 0, size, size));
    // The mark takes 60 percent of each side: at size 32 it is 19.2 wide and starts at 12.8, so it
    // ends flush with the right and lower edges. Drawn second, it lies over the main picture.
    const qreal side = size * 0.6;
    render(painter, mark, QRectF(size - side, size - side, side, side));
    painter.end();
    return finish(image, lowColour);
}

QPixmap lowColourTwin(const QPixmap& picture) {
    static const QList<QRgb> kPalette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    // Takes the nearest palette colour without a dither pattern, so (250, 10, 10) becomes (255, 0,
    // 0). The palette is opaque, so transparency is lost here.
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, kPalette,
                                           Qt::ThresholdDither | Qt::AvoidDither);
    // Keep the transparent corners transparent.
    QImage twin = indexed.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is read from the source and becomes all or nothing: 127 turns fully
            // transparent, 128 keeps the opaque palette colour.
            if (qAlpha(image.pixel(x, y)) < 128) {
                twin.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    return QPixmap::fromImage(twin);
}

QList<QPixmap> stateImageList(bool lowColour) {
    return pictureList({Picture::Busy, Picture::Good, Picture::Warning, Picture::Undetermined,
                        Picture::OcspServer, Picture::LdapServer, Picture::TimeStamp, Picture::Key,
                        Picture::Directory, Picture::Network},
                       32, lowColour);
}

// Repeats the disk and the card so that a media-type number picks its picture directly, with no
// mapping.
QList<QPixmap> mediaTypesImageList(bool lowColour) {
    return pictureList({Picture::Disk, Picture::Disk, Picture::Disk, Picture::Disk, Picture::Disk,
                        Picture::Card, Picture::Card, Picture::Token, Picture::Module},
                       32, lowColour);
}

QPixmap topPicture(TopPicture which, bool lowColour) {
    switch (which) {
    case TopPicture::Key: return picture(Picture::Key, 48, lowColour);
    case TopPicture::Proxy: return picture(Picture::Network, 48, lowColour);
    case TopPicture::Help: return picture(Picture::Help, 48, lowColour);
    case TopPicture::CapsWarning: return picture(Picture::Warning, 16, lowColour);
    }
    // A value outside the enumerators gives a null pixmap.
    return {};
}

} // namespace qvdlg
