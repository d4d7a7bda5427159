#pragma once

#include "core/UserPrompts.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <functional>

// A UserPrompts that answers from a script and records every prompt shown.
// Unscripted questions answer No, unscripted pickers and save dialogs cancel.
class ScriptedPrompts final : public UserPrompts {
public:
    struct Shown {
        QString kind; // "information", "question", "folder", "save"
        QString text; // message, or title of a picker
        Icon icon = Icon::None;
        QString filter;
    };

    QQueue<bool> answers;
    QQueue<QString> folders;
    QQueue<QString> fileNames;
    QList<Shown> shown;
    // Runs while a question is open (e.g. to let time pass in the prompt).
    std::function<void()> whileAsking;

    void information(const QString& text, Icon icon) override {
        shown.append({QStringLiteral("information"), text, icon, {}});
    }
    bool askYesNo(const QString& text, Icon icon) override {
        shown.append({QStringLiteral("question"), text, icon, {}});
        if (whileAsking)
            whileAsking();
        return answers.isEmpty() ? false : answers.dequeue();
    }
    QString pickFolder(const QString& title) override {
        shown.append({QStringLiteral("folder"), title, Icon::None, {}});
        return folders.isEmpty() ? QString() : folders.dequeue();
    }
    QString saveFileName(const QString& title, const QString& filter) override {
        shown.append({QStringLiteral("save"), title, Icon::None, filter});
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }

    QStringList messages() const {
        QStringList out;
        for (const auto& s : shown) {
            if (s.kind == QLatin1String("information") || s.kind == QLatin1String("question"))
                out << s.text;
        }
        return out;
    }
    QString lastMessage() const {
        const QStringList m = messages();
        return m.isEmpty() ? QString() : m.last();
    }
};
