/*
 * Builds Step 2: labels on the status strip, the page's counters with their captions and two
 * divider lines, the progress bar and the picture buttons. scanCommand checks Step 1's inputs.
 * StartScan then enters the BusyGate as Scan, resets and shows the counters, and runs a ScanEngine
 * in the call, passing this area to it. Reports arrive through setText and setProgress, which only
 * store values and mark them dirty. flush writes them to the widgets, and runs before the step
 * buttons, the finish buttons or the stop button change.
 */
#include "ui/ScanArea.h"

#include "core/BusyGate.h"
#include "core/UserPrompts.h"
#include "ui/CaptionFit.h"
#include "ui/PictureButton.h"
#include "ui/StatusLabel.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QProgressBar>
#include <cmath>

namespace {

// Where the user guide will be; the guide itself comes with the presentation.

QLabel* makeLabel(const QString& name, const QString& text, Qt::Alignment align, QWidget* parent) {
    // Every caption and counter is made hidden; StartScan shows them all. The given alignment is
    // combined with vertical centring.
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(align | Qt::AlignVCenter);
    // The counters are the page's content: larger than the status bar's text.
    QFont f = l->font();
    f.setPointSizeF(11);
    l->setFont(f);
    l->hide();
    return l;
}

} // namespace

ScanArea::ScanArea(const Session& session, QWidget* page, QWidget* status) : m_session(session) {
    buildStatus(status);
    buildControls(page);
}

ScanArea::~ScanArea() = default;

void ScanArea::buildStatus(QWidget* status) {
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    m_lblStep2Message = StatusLabel(QStringLiteral("lblStep2Message"),
                                    QStringLiteral("Step 2. Scan Summary"), status);
    PlaceTwips(m_lblStep2Message, 165, 240, 10260, 255);
    // The two time labels are right-aligned and stay empty until StartScan fills them.
    m_lblElapsedTime = StatusLabel(QStringLiteral("lblElapsedTime"), QString(), status, right);
    PlaceTwips(m_lblElapsedTime, 10560, 120, 2175, 255);
    m_lblTimeRemaining = StatusLabel(QStringLiteral("lblTimeRemaining"), QString(), status, right);
    PlaceTwips(m_lblTimeRemaining, 10560, 360, 2175, 255);
}

