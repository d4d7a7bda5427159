/*
 * Builds the splash window: a fixed-size picture scaled to fill it, a click area that opens the
 * product page, and a single-shot timer that is set up here but started and connected by its
 * owner. The window is then centred on the primary screen's available area.
 */
#include "ui/SplashWindow.h"

#include "core/Links.h"
#include "ui/PictureButton.h"
#include "ui/PictureStore.h"
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool),
      m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("frmSplash"));
    // 5895 by 3855 twips, converted to pixels for this screen; the picture label below covers this
    // whole rect.
    setFixedSize(TwipsToPixels(5895), TwipsToPixels(3855));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgSplash"));
    picture->setGeometry(rect());
    picture->setPixmap(PictureStore::picture(QStringLiteral("splash")));
    picture->setScaledContents(true);
    picture->setAccessibleName(QStringLiteral("Quorvane 1.0"));

    // Transparent click area over the product address on the picture.
    auto* link = new PictureButton(QStringLiteral("Image1"), QString(), this);
    PlaceTwips(link, 3720, 0, 2175, 255);
    link->setToolTipText(kProductPageUrl);
    connect(link, &PictureButton::clicked, this, [] { OpenWebPage(kProductPageUrl); });

    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(2500);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}
