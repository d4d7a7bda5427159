#include "core/MappedFile.h"

#include <QFile>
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

        bool failedOnThread = false;
        std::thread other(
            [&] { failedOnThread = !GuardedCopy(copy.data(), map.data(), copy.size()); });
        other.join();
        QVERIFY(failedOnThread);
    }
};

QTEST_GUILESS_MAIN(TestMappedFile)
#include "TestMappedFile.moc"
