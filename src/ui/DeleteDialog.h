#pragma once

#include <QDialog>

class FileCommands;
class PictureButton;
class QLabel;

// Asks whether to recycle or delete for good, then runs the
// chosen operation on the focused file (intAction 1) or the checked files (2).
class DeleteDialog : public QDialog {
    Q_OBJECT
public:
    DeleteDialog(FileCommands& commands, int intAction, QWidget* parent = nullptr);

    QString strDeleteMode() const { return m_strDeleteMode; }
    int intAction() const { return m_intAction; }

    void selectRecycle();
    void selectDelete();
    // The normal pictures on Yes and No.
    void ResetYesNoImages();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void yes();

    FileCommands& m_commands;
    int m_intAction;
    QString m_strDeleteMode = QStringLiteral("recycle");
    PictureButton* m_imgRecycleBin = nullptr;
    PictureButton* m_imgDeletePermanently = nullptr;
    PictureButton* m_imgYes = nullptr;
    PictureButton* m_imgNo = nullptr;
    QLabel* m_lblAreyousure = nullptr;
};
