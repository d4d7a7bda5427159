// The similar-photo search's DC-only JPEG decoder: the pixels libjpeg-turbo
// gives at 1/8 scale for every baseline layout, and every other file turned
// down so that libjpeg decodes it as before.

#include "JpegSamples.h"
#include "TestTree.h"
#include "similar/JpegDcDecoder.h"
#include "similar/SimilarDecoder.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Registering Options as a metatype lets QTest::addColumn<Options> and QFETCH carry the whole
// encoder setting through each data row.
Q_DECLARE_METATYPE(JpegSamples::Options)

namespace {

using JpegSamples::Options;

// The decoder's picture, or nothing when it turns the file down.
std::optional<QImage> dcDecoded(const QByteArray& jpeg) {
    // A refusal can come at either step: readHeader returning false, or decodeLuma handing back a
    // null image after the header was taken. Both map to nullopt, so callers see a single "turned
    // down" case.
    JpegDcDecoder decoder;
    if (!decoder.readHeader(jpeg))
        return std::nullopt;
    QImage image = decoder.decodeLuma();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Where a marker's segment starts (at its 0xFF), from `from` on.
qsizetype markerAt(const QByteArray& jpeg, uchar marker, qsizetype from = 2) {
    // The search starts at 2 by default, past the SOI's two bytes, and returns the offset of the
    // 0xFF, or -1 when the pair does not occur.
    const char pair[] = {char(0xFF), char(marker)};
    return jpeg.indexOf(QByteArrayView(pair, 2), from);
}

qsizetype segmentLength(const QByteArray& jpeg, qsizetype at) {
    // The segment's big-endian length counts its own two bytes but not the marker's, hence the
    // added 2; a length field of 17 spans 19 bytes from the 0xFF.
    return 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
}

// The first byte of the entropy-coded data.
qsizetype scanDataAt(const QByteArray& jpeg) {
    // The scan data begins right after the SOS segment ends; -1 when there is no SOS.
    const qsizetype sos = markerAt(jpeg, 0xDA);
    return sos < 0 ? -1 : sos + segmentLength(jpeg, sos);
}

QByteArray withoutSegments(QByteArray jpeg, uchar marker) {
    // Both the match and the scan start are searched again on each pass, because every removal
    // shifts the later bytes. Only segments before the entropy data are removed, so a matching
    // pair inside or after the scan is left alone.
    for (qsizetype at = markerAt(jpeg, marker); at >= 0 && at < scanDataAt(jpeg);
         at = markerAt(jpeg, marker))
        jpeg.remove(at, segmentLength(jpeg, at));
    return jpeg;
}

// An EXIF APP1 segment holding only the orientation, right after SOI.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // Only byte 19 is patched, with the orientation value; the rest of the block stays as written.
    QByteArray tiff("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 26);
    tiff[19] = char(orientation);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The APP1 length counts the payload plus its own two length bytes. The segment goes right
    // after SOI, ahead of everything libjpeg wrote.
    const int length = int(payload.size()) + 2;
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) +
           payload + jpeg.mid(2);
}

} // namespace

