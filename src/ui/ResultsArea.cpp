#include "ui/ResultsArea.h"

#include "results/ResultsModel.h"
#include "ui/MainWindow.h"

ResultsArea::ResultsArea(MainWindow& window) : m_window(window) {}

ResultsArea::~ResultsArea() = default;

void ResultsArea::SetupDuplicateGrid() {}

void ResultsArea::ShowResults() {
    m_window.ShowStep3();
}

bool ResultsArea::gridHasRecords() const {
    return false;
}

void ResultsArea::emptyGrid() {}

void ResultsArea::setManageCommandsEnabled(bool) {}

void ResultsArea::ShowStep3Summary() {}

ResultsModel& ResultsArea::model() {
    static ResultsModel placeholder;
    return placeholder;
}
