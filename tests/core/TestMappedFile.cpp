#include "core/MappedFile.h"

#include <QFile>
#include <QHashFunctions>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kLength = 5 * 4096 + 123;

// A file of kLength bytes whose byte i is i % 251.
int makeFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<char> bytes(static_cast<size_t>(kLength));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) != qint64(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestMappedFile : public QObject {
    Q_OBJECT
private slots:
    void bytesHashSeesEveryByte_data() {
        QTest::addColumn<int>("length");
        for (const int length : {1, 7, 8, 9, 31, 32, 33, 63, 64, 100, 4096, 4099})
            QTest::addRow("%d bytes", length) << length;
    }
    // Equal bytes hash alike, and a change to any one byte (in the blocks of
    // 32, the words after them or the last few) changes the hash, as does
    // one byte more or less: a byte the hash skipped would put files that
    // differ there under one hash, to be compared in full.
    void bytesHashSeesEveryByte() {
        QFETCH(int, length);
        std::vector<char> bytes(size_t(length) + 1);
        for (int i = 0; i <= length; ++i)
            bytes[size_t(i)] = char(i * 37 + 11);
        const quint64 hash = BytesHash(bytes.data(), size_t(length));
        std::vector<char> same(bytes);
        QCOMPARE(BytesHash(same.data(), size_t(length)), hash);
        for (int at = 0; at < length; ++at) {
            std::vector<char> changed(bytes);
            changed[size_t(at)] ^= 0x40;
            if (BytesHash(changed.data(), size_t(length)) == hash)
                QFAIL(qPrintable(QStringLiteral("a change at byte %1 leaves the hash").arg(at)));
        }
        QVERIFY(BytesHash(bytes.data(), size_t(length) + 1) != hash);
        QVERIFY(BytesHash(bytes.data(), size_t(length) - 1) != hash);
    }

    void readsTheFilesBytes() {
        QTemporaryDir dir;
        const int fd = makeFile(dir.filePath(QStringLiteral("a")));
        QVERIFY(fd >= 0);
        MappedFile map(fd, kLength);
        ::close(fd);
        QVERIFY(map.isMapped());
        QCOMPARE(map.length(), kLength);

        std::vector<char> copy(static_cast<size_t>(kLength));
        QVERIFY(GuardedCopy(copy.data(), map.data(), copy.size()));
        QCOMPARE(int(uchar(copy[4096 * 3 + 7])), int((4096 * 3 + 7) % 251));

        bool equal = false;
        QVERIFY(GuardedEqual(map.data(), copy.data(), copy.size(), equal));
        QVERIFY(equal);
        copy.back() ^= 1;
        QVERIFY(GuardedEqual(map.data(), copy.data(), copy.size(), equal));
        QVERIFY(!equal);

        const qint64 offsets[] = {0, 250, 251, kLength - 1};
        char key[4] = {};
        QVERIFY(GuardedGather(map.data(), offsets, 4, key));
        QCOMPARE(int(uchar(key[1])), 250);
        QCOMPARE(int(uchar(key[2])), 0);
        QCOMPARE(int(uchar(key[3])), int((kLength - 1) % 251));
    }

    void mismatchFindsTheFirstDifference_data() {
        QTest::addColumn<qint64>("changed"); // -1: none
        QTest::newRow("none") << qint64(-1);
        QTest::newRow("the first byte") << qint64(0);
        QTest::newRow("the end of a block") << qint64(255);
        QTest::newRow("the start of a block") << qint64(256);
        QTest::newRow("the second page") << qint64(4097);
        QTest::newRow("the last byte") << kLength - 1;
    }

    // Mapped bytes against a copy: the first byte that differs, and the hash
    // of the mapped bytes is that of the copy only when none does.
    void mismatchFindsTheFirstDifference() {
        QFETCH(qint64, changed);
        QTemporaryDir dir;
        const int fd = makeFile(dir.filePath(QStringLiteral("m")));
        QVERIFY(fd >= 0);
        MappedFile map(fd, kLength);
        ::close(fd);
        QVERIFY(map.isMapped());
        std::vector<char> copy(static_cast<size_t>(kLength));
        for (size_t i = 0; i < copy.size(); ++i)
            copy[i] = char(i % 251);
        if (changed >= 0)
            copy[size_t(changed)] ^= 0x40;
        size_t at = 0;
        QVERIFY(GuardedMismatch(map.data(), copy.data(), copy.size(), at));
        QCOMPARE(at, changed >= 0 ? size_t(changed) : copy.size());
        QVERIFY(GuardedMismatch(copy.data(), map.data(), copy.size(), at));
        QCOMPARE(at, changed >= 0 ? size_t(changed) : copy.size());
        size_t hash = 0;
        QVERIFY(GuardedHash(map.data(), copy.size(), hash));
        QCOMPARE(hash == BytesHash(copy.data(), copy.size()), changed < 0);
    }

    // Which pages the page cache holds: a file just written is cached; once
    // evicted it is not; its bytes read the same after its pages are dropped
    // from the mapping.
    void knowsWhichPagesAreCached() {
        QTemporaryDir dir;
        const int fd = makeFile(dir.filePath(QStringLiteral("c")));
        QVERIFY(fd >= 0);
        MappedFile map(fd, kLength);
        QVERIFY(map.isMapped());
        const qint64 offsets[] = {0, 4096 * 2 + 5, kLength - 1};
        QVERIFY(map.pagesCached(offsets, 3));
        char key[3] = {};
        QVERIFY(GuardedGather(map.data(), offsets, 3, key));
        map.dropPages(0, kLength);
        QVERIFY(GuardedGather(map.data(), offsets, 3, key));
        QCOMPARE(int(uchar(key[1])), int((4096 * 2 + 5) % 251));

        map.dropPages(0, kLength); // a mapped page stays in the cache
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        if (map.pagesCached(offsets + 1, 1))
            QSKIP("The file system keeps its pages (a memory file system?)");
        QVERIFY(!map.pagesCached(offsets, 3));
        QVERIFY(GuardedGather(map.data(), offsets, 3, key)); // read from the disk
        QCOMPARE(int(uchar(key[2])), int((kLength - 1) % 251));
        QVERIFY(map.pagesCached(offsets + 2, 1));
    }

    void anEmptyFileIsNotMapped() {
        QTemporaryDir dir;
        const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("e"))).constData(),
                              O_RDWR | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        MappedFile map(fd, 0);
        ::close(fd);
        QVERIFY(!map.isMapped());
    }

    // The file shrinks after it was mapped: reading the lost pages fails, the
    // pages still there read as before, and the process lives on (also on a
    // second thread, and again after the first failure).
    void aFileThatShrinksFailsTheReadNotTheProgram() {
        QTemporaryDir dir;
        const int fd = makeFile(dir.filePath(QStringLiteral("s")));
        QVERIFY(fd >= 0);
        MappedFile map(fd, kLength);
        QVERIFY(map.isMapped());
        QVERIFY(::ftruncate(fd, 4096) == 0);
        ::close(fd);

        std::vector<char> copy(static_cast<size_t>(kLength));
        QVERIFY(!GuardedCopy(copy.data(), map.data(), copy.size()));
        QVERIFY(GuardedCopy(copy.data(), map.data(), 4096));
        bool equal = true;
        QVERIFY(!GuardedEqual(map.data(), copy.data(), copy.size(), equal));
        QVERIFY(equal); // left as it was
        const qint64 offsets[] = {10, 4096 * 4};
        char key[2] = {};
        QVERIFY(!GuardedGather(map.data(), offsets, 2, key));
        size_t at = 7;
        QVERIFY(!GuardedMismatch(map.data(), copy.data(), copy.size(), at));
        QCOMPARE(at, size_t(7)); // left as it was
        size_t hash = 0;
        QVERIFY(!GuardedHash(map.data(), copy.size(), hash));
        QVERIFY(GuardedHash(map.data(), 4096, hash));
        QCOMPARE(hash, size_t(BytesHash(copy.data(), 4096)));

        bool failedOnThread = false;
        std::thread other(
            [&] { failedOnThread = !GuardedCopy(copy.data(), map.data(), copy.size()); });
        other.join();
        QVERIFY(failedOnThread);
    }
};

QTEST_GUILESS_MAIN(TestMappedFile)
#include "TestMappedFile.moc"
