#pragma once

#include "core/UserPrompts.h"

// Answers every prompt at once: No, cancel, or the given file name.
class ScriptedPromptsBench final : public UserPrompts {
public:
    QString fileName;
    void information(const QString&, Icon) override {}
    bool askYesNo(const QString&, Icon) override { return false; }
    QString pickFolder(const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&) override { return fileName; }
};
