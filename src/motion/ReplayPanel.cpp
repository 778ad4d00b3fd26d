/*
 * Builds the replay panel and keeps its view, message label and visibility in step with the bound
 * FrameRing. bind() connects the ring's changed() to showState and, on the first bind only, the
 * step and exit buttons to the ring; Button7 is left for its owner to connect. Every button
 * reaches the ring through m_ring, so bind must come before the panel is shown or clicked.
 */
#include "motion/ReplayPanel.h"

#include "motion/FrameRing.h"
#include "platform/ui/PictureView.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
// The replay views' gradient background.
const QColor kGradientTop(0x20, 0x30, 0x48);
// The enlarged page passes the same two colours to its own view.
const QColor kGradientBottom(0x70, 0x88, 0xa8);
} // namespace

ReplayPanel::ReplayPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel15"));
    ImageEnView13 = new PictureView(this);
    ImageEnView13->setObjectName(QStringLiteral("ImageEnView13"));
    ImageEnView13->setAutoFit(true);
    ImageEnView13->setGradientBackground(kGradientTop, kGradientBottom);
    ImageEnView13->setMinimumSize(160, 120);
    Button4 = new QPushButton(QStringLiteral("< (F10)"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = new QPushButton(QStringLiteral("> (F11)"), this);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button7 = new QPushButton(QStringLiteral("放大查看"), this);
    Button7->setObjectName(QStringLiteral("Button7"));
    Button6 = new QPushButton(QStringLiteral("回放退出"), this);
    Button6->setObjectName(QStringLiteral("Button6"));
    lts = new QLabel(QStringLiteral("..."), this);
    lts->setObjectName(QStringLiteral("lts"));
    lts->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label52 =
        new QLabel(QStringLiteral("提示：用于查按下\"抓拍帖回放\"键之后前几秒的图像帧！"), this);
    Label52->setObjectName(QStringLiteral("Label52"));
    Label52->setStyleSheet(QStringLiteral("color: red;"));
    Label52->setWordWrap(true);

    // Zero margins let the view fill the panel's place; the view spans all four button columns,
    // with the message and the hint below it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(ImageEnView13, 0, 0, 1, 4);
    grid->addWidget(Button4, 1, 0);
    grid->addWidget(Button5, 1, 1);
    grid->addWidget(Button7, 1, 2);
    grid->addWidget(Button6, 1, 3);
    grid->addWidget(lts, 2, 0, 1, 4);
    grid->addWidget(Label52, 3, 0, 1, 4);
    // Hidden from the start; showState later sets visibility from the ring's panelVisible.
    hide();
}

void ReplayPanel::bind(FrameRing& ring) {
    // Bound again when another camera is chosen: the old ring's signals go.
    if (m_ring)
        disconnect(m_ring, nullptr, this, nullptr);
    // Rebinding keeps the button connections: they reach whichever ring m_ring names, and
    // connecting them a second time would step it twice per click.
    const bool first = m_ring == nullptr;
    m_ring = &ring;
    connect(&ring, &FrameRing::changed, this, &ReplayPanel::showState);
    if (first) {
        connect(Button4, &QPushButton::clicked, this, &ReplayPanel::Button4Click);
        connect(Button5, &QPushButton::clicked, this, &ReplayPanel::Button5Click);
        connect(Button6, &QPushButton::clicked, this, &ReplayPanel::Button6Click);
    }
    showState();
}

void ReplayPanel::showState() {
    ImageEnView13->setPicture(m_ring->panelPicture());
    lts->setText(m_ring->message());
    // startReplay and endReplay change panelVisible, which reaches the widget here.
    setVisible(m_ring->panelVisible());
}

void ReplayPanel::Button4Click() {
    m_ring->stepBack();
}

void ReplayPanel::Button5Click() {
    m_ring->stepForward();
}

void ReplayPanel::Button6Click() {
    m_ring->endReplay();
}
