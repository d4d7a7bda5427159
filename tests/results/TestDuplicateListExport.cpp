/*
 * Qt Test cases for turning the grid into a plain-text report and sending it to the clipboard or
 * to a file. The report uses CRLF line ends throughout. Each group gets a header with its number
 * and file size, followed by its paths indented by four spaces, with an empty line between groups.
 * The clipboard gets the text with no final line end, while a file gets exactly one. The cases
 * also cover a cancelled save dialog, an empty grid, a write that fails under a lowered file size
 * limit, and the export menu command that first offers to clear resolved rows.
 */
#include "Step3Fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Windows-style line end, used by every line of the report whatever the platform.
const QString kNl = QStringLiteral("\r\n");

// Group 0 with two files of 2048 bytes, group 1 with two files of 5 bytes.
void twoGroups(Step3Fixture& f) {
    f.addDuplicate(QStringLiteral("/p/a/one.jpg"), 2048, 0);
    f.addDuplicate(QStringLiteral("/p/b/one.jpg"), 2048, 0);
    f.addDuplicate(QStringLiteral("/q/a/two.jpg"), 5, 1);
    f.addDuplicate(QStringLiteral("/q/b/two.jpg"), 5, 1);
    f.build();
}

// The report expected from twoGroups: 2048 bytes shows as "2.00 KB" and 5 bytes as "5 bytes". It
// starts with one line end before group 0, puts an empty line between the groups and ends right
// after the last path.
QString twoGroupsReport() {
    auto n = [](const char* p) { return Step3Fixture::nat(QString::fromLatin1(p)); };
    return kNl + QStringLiteral("Duplicate Group: 0;     File size: 2.00 KB") + kNl +
           QStringLiteral("    ") + n("/p/a/one.jpg") + kNl + QStringLiteral("    ") +
           n("/p/b/one.jpg") + kNl + kNl +
           QStringLiteral("Duplicate Group: 1;     File size: 5 bytes") + kNl +
           QStringLiteral("    ") + n("/q/a/two.jpg") + kNl + QStringLiteral("    ") +
           n("/q/b/two.jpg");
}

// Scoped limit on how large a file this process may write, used to make a write fail partway.
// SIGXFSZ is ignored, so passing the limit makes the write call fail instead of the default action
// ending the process. The destructor puts back both the old limit and the old handler.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit changes; the hard limit stays as it was, so the destructor can raise
        // the soft limit back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The whole limit as it was before, restored as one value.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class TestDuplicateListExport : public QObject {
    Q_OBJECT
