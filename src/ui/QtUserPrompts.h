#pragma once

#include "core/UserPrompts.h"

#include <QPointer>
#include <QWidget>

// The program's prompts: message boxes titled "Quorvane" and the platform's
// folder and save dialogs, modal to the given window.
class QtUserPrompts final : public UserPrompts {
public:
    explicit QtUserPrompts(QWidget* owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget* owner) { m_owner = owner; }

    void information(const QString& text, Icon icon) override;
    bool askYesNo(const QString& text, Icon icon) override;
    QString pickFolder(const QString& title) override;
    QString saveFileName(const QString& title, const QString& filter) override;

private:
    QPointer<QWidget> m_owner;
};
