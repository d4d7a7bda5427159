#pragma once

#include <QString>

// What the Step 3 commands show while they run: the status line, the list
// progress bar and the picture that stands in the grid's place. The main
// window implements it with its widgets; tests with a recorder.
class Step3Display {
public:
    enum class BusyPicture { CreatingList, DeletingFiles, Copying, MovingFiles };

    virtual ~Step3Display() = default;

    virtual void setStatusLine(const QString& text) = 0;
    virtual void setProgressMaximum(qint64 maximum) = 0;
    // A value above the maximum shows a full bar.
    virtual void setProgressValue(double value) = 0;
    // Hides the grid; shows the progress bar and the given picture, hiding the other three.
    virtual void showBusy(BusyPicture picture) = 0;
    // Hides the progress bar and the four pictures; shows the grid.
    virtual void hideBusy() = 0;
};

// DisableCommands / EnableCommands around every long Step 3 command: the manage
// commands, Settings, Exit and the Step 1 and Step 2 buttons.
class CommandGate {
public:
    virtual ~CommandGate() = default;
    virtual void DisableCommands() = 0;
    virtual void EnableCommands() = 0;
};
