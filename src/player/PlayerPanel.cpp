/*
 * Builds the playback page and mirrors a PlaybackController onto it. The page is a fixed-layout
 * transport strip (eight tool buttons, the time label with its mode menu, six tick and mark
 * labels, the position bar and its knob) above the file list grid. Each user action goes through
 * run(), which executes it inside the controller's guarded() under the handler's name, so a
 * failure lands in the error report. The controller's signals update the time text, the marks, the
 * knob, the time mode and the grid row. setController must come before attachDisplayWindow, which
 * ties the video window to the controller through DisplayWindowLink.
 */
#include "player/PlayerPanel.h"

#include "player/FileListGrid.h"
#include "player/PlayListModel.h"
#include "player/TFrmDisplayScr.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Transport geometry in page pixels. The buttons sit in slots kButtonStep apart, starting at the
// bar's left edge.
constexpr int kButtonSize = 28;
constexpr int kButtonTop = 10;
constexpr int kButtonStep = 32;
constexpr int kMarkTop = 72;
constexpr int kMarkWidth = 36;
constexpr int kTickTop = 44;

// The bar image has the controller's bar width, so an x measured in the bar label is the x the
// controller's seek arithmetic expects. The dark top line and white bottom line make the 6-pixel
// strip look sunken.
QPixmap barPicture() {
    QPixmap picture(PlaybackController::kBarWidth, 6);
    picture.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&picture);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawLine(0, 0, picture.width() - 1, 0);
    painter.setPen(Qt::white);
    painter.drawLine(0, picture.height() - 1, picture.width() - 1, picture.height() - 1);
    return picture;
}

// The knob is a filled circle kKnobWidth pixels square on a transparent ground. It is inset half a
// pixel so its antialiased edge stays inside the pixmap.
QPixmap knobPicture() {
    const int size = PlaybackController::kKnobWidth;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x00, 0x00, 0x80));
    painter.setBrush(QColor(0x40, 0x80, 0xFF));
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    return picture;
}

} // namespace

// The video display window seen from the controller, with its signals
// forwarded to the controller's actions.
class PlayerPanel::DisplayWindowLink final : public VideoWindowPort {
public:
    DisplayWindowLink(TFrmDisplayScr& window, PlaybackController& controller) : m_window(&window) {
        using C = PlaybackController;
        // forward turns a controller member into a slot that runs it through guarded() under the
        // name of the page handler it stands for. The controller is captured by reference, so it
        // must outlive the link.
        auto forward = [&controller](const char* name, void (C::*action)()) {
            return [&controller, name, action] {
                controller.guarded(QString::fromUtf8(name),
                                   [&controller, action] { (controller.*action)(); });
            };
        };
        m_connections = {
            QObject::connect(&window, &TFrmDisplayScr::closed,
                             forward("FormClose", &C::displayWindowClosed)),
            QObject::connect(&window, &TFrmDisplayScr::previousRequested,
                             forward("PrevBtnClick", &C::previous)),
            QObject::connect(&window, &TFrmDisplayScr::nextRequested,
                             forward("NextBtnClick", &C::next)),
            QObject::connect(&window, &TFrmDisplayScr::backRequested,
                             forward("BackBtnClick", &C::jumpBack)),
            QObject::connect(&window, &TFrmDisplayScr::forwardRequested,
                             forward("StepBtnClick", &C::jumpForward)),
        };
        // The window calls this with its picture panel when it needs the picture placed; the
        // controller answers false when no video is open.
        window.setPicturePlacement(
            [&controller](quintptr panel) { return controller.placePicture(panel); });
    }
    // The window may outlive the link. The five connections are cut and the placement callback is
    // cleared, so the window no longer reaches the controller through a dead link. The QPointer
    // check covers a window that is already destroyed.
    ~DisplayWindowLink() override {
        for (const QMetaObject::Connection& c : m_connections)
            QObject::disconnect(c);
        if (m_window)
            m_window->setPicturePlacement({});
    }

    bool isShown() const override { return m_window && m_window->isVisible(); }
    void closeWindow() override {
        if (m_window)
            m_window->close();
    }
    // Without a window the answer is 0, the same as having no picture window.
    quintptr pictureWindow(const QString& title) override {
        if (!m_window)
            return 0;
        // The player can only draw into a window that is on the screen, so
        // the video window shows before the file opens; it takes the video's
        // own size once that is known.
        m_window->showOpening(title);
        // Whether the window was hidden is recorded before it is shown. Only a window this open
        // brought up is later resized to the video, so a window the user already has on screen
        // keeps its size. processEvents lets the show take effect before the native id goes to the
        // device.
        m_shownForOpen = !m_window->isVisible();
        if (m_shownForOpen) {
            m_window->show();
            QCoreApplication::processEvents();
        }
        // winId() of the picture panel is the native handle the device draws into.
        return static_cast<quintptr>(m_window->ScrPnl->winId());
    }
    void presentVideo(QSize native, const QString& title) override {
        if (!m_window)
            return;
        // The window is resized to the video's natural size only when it was hidden before this
        // open.
        if (m_shownForOpen)
            m_window->resize(TFrmDisplayScr::naturalSize(native));
        // The flag is cleared so the next file resizes the window only if its own open showed the
        // window again.
        m_shownForOpen = false;
        m_window->presentVideo(native, title);
    }

private:
    // The window may go before the panel.
    QPointer<TFrmDisplayScr> m_window;
    bool m_shownForOpen = false; // the window was shown for the file being opened
    QList<QMetaObject::Connection> m_connections;
};