class TestJpegDcDecoder : public QObject {
    Q_OBJECT

private slots:
    // Every baseline layout gives, pixel for pixel, what libjpeg-turbo gives
    // at 1/8 scale in grayscale.
    void decodesAsLibjpeg_data() {
        // Options is not reset between rows unless the code assigns o = {}. Each row therefore
        // inherits every field the earlier rows set, quality and sampling included.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Options>("options");
        QTest::addColumn<int>("qtQuality"); // > 0: Qt's JPEG writer instead
        auto row = [](const char* name, QSize size, Options o, int qt = 0) {
            QTest::newRow(name) << size << o << qt;
        };
        Options o;
        row("4:2:0, quality 75", {640, 480}, o);
        o.quality = 30;
        row("4:2:0, quality 30, odd size", {333, 221}, o);
        o.quality = 100;
        row("4:2:0, quality 100", {250, 190}, o);
        o = {};
        o.lumaH = o.lumaV = 1;
        o.quality = 90;
        row("4:4:4, quality 90", {400, 300}, o);
        o.lumaH = 2;
        o.lumaV = 1;
        o.quality = 85;
        // 4:2:2 here keeps chroma at the default 1x1 and the quality of 85 set just above; a 17x9
        // picture leaves partial MCUs on both axes.
        row("4:2:2, quality 85, odd size", {17, 9}, o);
        o.lumaH = 1;
        o.lumaV = 2;
        row("4:4:0", {203, 157}, o);
        o.lumaH = 4;
        o.lumaV = 1;
        o.quality = 70;
        row("4:1:1", {301, 120}, o);
        o.lumaH = o.lumaV = 2;
        o.chromaH = 1;
        o.chromaV = 2;
        row("luma 2x2, chroma 1x2", {190, 190}, o);
        o.lumaH = 4;
        o.lumaV = 2;
        o.chromaH = o.chromaV = 1;
        // One MCU holds 4x2 luma blocks plus one block for each chroma component: 8 + 1 + 1 = 10.
        row("luma 4x2 (ten blocks an MCU)", {100, 77}, o);
        o = {};
        o.components = 1;
        o.lumaH = o.lumaV = 1;
        o.quality = 60;
        row("grayscale", {320, 200}, o);
        o.lumaH = o.lumaV = 2;
        row("grayscale declaring 2x2 sampling", {129, 65}, o);
        o.lumaH = o.lumaV = 1;
        // Inherits quality 60 and grayscale from the rows above.
        row("grayscale, one pixel", {1, 1}, o);
        row("grayscale, one block", {8, 8}, o);
        o.restartRows = 1;
        row("grayscale, a restart each row", {150, 100}, o);
        o = {};
        o.restartInterval = 1;
        row("4:2:0, a restart each MCU", {170, 120}, o);
        o.restartInterval = 7;
        o.quality = 95;
        row("4:2:0, a restart each 7 MCUs (markers cycle past RST7)", {500, 300}, o);
        o.lumaH = o.lumaV = 1;
        // The interval is cleared so that restarts come from restartRows alone.
        o.restartInterval = 0;
        o.restartRows = 2;
        row("4:4:4, a restart each 2 rows", {260, 140}, o);
        o = {};
        o.optimize = true;
        o.quality = 95;
        row("4:2:0, Huffman tables made for the photo", {300, 200}, o);
        o.quality = 100;
        o.lumaH = o.lumaV = 1;
        // Inherits optimize from the row above, so the tables are again made for the photo.
        row("4:4:4, quality 100, own tables (codes of 16 bits)", {256, 256}, o);
        o = {};
        o.quality = 1;
        o.baseline = false;
        // With baseline off, quality 1 lets the quantisation values pass 255, so they are stored
        // as 16-bit entries.
        row("16-bit quantisation (SOF1)", {240, 160}, o);
        o.quality = 12;
        o.components = 1;
        o.lumaH = o.lumaV = 1;
        row("grayscale, 16-bit quantisation", {97, 33}, o);
        o = {};
        o.jfif = false;
        row("no JFIF marker (YCbCr by the components' numbers)", {120, 80}, o);
        // The Options value {} is ignored on these rows, because qtQuality > 0 selects Qt's
        // writer.
        row("Qt's writer, quality 95", {355, 266}, {}, 95);
        row("Qt's writer, quality 40", {96, 64}, {}, 40);
    }

