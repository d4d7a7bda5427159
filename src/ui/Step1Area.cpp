#include "ui/Step1Area.h"

#include "ui/MainWindow.h"

Step1Area::Step1Area(MainWindow& window) : m_window(window) {}

Step1Area::~Step1Area() = default;

void Step1Area::loadSettings() {}

void Step1Area::RemoveListBorders() {}

QStringList Step1Area::searchFolderRows() const {
    return {};
}

QStringList Step1Area::excludeFolderRows() const {
    return {};
}

QString Step1Area::includeFormatsCaption() const {
    return {};
}

void Step1Area::ApplySettings() {}

void Step1Area::openSettingsDialog() {}
