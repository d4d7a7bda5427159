#pragma once

#include <QString>

// Every message box, question, folder picker and save dialog goes through this
// interface, so that tests can answer them. The program's implementation is
// QtUserPrompts (message boxes titled "Quorvane").
class UserPrompts {
public:
    enum class Icon { None, Information };

    virtual ~UserPrompts() = default;

    // A message with an OK button.
    virtual void information(const QString& text, Icon icon = Icon::Information) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(const QString& text, Icon icon = Icon::None) = 0;
    // A folder chosen by the user, without a trailing separator except on a
    // root; "" when cancelled.
    virtual QString pickFolder(const QString& title) = 0;
    // A file name for saving, used as given; "" when cancelled.
    virtual QString saveFileName(const QString& title, const QString& filter) = 0;
};