    void decodesAsLibjpeg() {
        QFETCH(QSize, size);
        QFETCH(Options, options);
        QFETCH(int, qtQuality);
        // Seed 11 keeps the photo the same on every run, so a failing row can be reproduced.
        const QImage photo = JpegSamples::photo(size.width(), size.height(), 11);
        const QByteArray jpeg = qtQuality > 0 ? JpegSamples::withQt(photo, qtQuality)
                                              : JpegSamples::encoded(photo, options);
        const QImage expected = JpegSamples::libjpegEighth(jpeg);
        QVERIFY(!expected.isNull());
        JpegDcDecoder decoder;
        QVERIFY(decoder.readHeader(jpeg));
        // The header must report the full-size dimensions, while the decoded image is compared
        // with libjpeg's 1/8-scale size.
        QCOMPARE(QSize(decoder.width(), decoder.height()), size);
        const QImage image = decoder.decodeLuma();
        QCOMPARE(image.format(), QImage::Format_Grayscale8);
        QCOMPARE(image.size(), expected.size());
        // Every pixel must match exactly; the first mismatch fails the row with its position and
        // both values.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.constScanLine(y)[x] != expected.constScanLine(y)[x])
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, libjpeg %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(image.constScanLine(y)[x])
                                         .arg(expected.constScanLine(y)[x])));
    }

    // What the decoder does not take, it turns down whole, so that libjpeg
    // decodes the file as it always did (or fails on it as before).
    void leavesTheRestToLibjpeg_data() {
        QTest::addColumn<QByteArray>("jpeg");
        const QImage photo = JpegSamples::photo(160, 120, 5);
        const QByteArray plain = JpegSamples::encoded(photo, {});
        Options o;
        o.progressive = true;
        QTest::newRow("progressive") << JpegSamples::encoded(photo, o);
        o = {};
        o.arithmetic = true;
        QTest::newRow("arithmetic coding") << JpegSamples::encoded(photo, o);
        o = {};
        o.rgb = true;
        o.lumaH = o.lumaV = 1;
        // With the colour space set to RGB, libjpeg names the components R, G and B and also
        // writes the Adobe marker (0xEE), which the check below confirms is present.
        const QByteArray rgb = JpegSamples::encoded(photo, o); // components named R, G, B
        QByteArray rgbByAdobe = rgb;
        const qsizetype sof = markerAt(rgb, 0xC0);
        const qsizetype sos = markerAt(rgb, 0xDA);
        QVERIFY(sof > 0 && sos > 0 && markerAt(rgb, 0xEE) > 0);
        // The component ids sit at SOF offset 10, three bytes each, and at SOS offset 5, two bytes
        // each. Renumbering them 1 to 3 leaves the Adobe marker as the only sign of RGB.
        for (int i = 0; i < 3; ++i) {
            rgbByAdobe[sof + 10 + 3 * i] = char(1 + i);
            rgbByAdobe[sos + 5 + 2 * i] = char(1 + i);
        }
        QTest::newRow("RGB by the Adobe marker") << rgbByAdobe;
        QTest::newRow("RGB by the components' names") << withoutSegments(rgb, 0xEE);
        o = {};
        o.components = 4;
        o.lumaH = o.lumaV = 1;
        QTest::newRow("CMYK") << JpegSamples::encoded(photo, o);
        o = {};
        o.lumaH = o.lumaV = 1;
        o.chromaH = o.chromaV = 2;
        QTest::newRow("luminance at half resolution") << JpegSamples::encoded(photo, o);
        QByteArray twelveBits = plain;
        // Offset 4 of the SOF segment is the sample precision.
        twelveBits[markerAt(plain, 0xC0) + 4] = 12;
        QTest::newRow("12 bits") << twelveBits;
        QByteArray heightLater = plain;
        // Offsets 5 and 6 of the SOF segment hold the height; zero there defers it to a DNL
        // marker.
        heightLater[markerAt(plain, 0xC0) + 5] = 0;
        heightLater[markerAt(plain, 0xC0) + 6] = 0;
        QTest::newRow("height left to a DNL marker") << heightLater;
        QTest::newRow("no Huffman tables (libjpeg's defaults)") << withoutSegments(plain, 0xC4);
        QTest::newRow("no quantisation table") << withoutSegments(plain, 0xDB);
        // The chroma's table redefines the luminance's: the chroma has none.
        QByteArray chromaTableMissing = plain;
        const qsizetype chromaTable = markerAt(plain, 0xDB, markerAt(plain, 0xDB) + 1);
        // This guards the layout the edit assumes: a second DQT segment whose table byte defines
        // table 1 at 8-bit precision.
        QVERIFY(chromaTable > 0 && plain[chromaTable + 4] == 1);
        chromaTableMissing[chromaTable + 4] = 0;
        QTest::newRow("chroma quantisation table missing") << chromaTableMissing;
        // Two more codes of one bit than one bit can tell apart, as many
        // fewer of the longest length.
        QByteArray overfull = plain;
        const qsizetype counts = markerAt(plain, 0xC4) + 4; // counts[n] at counts + n
        // Searching down for the longest length with at least two codes keeps the subtraction from
        // going negative. The symbol total then stays the same, so the segment's length still
        // matches.
        int longest = 16;
        while (uchar(overfull[counts + longest]) < 2)
            --longest;
        overfull[counts + 1] = char(uchar(overfull[counts + 1]) + 2);
        overfull[counts + longest] = char(uchar(overfull[counts + longest]) - 2);
        QTest::newRow("Huffman table with too many codes") << overfull;
        // This keeps 300 bytes of entropy data and no EOI.
        QTest::newRow("cut in the scan") << plain.left(scanDataAt(plain) + 300);
        QTest::newRow("cut in the last MCU")
            << QByteArray(plain.left(plain.size() - 5) + QByteArray("\xFF\xD9", 2));
        QTest::newRow("cut in the header") << plain.left(markerAt(plain, 0xC4) + 10);
        QTest::newRow("EOI early in the scan")
            << QByteArray(plain.left(scanDataAt(plain) + 200) + QByteArray("\xFF\xD9", 2) +
                          plain.mid(scanDataAt(plain) + 200));
        QTest::newRow("a second frame after the scan")
            << QByteArray(plain.left(plain.size() - 2) + plain.mid(2));
        o = {};
        o.restartInterval = 2;
        const QByteArray restarts = JpegSamples::encoded(photo, o);
        // The first RST0 is searched for only after the scan start, so it is a real restart
        // marker.
        const qsizetype rst0 = markerAt(restarts, 0xD0, scanDataAt(restarts));
        QVERIFY(rst0 > 0);
        QByteArray wrongNumber = restarts;
        // Turning the first restart into RST3 breaks the 0 to 7 sequence.
        wrongNumber[rst0 + 1] = char(0xD3);
        QTest::newRow("restart marker out of sequence") << wrongNumber;
        QTest::newRow("restart marker missing") << QByteArray(restarts).remove(rst0, 2);
        // A PNG signature ahead of an otherwise valid JPEG means the file does not start with SOI.
        QTest::newRow("not a JPEG") << QByteArray(QByteArray("\x89PNG\r\n\x1A\n", 8) + plain);
        QTest::newRow("empty") << QByteArray();
    }

    void leavesTheRestToLibjpeg() {
        QFETCH(QByteArray, jpeg);
        QVERIFY(!dcDecoded(jpeg));
    }

    // Ends the decoder takes as libjpeg does, with the same pixels.
    void takesHarmlessEnds_data() {
        QTest::addColumn<QByteArray>("jpeg");
        const QByteArray plain = JpegSamples::encoded(JpegSamples::photo(150, 90, 8), {});
        QTest::newRow("no EOI") << plain.left(plain.size() - 2);
        // Forty bytes of 0x5A go between the last MCU and EOI.
        QTest::newRow("bytes after the last MCU")
            << QByteArray(plain.left(plain.size() - 2) + QByteArray(40, '\x5A') + plain.right(2));
        QTest::newRow("fill bytes before EOI")
            << QByteArray(plain.left(plain.size() - 2) + QByteArray(7, '\xFF') + plain.right(2));
        QTest::newRow("bytes after EOI") << QByteArray(plain + QByteArray(100, '\xFF'));
        QTest::newRow("comment and other APP segments") << QByteArray(
            plain.left(2) + QByteArray("\xFF\xFE\x00\x05hey\xFF\xE5\x00\x02", 11) + plain.mid(2));
    }

    void takesHarmlessEnds() {
        QFETCH(QByteArray, jpeg);
        const std::optional<QImage> image = dcDecoded(jpeg);
        QVERIFY(image);
        // Accepting the file is not enough: the pixels must also be exactly libjpeg's.
        QCOMPARE(*image, JpegSamples::libjpegEighth(jpeg));
    }

    // Damaged entropy data, however it is damaged, is either turned down or
    // decoded to libjpeg's very pixels: never another picture, never a crash.
    void damagedDataNeverGivesOtherPixels_data() {
        QTest::addColumn<QByteArray>("jpeg");
        Options restarts;
        restarts.restartInterval = 3;
        Options gray;
        gray.components = 1;
        gray.lumaH = gray.lumaV = 1;
        const QByteArray seeds[] = {JpegSamples::encoded(JpegSamples::photo(120, 96, 1), {}),
                                    JpegSamples::encoded(JpegSamples::photo(120, 96, 2), restarts),
                                    JpegSamples::encoded(JpegSamples::photo(96, 64, 3), gray)};
        // A fixed seed makes every damaged file the same on each run.
        QRandomGenerator random(20261213);
        for (int s = 0; s < 3; ++s) {
            const QByteArray& seed = seeds[s];
            const qsizetype data = scanDataAt(seed);
            for (int i = 0; i < 40; ++i) {
                QByteArray jpeg = seed;
                // The damage point falls between the start of scan data and the end of the file,
                // so headers are never touched. Case 0 draws its own positions instead.
                const qsizetype at = data + random.bounded(seed.size() - data);
                // The four kinds of damage take turns, so each kind gets 10 of the 40 files for
                // every seed.
                switch (i % 4) {
                case 0: // bit flips
                    for (int k = 0; k < 3; ++k) {
                        const qsizetype bit = data + random.bounded(seed.size() - data);
                        jpeg[bit] = char(jpeg[bit] ^ (1 << random.bounded(8)));
                    }
                    break;
                case 1: // a marker or a fill byte in the middle
                    jpeg.insert(at, QByteArray(QByteArray("\xFF", 1) + char(random.bounded(256))));
                    break;
                case 2: // a piece lost
                    jpeg.remove(at, 1 + random.bounded(20));
                    break;
                default: // bytes overwritten
                    // Overwriting stops at the end of the array, so damage near EOI writes fewer
                    // than eight bytes.
                    for (int k = 0; k < 8 && at + k < jpeg.size(); ++k)
                        jpeg[at + k] = char(random.bounded(256));
                    break;
                }
                QTest::addRow("seed %d, damage %d", s, i) << jpeg;
            }
        }
    }

    void damagedDataNeverGivesOtherPixels() {
        QFETCH(QByteArray, jpeg);
        const std::optional<QImage> image = dcDecoded(jpeg);
        // A refusal passes this test; only an accepted file has to match libjpeg.
        if (image)
            QCOMPARE(*image, JpegSamples::libjpegEighth(jpeg));
    }

    // The search's decode of a large JPEG: the DC decoder's pixels, turned
    // upright, when it takes the file; libjpeg's when it does not; the same
    // picture either way.
    void searchDecodeIsLibjpegsPicture_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<int>("orientation");
        // A grain of 25 keeps the photo busy, and at 1/8 scale the 2400x1600 photo decodes to
        // 300x200.
        const QImage photo = JpegSamples::photo(2400, 1600, 21, 25);
        Options o;
        QTest::newRow("baseline 4:2:0, turned by EXIF")
            << withExifOrientation(JpegSamples::encoded(photo, o), 6) << 6;
        o.lumaH = 2;
        o.lumaV = 1;
        o.restartInterval = 5;
        QTest::newRow("baseline 4:2:2 with restarts, mirrored by EXIF")
            << withExifOrientation(JpegSamples::encoded(photo, o), 2) << 2;
        o = {};
        o.progressive = true;
        QTest::newRow("progressive (libjpeg)") << JpegSamples::encoded(photo, o) << 1;
        const QByteArray plain = JpegSamples::encoded(photo, {});
        QTest::newRow("cut in the scan (libjpeg fills in the rest)")
            << plain.left(plain.size() * 2 / 3) << 1;
    }

    void searchDecodeIsLibjpegsPicture() {
        QFETCH(QByteArray, jpeg);
        QFETCH(int, orientation);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = TestTree::writeFile(dir.path(), QStringLiteral("photo.jpg"), jpeg);
        SimilarDecodeError error;
        const std::optional<SimilarInput> input = DecodeForSimilarity(path, &error);
        QVERIFY2(input, qPrintable(error.reason));
        // Orientations 5 to 8 swap the axes, so the reported photo size becomes 1600x2400.
        const bool quarter = orientation >= 5;
        QCOMPARE(QSize(input->photoWidth, input->photoHeight),
                 quarter ? QSize(1600, 2400) : QSize(2400, 1600));
        // The expected picture is libjpeg's own decode with the same orientation applied.
        // Whichever decoder the search used, the result has to equal it.
        QCOMPARE(input->luma, ApplyExifOrientation(JpegSamples::libjpegEighth(jpeg), orientation));
    }
};

// The test runs under a QCoreApplication. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestJpegDcDecoder)
#include "TestJpegDcDecoder.moc"
