/*
 * Shows message boxes, yes/no questions and folder and save dialogs, each under one fixed title
 * and parented to m_owner; filters are turned into Qt's form and chosen paths into native
 * separators.
 */
#include "ui/QtUserPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

const QString kTitle = QStringLiteral("Quorvane");

// Only Information gets an icon; any other value shows none.
QMessageBox::Icon boxIcon(UserPrompts::Icon icon) {
    return icon == UserPrompts::Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon;
}

// "Description | pattern | Description | pattern" (the common dialog's filter
// form) as Qt's "Description (pattern);;...". Other filters pass unchanged.
QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    // A single part or an odd count is not description/pattern pairs. For example, "Text | *.txt"
    // gives "Text (*.txt)".
    if (parts.size() < 2 || parts.size() % 2 != 0)
        return filter;
    QStringList entries;
    for (qsizetype i = 0; i < parts.size(); i += 2)
        entries << parts[i].trimmed() + QStringLiteral(" (") + parts[i + 1].trimmed() +
                       QLatin1Char(')');
    return entries.join(QStringLiteral(";;"));
}

} // namespace

void QtUserPrompts::information(const QString& text, Icon icon) {
    QMessageBox box(boxIcon(icon), kTitle, text, QMessageBox::Ok, m_owner);
    box.exec();
}

bool QtUserPrompts::askYesNo(const QString& text, Icon icon) {
    QMessageBox box(boxIcon(icon), kTitle, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    // Enter answers Yes.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString QtUserPrompts::pickFolder(const QString& title) {
    const QString folder = QFileDialog::getExistingDirectory(m_owner, title, QDir::homePath());
    if (folder.isEmpty())
        return {};
    // No trailing separator except on a root.
    QString native = QDir::toNativeSeparators(folder);
    // Size 3 with a colon second keeps a drive root such as "C:\"; size > 1 keeps "/".
    while (native.size() > 1 && native.endsWith(QDir::separator()) &&
           !(native.size() == 3 && native.at(1) == QLatin1Char(':')))
        native.chop(1);
    return native;
}

QString QtUserPrompts::saveFileName(const QString& title, const QString& filter) {
    // A cancelled dialog returns an empty string, which stays empty.
    return QDir::toNativeSeparators(
        QFileDialog::getSaveFileName(m_owner, title, QString(), toQtFilter(filter)));
}
