/*
 * Helpers shared by the file-command tests: a gate that records each disable and enable call in
 * order, a builder that turns file paths into result rows with chosen indexes checked, and helpers
 * that remove write permission from a file or stamp it with a fixed modification time.
 */
#pragma once

#include "results/ResultsModel.h"
#include "results/Step3Display.h"

#include "RecordingDisplay.h"
#include "TestTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class RecordingGate final : public CommandGate {
public:
    QStringList calls;
    void DisableCommands() override { calls << QStringLiteral("disable"); }
    void EnableCommands() override { calls << QStringLiteral("enable"); }
};

using TestTree::testHome;

/* Rows pair up by index: paths 0 and 1 get group 1, paths 2 and 3 get group 2, and so on. Each
   size is read from disk when the row is built. */
inline std::vector<ResultRow> rowsFor(const QStringList& paths, const QList<int>& checked = {}) {
    std::vector<ResultRow> rows;
    for (int i = 0; i < paths.size(); ++i) {
        ResultRow r;
        r.fullPath = paths.at(i);
        r.size = QFileInfo(paths.at(i)).size();
        r.group = i / 2 + 1;
        r.checked = checked.contains(i);
        rows.push_back(r);
    }
    return rows;
}

inline void setReadOnly(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

inline QDateTime oldTime() {
    return QDateTime(QDate(2011, 4, 5), QTime(6, 7, 8));
}

inline void setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(when, QFileDevice::FileModificationTime);
}
