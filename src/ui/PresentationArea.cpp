#include "ui/PresentationArea.h"

#include "ui/MainWindow.h"

PresentationArea::PresentationArea(MainWindow& window) : m_window(window) {}

PresentationArea::~PresentationArea() = default;

void PresentationArea::clearHoverKey() {}
