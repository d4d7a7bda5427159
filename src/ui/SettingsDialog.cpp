/*
 * Builds a fixed-size modal dialog of settings controls and moves their values between the
 * widgets, a SettingsControls value, the working SettingsVariables and the SettingsStore.
 * controls() reads every widget into a SettingsControls, and setControls() writes one back; the
 * constructor ends by showing a default-constructed value. openModal() takes a snapshot of the
 * controls before exec(). OK applies the read values to the variables and saves them before
 * closing, while Cancel or Escape rebuilds the controls from that snapshot overlaid with what the
 * store loads. The cache button clears the similar-photo signatures under the store's log folder
 * and reports the outcome through the prompts.
 */
#include "ui/SettingsDialog.h"

#include "core/UserPrompts.h"
#include "settings/SettingsStore.h"
#include "similar/SignatureCache.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Gives a widget its object name and, when tip is not empty, its tooltip, and returns the same
// pointer so that creation, naming and assignment fit in one expression; an empty tip leaves the
// tooltip as it was.
template <typename T> T* named(T* w, const char* name, const QString& tip = QString()) {
    w->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty())
        w->setToolTip(tip);
    return w;
}

} // namespace

SettingsDialog::SettingsDialog(SettingsStore& store, SettingsVariables& variables,
                               UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_store(store), m_variables(variables), m_prompts(prompts) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Fixed border and no title-bar buttons: OK and Cancel are the only ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto* frame = named(new QGroupBox(QStringLiteral("Settings"), this), "fraSettings");
    auto* lblMaximumResult =
        named(new QLabel(QStringLiteral("Max Results:"), frame), "lblMaximumResult");
    m_sldMaxResults = named(new QSlider(Qt::Horizontal, frame), "sldMaxResults");
    // With these steps an arrow key moves the slider by 1000 and Page Up or Page Down by 50000,
    // and a tick is drawn every 100000 across the range from kMinResults to kMaxResults.
    m_sldMaxResults->setRange(SettingsControls::kMinResults, SettingsControls::kMaxResults);
    m_sldMaxResults->setSingleStep(1000);
    m_sldMaxResults->setPageStep(50000);
    m_sldMaxResults->setTickPosition(QSlider::TicksBelow);
    m_sldMaxResults->setTickInterval(100000);
    m_sldMaxResults->setMinimumWidth(260);
    auto* lblValue = named(new QLabel(frame), "lblMaxResultsValue");
    lblValue->setMinimumWidth(60);
    // The number beside the slider is written only through this connection, each time the value
    // changes; nothing else sets its text.
    connect(m_sldMaxResults, &QSlider::valueChanged, lblValue,
            [lblValue](int v) { lblValue->setText(QString::number(v)); });

    auto* lblAccuracy = named(new QLabel(QStringLiteral("Accuracy:"), frame), "lblAccuracy");
    m_optLow =
        named(new QRadioButton(QStringLiteral("Low"), frame), "optLow", QStringLiteral("Low"));
    m_optModerate = named(new QRadioButton(QStringLiteral("Moderate"), frame), "optModerate",
                          QStringLiteral("Moderate"));
    m_optHigh =
        named(new QRadioButton(QStringLiteral("High"), frame), "optHigh", QStringLiteral("High"));
    m_optExact = named(new QRadioButton(QStringLiteral("Exact"), frame), "optExact",
                       QStringLiteral("Exact"));
    m_optExact->setToolTip(
        QStringLiteral("Compare every byte: slower, never groups files that differ"));
    // A QButtonGroup is exclusive by default, so checking one accuracy button unchecks the other
    // three, and controls() sees at most one checked.
    auto* group = new QButtonGroup(this);
    group->addButton(m_optLow);
    group->addButton(m_optModerate);
    group->addButton(m_optHigh);
    group->addButton(m_optExact);

    m_chkSimilarPhotos = named(
        new QCheckBox(
            QStringLiteral(
                "Find similar photos (resized, re-encoded, turned) instead of identical files"),
            frame),
        "chkSimilarPhotos",
        QStringLiteral("Decode the photos and group those that show the same picture"));
    auto* cmdClearSimilarCache = named(
        new QPushButton(QStringLiteral("Clear Similar-Photo Cache"), frame), "cmdClearSimilarCache",
        QStringLiteral("Forget the similar-photo signatures kept from earlier searches"));
    // With autoDefault off, pressing Enter in the dialog does not click this button.
    cmdClearSimilarCache->setAutoDefault(false);
    connect(cmdClearSimilarCache, &QPushButton::clicked, this, &SettingsDialog::clearSimilarCache);

    auto* fraSearch = named(new QGroupBox(QStringLiteral("Search"), frame), "fraSearch");
    m_chkCrashProtection =
        named(new QCheckBox(QStringLiteral("Crash Protection"), fraSearch), "chkCrashProtection");
    m_chkZeroByteFiles = named(new QCheckBox(QStringLiteral("Search zero byte files"), fraSearch),
                               "chkZeroByteFiles");
    m_chkHiddenFiles =
        named(new QCheckBox(QStringLiteral("Search hidden files"), fraSearch), "chkHiddenFiles");
    m_chkReadOnlyFiles = named(new QCheckBox(QStringLiteral("Search read-only files"), fraSearch),
                               "chkReadOnlyFiles");

    auto* fraCleanup = named(new QGroupBox(QStringLiteral("Removing files"), frame), "fraCleanup");
    m_chkConfirmCopies = named(
        new QCheckBox(QStringLiteral("Confirm identical copies before removing files"), fraCleanup),
        "chkConfirmCopies",
        QStringLiteral("Before a file is deleted or moved, read it and a copy that stays, and keep "
                       "it when they differ"));

    auto* cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK", QStringLiteral("OK"));
    auto* cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel",
                            QStringLiteral("Cancel"));
    // OK and Cancel are not auto-default either, so Enter on its own neither applies nor cancels
    // anything.
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &SettingsDialog::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &SettingsDialog::reject);

    auto* maxRow = new QHBoxLayout;
    maxRow->addWidget(lblMaximumResult);
    maxRow->addWidget(m_sldMaxResults, 1);
    maxRow->addWidget(lblValue);
    auto* accuracyRow = new QHBoxLayout;
    accuracyRow->addWidget(lblAccuracy);
    accuracyRow->addWidget(m_optLow);
    accuracyRow->addWidget(m_optModerate);
    accuracyRow->addWidget(m_optHigh);
    accuracyRow->addWidget(m_optExact);
    accuracyRow->addStretch();
    auto* searchLayout = new QVBoxLayout(fraSearch);
    searchLayout->addWidget(m_chkCrashProtection);
    searchLayout->addWidget(m_chkZeroByteFiles);
    searchLayout->addWidget(m_chkHiddenFiles);
    searchLayout->addWidget(m_chkReadOnlyFiles);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(maxRow);
    frameLayout->addLayout(accuracyRow);
    auto* similarRow = new QHBoxLayout;
    similarRow->addWidget(m_chkSimilarPhotos);
    similarRow->addStretch();
    similarRow->addWidget(cmdClearSimilarCache);
    frameLayout->addLayout(similarRow);
    frameLayout->addWidget(fraSearch);
    auto* cleanupLayout = new QVBoxLayout(fraCleanup);
    cleanupLayout->addWidget(m_chkConfirmCopies);
    frameLayout->addWidget(fraCleanup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Until a caller passes loaded values to setControls, the dialog shows a default-constructed
    // SettingsControls.
    setControls(SettingsControls{});
}

