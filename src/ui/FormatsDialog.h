#pragma once

#include "settings/FormatCatalogue.h"

#include <QDialog>

class QListWidget;
class UserPrompts;

// "Select Photo Formats": the catalogue with a check box per row.
// Checked rows are included in the scan, unchecked ones excluded. Made anew
// at each opening from the include caption; OK leaves the two new pattern
// strings in includePatterns() and excludePatterns().
class FormatsDialog : public QDialog {
    Q_OBJECT
public:
    FormatsDialog(const QString& includeCaption, UserPrompts& prompts, QWidget* parent = nullptr);

    FormatCatalogue::Selection selection() const;
    void setSelection(const FormatCatalogue::Selection& selection);

    const QString& includePatterns() const { return m_include; }
    const QString& excludePatterns() const { return m_exclude; }

private:
    void selectAndClearCurrent(const FormatCatalogue::Selection& selection);
    void ok();

    UserPrompts& m_prompts;
    QListWidget* m_lstFormats = nullptr;
    QString m_include;
    QString m_exclude;
};
