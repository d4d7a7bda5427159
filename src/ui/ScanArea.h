#pragma once

#include "scan/ScanEngine.h"
#include "scan/ScanProgress.h"
#include "ui/Session.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

class PictureButton;
class QLabel;
class QProgressBar;
class QWidget;

// Step 2 of the main window and the three-step workflow: the scan's counters,
// times and progress, Scan with its checks, StartScan, Stop, Fix and Rescan.
// The scan engine reports here; the labels are written lazily, at the scan's
// yields and at its end, since the window repaints only then anyway. Creates
// its controls on the Step 2 page and its three captions on the Step 2 status strip.
class ScanArea : public QObject, private ScanProgress {
    Q_OBJECT
public:
    ScanArea(const Session& session, QWidget* page, QWidget* status);
    ~ScanArea() override;

    // The caption of lblTotalFiles (the Step 3 status line shows it).
    QString totalFilesText() const;
    // True when the last scan completed (imgFix is showing).
    bool isFixVisible() const;

    // Scan: the two checks, then StartScan.
    void scanCommand();
    // Resets Step 2 and runs the whole scan; returns when it is over.
    void StartScan(const ScanInputs& inputs);

    // Where Scan takes its inputs from: the Step 1 controls (tests give
    // fixed inputs; ApplySettings then runs only if the inputs carry it).
    void setInputsSource(std::function<ScanInputs()> source) { m_inputsSource = std::move(source); }
    // The search run when the settings ask for similar photos.
    void setSimilarSearch(SimilarSearch search) { m_similarSearch = std::move(search); }

signals:
    // A scan passed the gate and is about to run: the grid and the preview empty.
    void scanStarting();
    // The step page to show: Step 2 when a scan starts, Step 1 on Rescan.
    void showStepRequested(int step);
    // imgFix: on to Step 3 and the duplicate list.
    void fixClicked();
    // imgReturnStep1: the user guide.
    void userGuideRequested();
    // The Settings command: off while a scan runs, back on once Stop is pressed.
    void settingsEnableRequested(bool enabled);
    // The three step buttons and Settings, while the scan runs and when it ends.
    void stepButtonsEnableRequested(bool enabled);

private:
    void buildControls(QWidget* page);
    void buildStatus(QWidget* status);
    ScanInputs inputsFromStep1() const;
    void stopCommand();

    // ScanProgress
    void setText(Label label, const QString& text) override;
    void setProgress(double value) override;
    void setStepButtonsEnabled(bool enabled) override;
    void showFinishButtons(bool aborted) override;
    void hideStop() override;
    void flush() override;
    QLabel* labelFor(Label label) const;
    void writeLabel(Label label, const QString& text);

    Session m_session;
    std::function<ScanInputs()> m_inputsSource;
    SimilarSearch m_similarSearch;

    QLabel* m_lblStep2Message = nullptr;
    QLabel* m_lblElapsedTime = nullptr;
    QLabel* m_lblTimeRemaining = nullptr;

    QLabel* m_lblFilesScannedLabel = nullptr;
    QLabel* m_lblDuplicatesLabel = nullptr;
    QLabel* m_lblSpaceUsedLabel = nullptr;
    QLabel* m_lblFilesScanned = nullptr;
    QLabel* m_lblDuplicates = nullptr;
    QLabel* m_lblSpaceUsed = nullptr;
    QLabel* m_lblDuplicateGroupLabel = nullptr;
    QLabel* m_lblDuplicateGroup = nullptr;
    QLabel* m_lblTotalFilesLabel = nullptr;
    QLabel* m_lblTotalFiles = nullptr;
    QWidget* m_step2Line1 = nullptr;
    QWidget* m_step2Line2 = nullptr;
    QProgressBar* m_progressBar = nullptr;
    PictureButton* m_imgReturnStep1 = nullptr;
    PictureButton* m_imgStop = nullptr;
    PictureButton* m_imgFix = nullptr;
    PictureButton* m_imgRescan = nullptr;
    PictureButton* m_imgRescanBig = nullptr;

    static constexpr int kLabelCount = 8;
    std::array<QString, kLabelCount> m_pending;
    std::array<bool, kLabelCount> m_dirty{};
    double m_pendingProgress = 0;
    bool m_progressDirty = false;
};
