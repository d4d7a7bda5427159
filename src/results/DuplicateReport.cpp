/*
 * Builds the report in one pass over rows already ordered by group. A header opens each run of
 * equal group numbers, and each row adds one indented path; a false return from progress drops the
 * whole text.
 */
#include "results/DuplicateReport.h"

#include "core/Formatting.h"

QString DuplicateReportText(const std::vector<ResultRow>& rows,
                            const std::function<bool(double)>& progress) {
    const QString crLf = QStringLiteral("\r\n");
    const QString indent = QStringLiteral("    ");
    const size_t n = rows.size();
    qsizetype length = 0;
    for (const ResultRow& r : rows)
        length += r.fullPath.size() + 6;
    QString text;
    // Each path needs four blanks and a CR LF, plus 32 more characters per row for headers: three
    // 10-character paths reserve 48 + 96 = 144.
    text.reserve(length + 64 * qsizetype(n) / 2);

    bool haveGroup = false;
    qint32 previousGroup = 0;
    for (size_t i = 0; i < n; ++i) {
        // For 4 rows progress sees 0, 25, 50 and 75.
        if (progress && !progress(100.0 / double(n) * double(i)))
            return {};
        const ResultRow& r = rows[i];
        if (!haveGroup || r.group != previousGroup) {
            haveGroup = true;
            previousGroup = r.group;
            text += crLf;
            if (r.group != 0)
                text += crLf;
            text += QStringLiteral("Duplicate Group: ") + QString::number(r.group) +
                    QStringLiteral(";     File size: ") + FormatSize(r.size) + crLf;
        } else {
            text += crLf;
        }
        text += indent;
        // A name with a line break in it would split its line in two.
        text += QuotePathForLine(r.fullPath);
    }
    return text;
}