private slots:
    void reportLayout() {
        Step3Fixture f;
        twoGroups(f);
        QCOMPARE(DuplicateListExport::exportText(f.model), twoGroupsReport());
    }

    // A first group other than 0 is preceded by two line ends rather than one, so the report opens
    // with two empty lines.
    void reportThatStartsAfterGroupZeroHasTwoLeadingEmptyLines() {
        Step3Fixture f;
        f.addDuplicate(QStringLiteral("/a/x.jpg"), 10, 3);
        f.addDuplicate(QStringLiteral("/b/x.jpg"), 10, 3);
        f.build();
        QCOMPARE(DuplicateListExport::exportText(f.model),
                 kNl + kNl + QStringLiteral("Duplicate Group: 3;     File size: 10 bytes") + kNl +
                     QStringLiteral("    ") + Step3Fixture::nat(QStringLiteral("/a/x.jpg")) + kNl +
                     QStringLiteral("    ") + Step3Fixture::nat(QStringLiteral("/b/x.jpg")));
    }

    // A file name may hold a line break; its path is quoted so that the
    // report keeps one path a line. Ordinary names stay as they are.
    void namesWithLineBreaksStayOnTheirLine() {
        Step3Fixture f;
        // Three names: one with a line break, one with a tab and quotes, and one with quotes and a
        // backslash but no control character.
        f.addDuplicate(QStringLiteral("/p/two\nlines.jpg"), 10, 0);
        f.addDuplicate(QStringLiteral("/p/tab\there \"q\".jpg"), 10, 0);
        f.addDuplicate(QStringLiteral("/p/plain \"q\" \\x.jpg"), 10, 0);
        f.build();
        const QString text = DuplicateListExport::exportText(f.model);
        // Once every CRLF is removed, no bare line feed may remain. A raw "\n" in a path would
        // otherwise split that path across two lines.
        QVERIFY(!QString(text).remove(kNl).contains(QLatin1Char('\n')));
        const QStringList lines = text.split(kNl);
        // The five lines are the empty first line, the group header and the three paths.
        QCOMPARE(lines.size(), 5);
        // The grid lists a group's files in path order.
        QCOMPARE(lines[2], QStringLiteral("    ") +
                               Step3Fixture::nat(QStringLiteral("/p/plain \"q\" \\x.jpg")));
        // Only a name that holds a control character is quoted. Inside the quotes the tab becomes
        // \t and each quote becomes \", while the plain name above keeps its quotes and backslash
        // raw.
        QCOMPARE(lines[3], QStringLiteral("    \"") +
                               Step3Fixture::nat(QStringLiteral("/p/tab\\there \\\"q\\\".jpg")) +
                               QStringLiteral("\""));
        QCOMPARE(lines[4], QStringLiteral("    \"") +
                               Step3Fixture::nat(QStringLiteral("/p/two\\nlines.jpg")) +
                               QStringLiteral("\""));
    }

    void clipboardGetsTheTextWithoutAFinalLineEnd() {
        Step3Fixture f;
        twoGroups(f);
        // The clipboard export shows its message with no icon and also puts it on the status line.
        // The status line then returns to the Step 3 summary.
        f.exporter.ExportDuplicateList(DuplicateListExport::Kind::Clipboard);
        QCOMPARE(f.clipboard, twoGroupsReport());
        QCOMPARE(f.prompts.lastMessage(),
                 QStringLiteral("Duplicate files list copied to clipboard succesfully!"));
        QCOMPARE(f.prompts.shown.last().icon, UserPrompts::Icon::None);
        QVERIFY(f.display.statusLines.contains(
            QStringLiteral("Duplicate files list copied to clipboard succesfully!")));
        QVERIFY(f.display.status().startsWith(QStringLiteral("Step 3. Manage Duplicates")));
    }

    void fileGetsTheTextAndOneLineEnd() {
        QTemporaryDir dir;
        // The chosen name is used exactly as given, with no .txt added.
        const QString fileName = dir.filePath(QStringLiteral("list")); // no extension added
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 10000 bytes is far longer than the report. Any leftover "x" would mean the file was not
        // truncated before the report was written.
        old.write(QByteArray(10000, 'x')); // longer than the report: it must not linger
        old.close();

        Step3Fixture f;
        twoGroups(f);
        f.prompts.fileNames.enqueue(fileName);
        f.exporter.ExportDuplicateList(DuplicateListExport::Kind::Txt);

        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is read as UTF-8 and must hold the report plus exactly one CRLF.
        QCOMPARE(QString::fromUtf8(file.readAll()), twoGroupsReport() + kNl);
        const auto& save = f.prompts.shown.first();
        QCOMPARE(save.kind, QStringLiteral("save"));
        QCOMPARE(save.text, QStringLiteral("Export Duplicate List"));
        QCOMPARE(save.filter, QStringLiteral("Text File *.txt | *.txt"));
        const QString done =
            QStringLiteral("Duplicate files list saved succesfully to: ") + fileName;
        QCOMPARE(f.prompts.lastMessage(), done);
        QVERIFY(f.display.statusLines.contains(done));
        QVERIFY(f.display.status().startsWith(QStringLiteral("Step 3. Manage Duplicates")));
    }

    void cancelledSaveDialogWritesNothing() {
        QTemporaryDir dir;
        Step3Fixture f;
        twoGroups(f);
        const QString summary = f.display.status();
        // No file name is queued, so the save prompt returns none, the same as a cancel. Nothing
        // is written, no message is shown, and the summary stays word for word the same.
        f.exporter.ExportDuplicateList(DuplicateListExport::Kind::Txt);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(f.prompts.messages(), QStringList());
        QCOMPARE(f.display.status(), summary);
    }

    void emptyGridExportsNothing() {
        Step3Fixture f;
        // With no rows the export returns before any dialog, status text or clipboard write.
        f.exporter.ExportDuplicateList(DuplicateListExport::Kind::Clipboard);
        QVERIFY(f.prompts.shown.isEmpty());
        QVERIFY(f.display.statusLines.isEmpty());
        QVERIFY(f.clipboard.isEmpty());
    }

    void failedWriteKeepsTheOldFileAndSaysSo() {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("list.txt"));
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous list");
        old.close();

        Step3Fixture f;
        // 200 rows in 100 groups make a report far larger than the 512-byte limit below, so the
        // write has to fail partway through.
        for (int i = 0; i < 200; ++i)
            f.addDuplicate(QStringLiteral("/photos/folder%1/picture.jpg").arg(i), 10, i / 2);
        f.build();
        f.prompts.fileNames.enqueue(fileName);
        {
            // A full disk, as far as this process can tell.
            FileSizeLimit limit(512);
            // The braces end the limit right after the export, so the checks below can reopen the
            // file without hitting it.
            f.exporter.ExportDuplicateList(DuplicateListExport::Kind::Txt);
        }
        const QString failed = QStringLiteral(
            "An unexpected error has accured! Please make sure the disk is not full or write "
            "protected.");
        // The failure is shown with the Information icon and repeated on the status line. The
        // summary then comes back.
        QCOMPARE(f.prompts.lastMessage(), failed);
        QCOMPARE(f.prompts.shown.last().icon, UserPrompts::Icon::Information);
        QVERIFY(f.display.statusLines.contains(failed));
        QVERIFY(f.display.status().startsWith(QStringLiteral("Step 3. Manage Duplicates")));
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The old file must still hold its old bytes after the failed write.
        QCOMPARE(old.readAll(), QByteArray("previous list"));
    }

    void refusedClipboardIsAFailure() {
        Step3Fixture f;
        twoGroups(f);
        // A clipboard that will not take the text goes down the same error path as a failed file
        // write.
        f.clipboardRefuses = true;
        f.exporter.ExportDuplicateList(DuplicateListExport::Kind::Clipboard);
        QVERIFY(f.prompts.lastMessage().startsWith(QStringLiteral("An unexpected error")));
    }

    // Row 3 is in group 1, a group of two. Answering yes clears that group and leaves 2 rows to
    // export; answering no exports all 4 rows.
    void menuEntryOffersToClearFirst_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("rowsExported");
        QTest::newRow("yes clears") << true << 2;
        QTest::newRow("no keeps handled rows") << false << 4;
    }
    void menuEntryOffersToClearFirst() {
        QFETCH(bool, answer);
        QFETCH(int, rowsExported);
        // Records the order of the command gate's calls: the commands are disabled once before the
        // work and enabled once after it.
        struct Gate final : CommandGate {
            QStringList calls;
            void DisableCommands() override { calls << QStringLiteral("disable"); }
            void EnableCommands() override { calls << QStringLiteral("enable"); }
        } gate;
        Step3Fixture f;
        twoGroups(f);
        f.model.setManaged(3);
        f.prompts.answers.enqueue(answer);
        f.exporter.exportCommand(DuplicateListExport::Kind::Clipboard, f.clearing, gate);
        QCOMPARE(f.prompts.shown.first().text,
                 QStringLiteral("Clear Resolved Duplicates from the list before proceed?"));
        QCOMPARE(f.prompts.shown.first().icon, UserPrompts::Icon::None);
        // Each path line starts with CRLF followed by four spaces, so counting that pair counts
        // the exported paths.
        QCOMPARE(f.clipboard.count(kNl + QStringLiteral("    ")), rowsExported);
        QCOMPARE(gate.calls, (QStringList{QStringLiteral("disable"), QStringLiteral("enable")}));
    }

    void everyGroupResolvedLeavesNothingToExport() {
        Step3Fixture f;
        twoGroups(f);
        // Rows 0 and 2 each leave a group of two with a single unmanaged row, so clearing removes
        // both groups.
        f.model.setManaged(0);
        f.model.setManaged(2);
        f.prompts.answers.enqueue(true);
        struct : CommandGate {
            void DisableCommands() override {}
            void EnableCommands() override {}
        } gate;
        f.exporter.exportCommand(DuplicateListExport::Kind::Clipboard, f.clearing, gate);
        QCOMPARE(f.model.count(), 0);
        // After clearing, the grid is empty, so the export stops without a message of its own and
        // only the question remains.
        QCOMPARE(f.prompts.messages().size(), 1); // the question only
        QVERIFY(f.display.status().contains(QStringLiteral("Duplicates: 0;")));
    }
};

QTEST_GUILESS_MAIN(TestDuplicateListExport)
#include "TestDuplicateListExport.moc"
