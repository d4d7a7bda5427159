#include "ui/FileOpsArea.h"

#include "ui/MainWindow.h"

FileOpsArea::FileOpsArea(MainWindow& window) : m_window(window) {}

FileOpsArea::~FileOpsArea() = default;

void FileOpsArea::ClearPreview() {}

void FileOpsArea::clearPreviewTexts() {}
