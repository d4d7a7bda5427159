/*
 * Checks each picture listed by PictureStore::names at device pixel ratios 1 and 2: its pixel size
 * is the design size times the ratio, its device-independent size is the design size, and it shows
 * more than one visible colour. An unknown name gets an empty size and a null pixmap.
 */
#include "ui/PictureStore.h"

#include <QImage>
#include <QSet>
#include <QTest>

class TestPictureStore : public QObject {
    Q_OBJECT
private slots:
    void everyPictureIsDrawnAtItsSize_data();
    void everyPictureIsDrawnAtItsSize();
    void unknownNameHasNoPicture();
};

void TestPictureStore::everyPictureIsDrawnAtItsSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("ratio");
    for (const QString& name : PictureStore::names()) {
        for (qreal ratio : {1.0, 2.0}) {
            // Row names read as name@ratio, such as imgScan@2, so each row is unique.
            const QByteArray row = name.toLatin1() + '@' + QByteArray::number(ratio);
            QTest::newRow(row.constData()) << name << ratio;
        }
    }
}

void TestPictureStore::everyPictureIsDrawnAtItsSize() {
    QFETCH(QString, name);
    QFETCH(qreal, ratio);
    const QSize design = PictureStore::designSize(name);
    QVERIFY(!design.isEmpty());
    const QPixmap pm = PictureStore::picture(name, ratio);
    QCOMPARE(pm.size(), design * ratio);
    QCOMPARE(pm.deviceIndependentSize(), QSizeF(design));
    // Drawn means visible pixels of more than one colour: a picture left
    // blank, or only flooded with its background, fails.
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> visible;
    for (int y = 0; y < image.height(); ++y) {
        // After the conversion to ARGB32, each scan line can be read as QRgb values; pixels with
        // zero alpha are skipped, so a transparent background adds no colour.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0)
                visible.insert(line[x]);
        }
    }
    QVERIFY2(visible.size() > 1, qPrintable(name));
}

void TestPictureStore::unknownNameHasNoPicture() {
    QVERIFY(PictureStore::designSize(QStringLiteral("imgNoSuchPicture")).isEmpty());
    QVERIFY(PictureStore::picture(QStringLiteral("imgNoSuchPicture")).isNull());
}

QTEST_MAIN(TestPictureStore)
#include "TestPictureStore.moc"
