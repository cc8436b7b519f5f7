// The pictures of the library's windows: every meaning has a drawing of its own that
// renders (a shape, never a letter), the state marks sit in the corner only, and the
// low-colour twins keep to the 16 colours of the classic palette.
#include "dialogs/common/Pictures.h"

#include <QFile>
#include <QSet>
#include <QSvgRenderer>
#include <QtTest>

using qvdlg::Picture;

namespace {

// Checks the picture set by drawing it and looking at the pixels. The list below turns every index
// under kPictureCount into a Picture, so a newly added picture is covered without touching the
// tests. The tests compare the source files for uniqueness, plain and marked renderings for the
// mark's place, and low-colour renderings for the number of colours used.
QList<Picture> allPictures() {
    QList<Picture> all;
    for (int i = 0; i < qvdlg::kPictureCount; ++i) {
        all << static_cast<Picture>(i);
    }
    return all;
}

int opaquePixels(const QImage& image) {
    // Counts pixels with alpha above 128, so faint edge pixels are left out.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void everyMeaningHasADrawingOfItsOwn() {
        // Sets drop duplicates, so if two pictures shared a path or the same bytes, the final
        // sizes would fall below kPictureCount.
        QSet<QByteArray> drawings;
        QSet<QString> paths;
        for (Picture p : allPictures()) {
            const QString path = qvdlg::picturePath(p);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray drawing = file.readAll();
            QVERIFY2(!drawing.contains("<text"), qPrintable(path)); // shapes, no lettering
            QVERIFY2(QSvgRenderer(drawing).isValid(), qPrintable(path));
            drawings.insert(drawing);
            paths.insert(path);
            for (int size : {16, 32, 48}) {
                const QImage image = qvdlg::picture(p, size, false).toImage();
                // The image must have the requested size exactly. The next check wants more than a
                // sixteenth of it drawn: over 16 pixels at size 16, 64 at 32 and 144 at 48.
                QCOMPARE(image.size(), QSize(size, size));
                // Drawn, and not a tile that fills its square: a corner stays clear.
                QVERIFY2(opaquePixels(image) > size * size / 16, qPrintable(path));
                QVERIFY2(qAlpha(image.pixel(0, 0)) == 0, qPrintable(path));
            }
        }
        QCOMPARE(paths.size(), qvdlg::kPictureCount);
        QCOMPARE(drawings.size(), qvdlg::kPictureCount); // no drawing stands for two meanings
    }

    void markSitsInTheLowerRightCorner() {
        const QImage plain = qvdlg::picture(Picture::OcspServer, 32, false).toImage();
        for (Picture mark : {Picture::Good, Picture::Bad, Picture::Warning}) {
            const QImage marked = qvdlg::picture(Picture::OcspServer, mark, 32, false).toImage();
            // The top 12 rows, and below them the left 12 columns, must equal the plain picture,
            // so a mark may only touch pixels from 12 on in both directions. The last check wants
            // a difference in the 12 by 12 square that starts at (20, 20).
            QCOMPARE(marked.copy(0, 0, 32, 12), plain.copy(0, 0, 32, 12));
            QCOMPARE(marked.copy(0, 0, 12, 32), plain.copy(0, 0, 12, 32));
            QVERIFY(marked.copy(20, 20, 12, 12) != plain.copy(20, 20, 12, 12));
        }
    }

    void lowColourTwinsKeepToSixteenColours() {
        // Shared by all pictures, with and without a mark, so the limit of 16 applies to the whole
        // set together and not to each picture.
        QSet<QRgb> used;
        for (Picture p : allPictures()) {
            for (bool marked : {false, true}) {
                const QImage twin = (marked ? qvdlg::picture(p, Picture::Bad, 32, true)
                                            : qvdlg::picture(p, 32, true))
                                        .toImage();
                QVERIFY(opaquePixels(twin) > 0);
                for (int y = 0; y < twin.height(); ++y) {
                    for (int x = 0; x < twin.width(); ++x) {
                        const QRgb pixel = twin.pixel(x, y);
                        // A half-transparent pixel would blend with the background into further
                        // colours, so each one must be fully clear or fully solid.
                        QVERIFY(qAlpha(pixel) == 0 || qAlpha(pixel) == 255);
                        // Clear pixels are skipped because their colour is not seen and must not
                        // use up one of the 16.
                        if (qAlpha(pixel) == 255) {
                            used.insert(pixel);
                        }
                    }
                }
            }
        }
        QVERIFY2(used.size() <= 16, qPrintable(QString::number(used.size())));
    }
};

QTEST_MAIN(PicturesTest)
#include "PicturesTest.moc"
