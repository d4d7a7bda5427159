#include "ui/ScanArea.h"

#include "ui/MainWindow.h"

ScanArea::ScanArea(MainWindow& window) : m_window(window) {}

ScanArea::~ScanArea() = default;

QString ScanArea::totalFilesText() const {
    return QStringLiteral("0");
}

bool ScanArea::isFixVisible() const {
    return false;
}
