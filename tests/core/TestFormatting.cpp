/*
 * Checks the text helpers of core/Formatting.h against data tables: byte counts in 1024-based
 * units with three significant digits, seconds as hh:mm:ss, rounding of halves to even, elapsed
 * time from two millisecond stamps, and quoting of paths that carry control characters.
 */
#include "core/Formatting.h"

#include <QTest>

class TestFormatting : public QObject {
    Q_OBJECT
private slots:
    void formatSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 bytes";
        // Counts below 1024, negative ones included, stay in bytes.
        QTest::newRow("negative") << qint64(-5) << "-5 bytes";
        QTest::newRow("1023") << qint64(1023) << "1023 bytes";
        QTest::newRow("1 KB") << qint64(1024) << "1.00 KB";
        QTest::newRow("1.5 KB") << qint64(1536) << "1.50 KB";
        QTest::newRow("10 KB") << qint64(10240) << "10.0 KB";
        QTest::newRow("100 KB") << qint64(102400) << "100 KB";
        QTest::newRow("999 KB") << qint64(1023999) << "999 KB";
        // 1024000 bytes is 1000 KB, which already moves to MB: 1024000 / 1048576 = 0.977, shown as
        // 0.98.
        QTest::newRow("0.98 MB") << qint64(1024000) << "0.98 MB";
        QTest::newRow("1.50 MB") << qint64(1572864) << "1.50 MB";
        QTest::newRow("10 MB") << qint64(10485760) << "10.0 MB";
        QTest::newRow("100 MB") << qint64(104857600) << "100 MB";
        QTest::newRow("0.98 GB") << qint64(1048576000) << "0.98 GB";
        QTest::newRow("10 GB") << qint64(10737418240) << "10.0 GB";
        QTest::newRow("100 GB") << qint64(107374182400) << "100 GB";
        QTest::newRow("0.98 TB") << qint64(1073741824000) << "0.98 TB";
        // 300000 / 1024 = 292.97, shown as 292, just as 999.999 KB above is shown as 999.
        QTest::newRow("300,000 bytes") << qint64(300000) << "292 KB";
        // Above 16 MiB an exact count keeps its last byte.
        QTest::newRow("16 MiB + 1") << qint64(16777217) << "16.0 MB";
    }
    void formatSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormatSize(bytes), text);
    }

    void formatDuration_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // Hours, minutes and seconds each take two digits.
        QTest::newRow("0") << 0 << "00:00:00";
        QTest::newRow("59") << 59 << "00:00:59";
        QTest::newRow("61") << 61 << "00:01:01";
        QTest::newRow("3599") << 3599 << "00:59:59";
        QTest::newRow("3661") << 3661 << "01:01:01";
        QTest::newRow("359999") << 359999 << "99:59:59";
        // 360000 seconds is 100 hours: the hours stay at 99 while minutes and seconds come from
        // the remainder, so 363599 (100:59:59) also reads 99:59:59.
        QTest::newRow("360000") << 360000 << "99:00:00";
        QTest::newRow("363599") << 363599 << "99:59:59";
        QTest::newRow("-5") << -5 << "-1:00:-5";
    }
    void formatDuration() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatDuration(seconds), text);
    }

    void roundHalfEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("rounded");
        // Exact halves go to the even neighbour (0.5 to 0, 2.5 to 2, 12.5 to 12); 2.51 lies above
        // the half and goes to 3.
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("1.5") << 1.5 << qint64(2);
        QTest::newRow("2.5") << 2.5 << qint64(2);
        QTest::newRow("2.51") << 2.51 << qint64(3);
        QTest::newRow("12.5") << 12.5 << qint64(12);
    }
    void roundHalfEven() {
        QFETCH(double, value);
        QFETCH(qint64, rounded);
        QCOMPARE(RoundHalfEven(value), rounded);
    }

    void elapsedSecondsRoundsHalfToEven() {
        // The stamps act as milliseconds: (3500 - 1000) / 1000 = 2.5 rounds to 2, (4500 - 1000) /
        // 1000 = 3.5 rounds to 4, and 1.499 rounds to 1.
        QCOMPARE(ElapsedSeconds(1000, 3500), 2);
        QCOMPARE(ElapsedSeconds(1000, 4500), 4);
        QCOMPARE(ElapsedSeconds(0, 1499), 1);
    }

    void quotePathForLine_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        // A path with no control character passes unchanged, spaces, quotes and backslashes
        // included.
        QTest::newRow("plain") << "/photos/a.jpg"
                               << "/photos/a.jpg";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("space and non-ASCII") << QString::fromUtf8("/fotos/Überblick 1.jpg")
                                             << QString::fromUtf8("/fotos/Überblick 1.jpg");
        QTest::newRow("quote alone stays") << "/a \"b\".jpg"
                                           << "/a \"b\".jpg";
        QTest::newRow("backslash alone stays") << "/a\\b.jpg"
                                               << "/a\\b.jpg";
        // One control character puts the whole path in double quotes, with newline, carriage
        // return and tab written as \n, \r and \t, and any quote or backslash in it escaped as
        // well.
        QTest::newRow("newline") << "/a\nb.jpg"
                                 << "\"/a\\nb.jpg\"";
        QTest::newRow("carriage return") << "/a\rb"
                                         << "\"/a\\rb\"";
        QTest::newRow("tab") << "/a\tb"
                             << "\"/a\\tb\"";
        QTest::newRow("newline with quote and backslash") << "/x\"y\\z\n"
                                                          << "\"/x\\\"y\\\\z\\n\"";
        // Other control characters, and 0x7f, are written as \x with two hex digits; U+0085 below
        // is not treated as one.
        QTest::newRow("escape char") << QStringLiteral("/a\x1b[0m") << "\"/a\\x1b[0m\"";
        QTest::newRow("delete char") << QStringLiteral("/a\x7f") << "\"/a\\x7f\"";
        QTest::newRow("leading control") << QStringLiteral("\x01/a") << "\"\\x01/a\"";
        QTest::newRow("C1 control is not quoted") << QString(QChar(0x85)) << QString(QChar(0x85));
    }
    void quotePathForLine() {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QCOMPARE(QuotePathForLine(path), line);
    }
};

QTEST_GUILESS_MAIN(TestFormatting)
#include "TestFormatting.moc"