void ScanArea::buildControls(QWidget* page) {
    const auto left = Qt::AlignLeft;
    const auto right = Qt::AlignRight;
    const auto centre = Qt::AlignHCenter;

    m_lblFilesScannedLabel = makeLabel(QStringLiteral("lblFilesScannedLabel"),
                                       QStringLiteral("Files Scanned"), left, page);
    PlaceTwips(m_lblFilesScannedLabel, 1210, 1300, 1815, 375);
    m_lblDuplicatesLabel =
        makeLabel(QStringLiteral("lblDuplicatesLabel"), QStringLiteral("Duplicates"), left, page);
    PlaceTwips(m_lblDuplicatesLabel, 5710, 1300, 1335, 375);
    m_lblSpaceUsedLabel =
        makeLabel(QStringLiteral("lblSpaceUsedLabel"), QStringLiteral("Space Used"), left, page);
    PlaceTwips(m_lblSpaceUsedLabel, 9760, 1300, 1575, 375);

    m_lblFilesScanned =
        makeLabel(QStringLiteral("lblFilesScanned"), QStringLiteral("0"), centre, page);
    PlaceTwips(m_lblFilesScanned, 510, 1850, 3135, 375);
    m_lblDuplicates = makeLabel(QStringLiteral("lblDuplicates"), QStringLiteral("0"), centre, page);
    PlaceTwips(m_lblDuplicates, 4800, 1850, 3135, 375);
    m_lblSpaceUsed =
        makeLabel(QStringLiteral("lblSpaceUsed"), QStringLiteral("0 MB"), centre, page);
    PlaceTwips(m_lblSpaceUsed, 8940, 1850, 3135, 375);

    m_lblDuplicateGroupLabel = makeLabel(QStringLiteral("lblDuplicateGroupLabel"),
                                         QStringLiteral("Duplicates Group:    "), right, page);
    PlaceTwips(m_lblDuplicateGroupLabel, 5160, 3240, 1695, 375);
    m_lblDuplicateGroup =
        makeLabel(QStringLiteral("lblDuplicateGroup"), QStringLiteral("0"), centre, page);
    PlaceTwips(m_lblDuplicateGroup, 6960, 3240, 1245, 375);
    m_lblTotalFilesLabel = makeLabel(QStringLiteral("lblTotalFilesLabel"),
                                     QStringLiteral("Total Files to be Scanned:    "), right, page);
    PlaceTwips(m_lblTotalFilesLabel, 4440, 3600, 2415, 375);
    m_lblTotalFiles = makeLabel(QStringLiteral("lblTotalFiles"), QStringLiteral("0"), centre, page);
    PlaceTwips(m_lblTotalFiles, 6960, 3600, 1245, 375);

    // A grey divider one pixel wide and 1500 twips tall, starting 1000 twips down. Its geometry is
    // set directly because the width is in pixels, not twips.
    auto line = [page](const QString& name, double x) {
        auto* w = new QWidget(page);
        w->setObjectName(name);
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor(0x89, 0x89, 0x89));
        w->setPalette(pal);
        w->setGeometry(TwipsToPixels(x), TwipsToPixels(1000), 1, TwipsToPixels(1500));
        w->hide();
        return w;
    };
    m_step2Line1 = line(QStringLiteral("Step2Line1"), 4320);
    m_step2Line2 = line(QStringLiteral("Step2Line2"), 8385);

    m_progressBar = new QProgressBar(page);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    PlaceTwips(m_progressBar, 120, 5970, 12495, 615);
    m_progressBar->hide();

    m_imgReturnStep1 =
        new PictureButton(QStringLiteral("imgReturnStep1"), QStringLiteral("imgReturnStep1"), page);
    PlaceTwips(m_imgReturnStep1, 1390, 2630, 9945, 1500);
    // Its click opens the user guide, as the menu's "Online Tutorials" does.
    connect(m_imgReturnStep1, &PictureButton::clicked, this, &ScanArea::userGuideRequested);

    auto button = [this, page](const QString& name, const QString& tip, double l, double t,
                               double w, double h) {
        auto* b = new PictureButton(name, name, page);
        b->setToolTipText(tip);
        PlaceTwips(b, l, t, w, h);
        b->hide();
        return b;
    };
    // Fix, Stop and the big Rescan occupy nearly the same rectangle, 4750 twips across. StartScan
    // shows Stop and hides the other two. showFinishButtons later shows Fix or the big Rescan.
    m_imgFix = button(QStringLiteral("imgFix"), QStringLiteral("Step 3. Fix Duplicates"), 4750,
                      4400, 3255, 1125);
    m_imgStop =
        button(QStringLiteral("imgStop"), QStringLiteral("Stop Scanning"), 4750, 4400, 3225, 1095);
    m_imgRescanBig =
        button(QStringLiteral("imgRescanBig"), QStringLiteral("Rescan"), 4750, 4440, 3225, 1095);
    m_imgRescan =
        button(QStringLiteral("imgRescan"), QStringLiteral("Rescan"), 10320, 120, 2265, 555);

    connect(m_imgStop, &PictureButton::clicked, this, &ScanArea::stopCommand);
    connect(m_imgFix, &PictureButton::clicked, this, &ScanArea::fixClicked);
    // Both Rescan buttons return to Step 1 only while the BusyGate is idle; during any busy work
    // the click does nothing.
    for (PictureButton* rescan : {m_imgRescan, m_imgRescanBig})
        connect(rescan, &PictureButton::clicked, this, [this] {
            if (!m_session.busy.busy())
                emit showStepRequested(1);
        });
}

// The total-files caption exactly as shown, which is text and not a number.
QString ScanArea::totalFilesText() const {
    return m_lblTotalFiles->text();
}

bool ScanArea::isFixVisible() const {
    return !m_imgFix->isHidden();
}

ScanInputs ScanArea::inputsFromStep1() const {
    return m_inputsSource ? m_inputsSource() : ScanInputs();
}

// Two checks in order: first search folders, then included formats. Each failing check shows an
// information box and starts nothing. The subfolder flag is then taken from the scan state,
// replacing what Step 1 gave.
void ScanArea::scanCommand() {
    ScanInputs in = inputsFromStep1();
    if (in.searchRows.isEmpty()) {
        m_session.prompts.information(
            QStringLiteral("Please Add Folder under the Search Folders before you proceed!"),
            UserPrompts::Icon::Information);
        return;
    }
    if (in.includeCaption.isEmpty()) {
        m_session.prompts.information(
            QStringLiteral("Please select the format to be included for search!"),
            UserPrompts::Icon::Information);
        return;
    }
    in.isCheckSubFolders = m_session.scan.state.isCheckSubFolders;
    StartScan(in);
}

