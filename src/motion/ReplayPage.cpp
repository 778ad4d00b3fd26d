/*
 * Builds the enlarged replay page, a button row above a picture view that takes all spare height,
 * and mirrors a bound FrameRing's page picture. bind() connects the ring's changed() to showState
 * and, on the first bind only, the two step buttons to the ring's stepBack and stepForward. A
 * later bind drops the old ring's connections first.
 */
#include "motion/ReplayPage.h"

#include "motion/FrameRing.h"
#include "platform/ui/PictureView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ReplayPage::ReplayPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheet6"));
    Button1 = new QPushButton(QStringLiteral("<   (F10)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral(">   (F11)"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("返回"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    ImageEnView14 = new PictureView(this);
    ImageEnView14->setObjectName(QStringLiteral("ImageEnView14"));
    ImageEnView14->setAutoFit(true);
    ImageEnView14->setGradientBackground(QColor(0x20, 0x30, 0x48), QColor(0x70, 0x88, 0xa8));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(ImageEnView14, 1);
}

void ReplayPage::bind(FrameRing& ring) {
    // Bound again when another camera is chosen: the old ring's signals go.
    if (m_ring)
        disconnect(m_ring, nullptr, this, nullptr);
    // The buttons call through m_ring, so connecting them once serves every later ring; connecting
    // them again on each rebind would step the ring twice per click.
    const bool first = m_ring == nullptr;
    m_ring = &ring;
    connect(&ring, &FrameRing::changed, this, &ReplayPage::showState);
    if (first) {
        connect(Button1, &QPushButton::clicked, this, &ReplayPage::Button1Click);
        connect(Button2, &QPushButton::clicked, this, &ReplayPage::Button2Click);
    }
    showState();
}

void ReplayPage::showState() {
    // m_ring is set by bind, which must come before any change or click reaches here; only the
    // page picture is mirrored, since the message and visibility belong to the panel.
    ImageEnView14->setPicture(m_ring->pagePicture());
}

void ReplayPage::Button1Click() {
    m_ring->stepBack();
}

void ReplayPage::Button2Click() {
    m_ring->stepForward();
}