SettingsControls SettingsDialog::controls() const {
    SettingsControls c;
    c.sldMaxResults = m_sldMaxResults->value();
    // Exact is tested first, then High, then Moderate; when none of the four is checked, the
    // result falls back to Low.
    c.accuracy = m_optExact->isChecked()      ? SettingsControls::Accuracy::Exact
                 : m_optHigh->isChecked()     ? SettingsControls::Accuracy::High
                 : m_optModerate->isChecked() ? SettingsControls::Accuracy::Moderate
                                              : SettingsControls::Accuracy::Low;
    c.chkCrashProtection = m_chkCrashProtection->isChecked();
    c.chkZeroByteFiles = m_chkZeroByteFiles->isChecked();
    c.chkHiddenFiles = m_chkHiddenFiles->isChecked();
    c.chkReadOnlyFiles = m_chkReadOnlyFiles->isChecked();
    c.chkConfirmCopies = m_chkConfirmCopies->isChecked();
    c.chkSimilarPhotos = m_chkSimilarPhotos->isChecked();
    return c;
}

void SettingsDialog::setControls(const SettingsControls& c) {
    m_sldMaxResults->setValue(c.sldMaxResults);
    m_optLow->setChecked(c.accuracy == SettingsControls::Accuracy::Low);
    m_optModerate->setChecked(c.accuracy == SettingsControls::Accuracy::Moderate);
    m_optHigh->setChecked(c.accuracy == SettingsControls::Accuracy::High);
    m_optExact->setChecked(c.accuracy == SettingsControls::Accuracy::Exact);
    m_chkCrashProtection->setChecked(c.chkCrashProtection);
    m_chkZeroByteFiles->setChecked(c.chkZeroByteFiles);
    m_chkHiddenFiles->setChecked(c.chkHiddenFiles);
    m_chkReadOnlyFiles->setChecked(c.chkReadOnlyFiles);
    m_chkConfirmCopies->setChecked(c.chkConfirmCopies);
    m_chkSimilarPhotos->setChecked(c.chkSimilarPhotos);
}

void SettingsDialog::openModal() {
    // The snapshot is taken before exec() so that reject, which runs inside exec(), can restore
    // from it; exec() returns only once the dialog has closed.
    m_atOpening = controls();
    exec();
}

void SettingsDialog::ok() {
    // The controls are read once, and that same value goes to both the working variables and the
    // store; only then does accept end exec() in openModal.
    const SettingsControls c = controls();
    c.ApplySettings(m_variables);
    c.save(m_store);
    accept();
}

void SettingsDialog::clearSimilarCache() {
    // pathIn builds the cache location from the store's log folder, and the bool that clear
    // returns picks which of the two messages is shown; the dialog stays open either way.
    if (SignatureCache::clear(SignatureCache::pathIn(m_store.strLogFolder())))
        m_prompts.information(QStringLiteral("The similar-photo cache has been cleared."));
    else
        m_prompts.information(QStringLiteral("The similar-photo cache could not be cleared."),
                              UserPrompts::Icon::Information);
}

void SettingsDialog::reject() {
    // Nothing is stored and no variable changes; the controls go back to the
    // stored settings, so that a later scan does not use cancelled values.
    SettingsControls restored = m_atOpening;
    // Starting from the opening snapshot means any field that load does not set from the store
    // keeps the value it had when the dialog opened.
    restored.load(m_store);
    setControls(restored);
    QDialog::reject();
}
