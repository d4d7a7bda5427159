#pragma once

#include "settings/SettingsControls.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QSlider;
class SettingsStore;
class UserPrompts;

// The settings dialog. Its controls hold the run's working
// settings; it stays loaded, hidden between openings, for the whole run.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(SettingsStore& store, SettingsVariables& variables, UserPrompts& prompts,
                   QWidget* parent = nullptr);

    SettingsControls controls() const;
    void setControls(const SettingsControls& controls);

    // Shows the dialog modally. The controls are restored to what they showed
    // at opening, or to the stored settings, when it is cancelled.
    void openModal();

    // Cancel, and Escape: back to the stored settings, nothing stored.
    void reject() override;

private:
    void ok();
    void clearSimilarCache();

    SettingsStore& m_store;
    SettingsVariables& m_variables;
    UserPrompts& m_prompts;
    SettingsControls m_atOpening;
    QSlider* m_sldMaxResults = nullptr;
    QRadioButton* m_optLow = nullptr;
    QRadioButton* m_optModerate = nullptr;
    QRadioButton* m_optHigh = nullptr;
    QRadioButton* m_optExact = nullptr;
    QCheckBox* m_chkCrashProtection = nullptr;
    QCheckBox* m_chkZeroByteFiles = nullptr;
    QCheckBox* m_chkHiddenFiles = nullptr;
    QCheckBox* m_chkReadOnlyFiles = nullptr;
    QCheckBox* m_chkConfirmCopies = nullptr;
    QCheckBox* m_chkSimilarPhotos = nullptr;
};