PlayerPanel::PlayerPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PlayerPanel"));
    auto* transport = new QWidget(this);
    transport->setObjectName(QStringLiteral("PlayerTransport"));
    transport->setFixedHeight(kTransportHeight);

    QWidget* t = transport;
    // Slot n lands at x = 41 + n*32. For example, slot 7 (EjectBtn) spans 265 to 293.
    auto button = [t](const char* name, const QString& glyph, const QString& hint, int slot) {
        auto* b = new QToolButton(t);
        b->setObjectName(QString::fromUtf8(name));
        b->setText(glyph);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setGeometry(PlaybackController::kBarLeft + slot * kButtonStep, kButtonTop, kButtonSize,
                       kButtonSize);
        return b;
    };
    playBtn = button("playBtn", QStringLiteral("▶"), QStringLiteral("播放/重新播放"), 0);
    pauseBtn = button("pauseBtn", QStringLiteral("❚❚"), QStringLiteral("暂停/继续"), 1);
    stopBtn = button("stopBtn", QStringLiteral("■"), QStringLiteral("停止"), 2);
    prevBtn = button("prevBtn", QStringLiteral("|◀"), QStringLiteral("上一个"), 3);
    BackBtn = button("BackBtn", QStringLiteral("◀◀"), QStringLiteral("后退"), 4);
    StepBtn = button("StepBtn", QStringLiteral("▶▶"), QStringLiteral("快进"), 5);
    NextBtn = button("NextBtn", QStringLiteral("▶|"), QStringLiteral("下一个"), 6);
    EjectBtn = button("EjectBtn", QStringLiteral("⏏"), QStringLiteral("弹出/关上CD-ROM"), 7);

    lblTime = new QLabel(PlaybackController::zeroTime(), transport);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTime->setToolTip(
        PlaybackController::timeModeCaption(PlaybackController::TimeMode::PlayTime));
    // The time label starts after eight slots: 41 + 8*32 = 297. Its width is 41 + 319 - 297 = 63,
    // so it ends where the bar ends, at 360.
    const int timeLeft = PlaybackController::kBarLeft + 8 * kButtonStep;
    lblTime->setGeometry(timeLeft, kButtonTop,
                         PlaybackController::kBarLeft + PlaybackController::kBarWidth - timeLeft,
                         kButtonSize);
    lblTime->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The filter gives the label its hover colour and opens PopupMenu2 on a left press or a
    // context-menu request.
    lblTime->installEventFilter(this);
    setTimeColour(false);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // The action group keeps exactly one mode checked. A click sends the mode to the controller,
    // whose timeModeChanged comes back through showTimeMode to set the tooltip.
    auto* modes = new QActionGroup(PopupMenu2);
    modes->setExclusive(true);
    mnuShowPlaytime = PopupMenu2->addAction(
        PlaybackController::timeModeCaption(PlaybackController::TimeMode::PlayTime));
    mnuShowPlaytime->setObjectName(QStringLiteral("mnuShowPlaytime"));
    mnuShowlesttime = PopupMenu2->addAction(
        PlaybackController::timeModeCaption(PlaybackController::TimeMode::RemainingTime));
    mnuShowlesttime->setObjectName(QStringLiteral("mnuShowlesttime"));
    for (QAction* item : {mnuShowPlaytime, mnuShowlesttime}) {
        item->setCheckable(true);
        modes->addAction(item);
    }
    mnuShowPlaytime->setChecked(true);
    connect(mnuShowPlaytime, &QAction::triggered, this,
            [this] { mnuShowPlaytimeClick(PlaybackController::TimeMode::PlayTime); });
    connect(mnuShowlesttime, &QAction::triggered, this,
            [this] { mnuShowPlaytimeClick(PlaybackController::TimeMode::RemainingTime); });

    // The ticks are Label18..Label23 and the marks are Label6..Label11. Their list order matches
    // the controller's timeMarks(), so showMarks can pair them by index. Each 36-pixel mark is
    // placed so its centre falls 2 pixels right of its tick's left edge.
    for (int k = 0; k < 6; ++k) {
        auto* tick = new QLabel(QStringLiteral("|"), transport);
        tick->setObjectName(QStringLiteral("Label%1").arg(18 + k));
        tick->setGeometry(kTickLeft + k * kTickSpacing, kTickTop, 6, 12);
        tick->installEventFilter(this);
        ticks << tick;
        auto* mark = new QLabel(PlaybackController::zeroMark(), transport);
        mark->setObjectName(QStringLiteral("Label%1").arg(6 + k));
        mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        mark->setGeometry(kTickLeft + k * kTickSpacing + 2 - kMarkWidth / 2, kMarkTop, kMarkWidth,
                          14);
        mark->installEventFilter(this);
        timeMarks << mark;
    }

    bar = new QLabel(transport);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setPixmap(barPicture());
    bar->setGeometry(PlaybackController::kBarLeft, kBarTop, PlaybackController::kBarWidth, 6);
    bar->installEventFilter(this);
    dot = new QLabel(transport);
    dot->setObjectName(QStringLiteral("dot"));
    dot->setPixmap(knobPicture());
    dot->setGeometry(PlaybackController::kBarLeft, kKnobTop, PlaybackController::kKnobWidth,
                     PlaybackController::kKnobWidth);
    dot->installEventFilter(this);
    // Raised so the knob lies above the bar and gets the presses where the two overlap.
    dot->raise();

    sglist = new FileListGrid(this);
    sglist->setObjectName(QStringLiteral("sglist"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(transport);
    // The grid takes all the height left below the fixed transport strip.
    layout->addWidget(sglist, 1);

    const std::pair<QToolButton*, void (PlayerPanel::*)()> handlers[] = {
        {playBtn, &PlayerPanel::PlayBtnClick}, {pauseBtn, &PlayerPanel::PausebtnClick},
        {stopBtn, &PlayerPanel::StopBtnClick}, {prevBtn, &PlayerPanel::PrevBtnClick},
        {BackBtn, &PlayerPanel::BackBtnClick}, {StepBtn, &PlayerPanel::StepBtnClick},
        {NextBtn, &PlayerPanel::NextBtnClick}, {EjectBtn, &PlayerPanel::EjectBtnClick},
    };
    for (const auto& [b, handler] : handlers)
        connect(b, &QToolButton::clicked, this, handler);
}

// The link goes first, so the video window's signals and picture callback are cut before the rest
// of the panel is torn down.
PlayerPanel::~PlayerPanel() {
    m_link.reset();
}

// The old controller's connections and the video link bound to it are dropped, so
// attachDisplayWindow has to follow for the new controller. The controller's current state is then
// shown once, because its signals only report changes.
void PlayerPanel::setController(PlaybackController& controller) {
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
    m_link.reset();
    m_controller = &controller;
    sglist->setPlayList(&controller.playList());
    m_connections = {
        connect(&controller, &PlaybackController::timeTextChanged, this, &PlayerPanel::showTime),
        connect(&controller, &PlaybackController::timeMarksChanged, this, &PlayerPanel::showMarks),
        connect(&controller, &PlaybackController::knobMoved, this,
                [this](int left) { dot->move(left, kKnobTop); }),
        connect(&controller, &PlaybackController::timeModeChanged, this,
                &PlayerPanel::showTimeMode),
        connect(&controller, &PlaybackController::entryStarted, this,
                [this](int index) { sglist->setCurrentCell(index + 1, sglist->currentColumn()); }),
    };
    showTime(controller.timeText());
    showMarks(controller.timeMarks());
    dot->move(controller.knobLeft(), kKnobTop);
    showTimeMode(controller.timeMode(), controller.timeHint());
}

void PlayerPanel::attachDisplayWindow(TFrmDisplayScr& window) {
    // Without a controller there is nothing to link the window to, and the call is ignored.
    if (!m_controller)
        return;
    // The controller drops its window pointer before the old link is destroyed, so it never holds
    // a dangling port in between.
    m_controller->setVideoWindow(nullptr);
    m_link.reset();
    m_link = std::make_unique<DisplayWindowLink>(window, *m_controller);
    m_controller->setVideoWindow(m_link.get());
}

// ------------------------------------------------------------ actions

void PlayerPanel::PlayBtnClick() {
    // The chosen grid row minus one is the entry index; row 1 plays entry 0.
    run("PlayBtnClick", [this](PlaybackController& c) { c.playEntry(sglist->currentRow() - 1); });
}

void PlayerPanel::PausebtnClick() {
    run("PausebtnClick", [](PlaybackController& c) { c.togglePause(); });
}

void PlayerPanel::StopBtnClick() {
    run("StopBtnClick", [](PlaybackController& c) { c.stop(); });
}

void PlayerPanel::PrevBtnClick() {
    run("PrevBtnClick", [](PlaybackController& c) { c.previous(); });
}

void PlayerPanel::NextBtnClick() {
    run("NextBtnClick", [](PlaybackController& c) { c.next(); });
}

void PlayerPanel::BackBtnClick() {
    run("BackBtnClick", [](PlaybackController& c) { c.jumpBack(); });
}

void PlayerPanel::StepBtnClick() {
    run("StepBtnClick", [](PlaybackController& c) { c.jumpForward(); });
}

void PlayerPanel::EjectBtnClick() {
    run("EjectBtnClick", [](PlaybackController& c) { c.toggleDoor(); });
}

void PlayerPanel::mnuShowPlaytimeClick(PlaybackController::TimeMode mode) {
    run("mnuShowPlaytimeClick", [mode](PlaybackController& c) { c.setTimeMode(mode); });
}

void PlayerPanel::barMouseDown(Qt::MouseButton button, int x) {
    run("barMouseDown", [=](PlaybackController& c) { c.seekOnBar(button, x); });
}

void PlayerPanel::dotMouseDown(Qt::MouseButton button, int x) {
    run("dotMouseDown", [=](PlaybackController& c) { c.grabKnob(button, x); });
}

void PlayerPanel::dotMouseMove(int x) {
    run("dotMouseMove", [x](PlaybackController& c) { c.dragKnob(x); });
}

void PlayerPanel::dotMouseUp(Qt::MouseButton button, int x) {
    run("dotMouseUp", [=](PlaybackController& c) { c.releaseKnob(button, x); });
}

// ------------------------------------------------------------ mirroring

void PlayerPanel::run(const char* name, const std::function<void(PlaybackController&)>& action) {
    // Actions before setController are dropped. On failure the handler's name is what the error
    // report gets; guarded()'s result is not used.
    if (!m_controller)
        return;
    PlaybackController& c = *m_controller;
    c.guarded(QString::fromUtf8(name), [&c, &action] { action(c); });
}

void PlayerPanel::showTime(const QString& text) {
    lblTime->setText(text);
}

void PlayerPanel::showMarks(const QStringList& marks) {
    // Only as many labels are set as both lists provide.
    for (int i = 0; i < timeMarks.size() && i < marks.size(); ++i)
        timeMarks[i]->setText(marks[i]);
}

// Checking one action through the exclusive group unchecks the other, so the menu follows modes
// set by the controller too.
void PlayerPanel::showTimeMode(PlaybackController::TimeMode mode, const QString& hint) {
    lblTime->setToolTip(hint);
    (mode == PlaybackController::TimeMode::PlayTime ? mnuShowPlaytime : mnuShowlesttime)
        ->setChecked(true);
}

void PlayerPanel::setTimeColour(bool hover) {
    QPalette palette = lblTime->palette();
    // The time text turns white while the pointer is over the label and is navy otherwise.
    palette.setColor(QPalette::WindowText, hover ? QColor(Qt::white) : QColor(0x00, 0x00, 0x80));
    lblTime->setPalette(palette);
}

bool PlayerPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A double click counts as a press, so a fast second click seeks or grabs again. mouse is null
    // for events that are not mouse events; it is only read after a mouse-type check.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    auto* mouse = dynamic_cast<QMouseEvent*>(event);

    if (watched == lblTime) {
        if (type == QEvent::Enter) {
            setTimeColour(true);
        } else if (type == QEvent::Leave) {
            setTimeColour(false);
        } else if (press && mouse->button() == Qt::LeftButton) {
            // The mode menu opens at the cursor and the press is consumed; right-button presses
            // fall through to the ContextMenu branch.
            PopupMenu2->popup(mouse->globalPosition().toPoint());
            return true;
        } else if (type == QEvent::ContextMenu) {
            PopupMenu2->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        return false;
    }
    if (watched == bar && press) {
        // The event comes from the bar label, so x is already relative to the bar, rounded to
        // whole pixels.
        barMouseDown(mouse->button(), qRound(mouse->position().x()));
        return true;
    }
    // Press, move and release on the knob make up the drag; the seek follows on release. Other
    // mouse events on the knob go on to the default handling.
    if (watched == dot && mouse) {
        const int x = qRound(mouse->position().x());
        if (press)
            dotMouseDown(mouse->button(), x);
        else if (type == QEvent::MouseMove)
            dotMouseMove(x);
        else if (type == QEvent::MouseButtonRelease)
            dotMouseUp(mouse->button(), x);
        else
            return false;
        return true;
    }
    auto* label = qobject_cast<QLabel*>(watched);
    // Presses on a mark or tick are all consumed. A left press asks for the window to be dragged.
    if (press && label && (timeMarks.contains(label) || ticks.contains(label))) {
        if (mouse->button() == Qt::LeftButton)
            Q_EMIT windowDragRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
