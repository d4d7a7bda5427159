#pragma once

#include <QDialog>

// The about artwork with a click area over the product address.
// Fixed size, modal, centred on its owner, closed with the title bar's box.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* owner);
};
