#include <QTest>
class TestFileOpsWindow : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestFileOpsWindow)
#include "TestFileOpsWindow.moc"
