#pragma once

#include <QObject>

class MainWindow;

// Step 2 of the main window and the three-step workflow: the scan's counters,
// times and progress, Scan with its checks, StartScan, Stop, Fix and Rescan.
class ScanArea : public QObject {
    Q_OBJECT
public:
    explicit ScanArea(MainWindow& window);
    ~ScanArea() override;

    // The caption of lblTotalFiles (the Step 3 status line shows it).
    QString totalFilesText() const;
    // True when the last scan completed (imgFix is showing).
    bool isFixVisible() const;

private:
    MainWindow& m_window;
};