void ScanArea::StartScan(const ScanInputs& inputs) {
    // Never while a list is built or a command walks the grid this empties.
    auto busy = m_session.busy.tryEnter(BusyGate::Work::Scan);
    if (!busy)
        return;
    // Step 2 turns from its finished state to a running scan.
    m_imgReturnStep1->hide();
    m_progressBar->show();
    m_imgStop->show();
    m_imgRescanBig->hide();
    // Clears the last scan's abort flag before anything runs.
    m_session.scan.state.isAborted = false;
    // The last scan's results go: the grid and the preview show them no more.
    emit scanStarting();
    // The settings a scan reads cannot change under it.
    emit settingsEnableRequested(false);
    // Pending reports from the last scan are dropped, so a later flush cannot write old counters
    // over the zeros set below.
    m_dirty.fill(false);
    m_progressDirty = false;
    m_lblElapsedTime->setText(QStringLiteral("Elapsed Time: 00:00:00"));
    m_lblTimeRemaining->setText(QStringLiteral("Time Remaining: Calculating..."));
    // These texts are set directly rather than through flush, so their captions are refitted here.
    FitCaption(m_lblElapsedTime);
    FitCaption(m_lblTimeRemaining);
    m_lblStep2Message->setText(QStringLiteral("Step 2. Scan Summary"));
    // The counters start from nought.
    for (QWidget* w :
         {static_cast<QWidget*>(m_lblFilesScannedLabel),
          static_cast<QWidget*>(m_lblDuplicatesLabel), static_cast<QWidget*>(m_lblSpaceUsedLabel),
          static_cast<QWidget*>(m_lblDuplicateGroupLabel),
          static_cast<QWidget*>(m_lblTotalFilesLabel), static_cast<QWidget*>(m_lblFilesScanned),
          static_cast<QWidget*>(m_lblDuplicates), static_cast<QWidget*>(m_lblSpaceUsed),
          static_cast<QWidget*>(m_lblDuplicateGroup), static_cast<QWidget*>(m_lblTotalFiles),
          m_step2Line1, m_step2Line2})
        w->show();
    m_imgRescan->hide();
    m_imgFix->hide();
    m_imgStop->show();
    m_lblFilesScanned->setText(QStringLiteral("0"));
    m_lblDuplicates->setText(QStringLiteral("0"));
    m_lblTotalFiles->setText(QStringLiteral("0"));
    m_lblDuplicateGroup->setText(QStringLiteral("0"));
    m_lblSpaceUsed->setText(QStringLiteral("0 MB"));
    m_progressBar->setValue(0);
    // Step 2 is requested only after everything is reset, so it appears already zeroed.
    emit showStepRequested(2);
    // The settings the dialog holds are applied before the options are taken.
    if (inputs.applySettings)
        inputs.applySettings();
    const ScanOptions options = ScanOptionsFrom(m_session.settings, inputs);
    // The engine lives on the stack for this one run. The busy entry stays held through RunScan
    // and is released when StartScan returns.
    ScanEngine engine(m_session.scan, *this, m_session.prompts, m_session.yield);
    engine.setSimilarSearch(m_similarSearch);
    engine.RunScan(options);
}

// Only sets the stop flag; the running scan is not interrupted here. The settings are enabled
// again at once.
void ScanArea::stopCommand() {
    m_session.scan.state.isStopRequested = true;
    emit settingsEnableRequested(true);
}

// Maps each Label to its widget. The nullptr after the switch is reached only for a value outside
// the enum.
QLabel* ScanArea::labelFor(Label label) const {
    switch (label) {
    case Label::Step2Message:
        return m_lblStep2Message;
    case Label::ElapsedTime:
        return m_lblElapsedTime;
    case Label::TimeRemaining:
        return m_lblTimeRemaining;
    case Label::TotalFiles:
        return m_lblTotalFiles;
    case Label::FilesScanned:
        return m_lblFilesScanned;
    case Label::DuplicateGroup:
        return m_lblDuplicateGroup;
    case Label::Duplicates:
        return m_lblDuplicates;
    case Label::SpaceUsed:
        return m_lblSpaceUsed;
    }
    return nullptr;
}

// Stores the text and marks it dirty; the widget is untouched until flush, so many reports between
// flushes cost one repaint. The label's enum value indexes m_pending.
void ScanArea::setText(Label label, const QString& text) {
    const auto i = size_t(label);
    m_pending[i] = text;
    m_dirty[i] = true;
}

// Stores the value for flush, as setText does.
void ScanArea::setProgress(double value) {
    m_pendingProgress = value;
    m_progressDirty = true;
}

// Writes only dirty entries, and of those only texts that differ from what is shown, refitting the
// caption after each change. Example: setText(FilesScanned, "10") and then "11" before a flush
// writes "11" once.
void ScanArea::flush() {
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (!m_dirty[i])
            continue;
        m_dirty[i] = false;
        QLabel* l = labelFor(Label(i));
        if (l->text() != m_pending[i]) {
            l->setText(m_pending[i]);
            FitCaption(l);
        }
    }
    if (m_progressDirty) {
        m_progressDirty = false;
        // The bar shows whole percents; a value above the maximum shows it full.
        const int v = int(std::floor(m_pendingProgress));
        m_progressBar->setValue(qBound(0, v, 100));
    }
}

// Flushes first, so the last counters are on screen before the step buttons change.
void ScanArea::setStepButtonsEnabled(bool enabled) {
    flush();
    emit stepButtonsEnableRequested(enabled);
}

// An aborted scan offers only the big Rescan; a finished one shows Fix and the small Rescan.
void ScanArea::showFinishButtons(bool aborted) {
    flush();
    if (aborted) {
        m_imgRescanBig->show();
    } else {
        m_imgFix->show();
        m_imgRescan->show();
    }
}

void ScanArea::hideStop() {
    flush();
    m_imgStop->hide();
}
