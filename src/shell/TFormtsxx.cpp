/*
 * A frameless window that stays on top and shows a centred blue notice. showNow() puts it in the
 * middle of the primary screen and paints it at once.
 */
#include "shell/TFormtsxx.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TFormtsxx::TFormtsxx(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Formtsxx"));
    setFixedSize(402, 86);
    auto* label = new QLabel(QStringLiteral("系统正在退出，请稍等......"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: blue; font-weight: bold; font-size: 16px;"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

void TFormtsxx::showNow() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        // Centred on the screen's available area; with no screen, the window keeps its position.
        move(desk.center() - rect().center());
    }
    show();
    repaint();
    // Lets the paint reach the screen before the caller's long work blocks the loop, while clicks
    // and keys stay queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
