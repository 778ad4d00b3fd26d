/*
 * Implements the borderless video window: it builds the blue title bar, the sizing strips and the
 * native picture panel, and lays them out again on every resize. Left-button mouse events on the
 * title bar, its labels, the icon, the strips and the bare surface go through dragEvent(), which
 * hands the drag to the window manager when it accepts and otherwise moves or sizes the window
 * from the geometry at the press. Static helpers compute the picture rectangle, resized geometry
 * and docking places. The instance methods feed them live geometries and apply the result through
 * placeAt(), whose m_placing guard keeps the move it causes from docking again. Keys and the
 * context menu only emit signals.
 */
#include "player/TFrmDisplayScr.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

namespace {

const QColor kBackground(51, 51, 51);
const QColor kBlue(0, 0, 255);
const QColor kAqua(0, 255, 255);

constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;
constexpr int kCorner = 16; // length of each arm of the bottom-right handle

enum class Glyph { Maximise, Restore, Close };

// The title-bar button pictures, white on the blue bar.
QIcon drawGlyph(Glyph glyph) {
    // The 12 × 11 canvas matches the icon size makeButton() sets, so glyphs are drawn one pixel
    // per pixel without scaling.
    QPixmap pixmap(12, 11);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QPen thin(Qt::white, 1);
    p.setPen(thin);
    switch (glyph) {
    case Glyph::Maximise:
        p.drawRect(1, 1, 9, 8);
        p.drawLine(1, 2, 10, 2);
        break;
    case Glyph::Restore:
        p.drawRect(3, 0, 7, 6);
        // The blue fill erases the part of the back rectangle that the front one overlaps, so the
        // two read as stacked windows on the blue bar.
        p.fillRect(1, 3, 7, 6, kBlue);
        p.drawRect(1, 3, 7, 6);
        p.drawLine(1, 4, 8, 4);
        break;
    case Glyph::Close:
        p.setPen(QPen(Qt::white, 1.6));
        p.setRenderHint(QPainter::Antialiasing);
        p.drawLine(QPointF(2, 1.5), QPointF(10, 9.5));
        p.drawLine(QPointF(10, 1.5), QPointF(2, 9.5));
        break;
    }
    return QIcon(pixmap);
}

// Without auto-fill, the palette's Window colour is not painted behind a child widget, so the
// strips and the title bar would show the parent's background.
void fill(QWidget* w, const QColor& colour) {
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
}

QLabel* makeStrip(QWidget* parent, const char* name, Qt::CursorShape cursor) {
    auto* strip = new QLabel(parent);
    strip->setObjectName(QString::fromUtf8(name));
    fill(strip, kBlue);
    strip->setCursor(cursor);
    return strip;
}

QToolButton* makeButton(QWidget* parent, const char* name, const char* hint, Glyph glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setToolTip(QString::fromUtf8(hint));
    button->setIcon(drawGlyph(glyph));
    button->setIconSize(QSize(12, 11));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

// Inclusive: with kSnapDistance 9, 100 and 109 are near, but 100 and 110 are not.
bool near(int a, int b) {
    return std::abs(a - b) <= TFrmDisplayScr::kSnapDistance;
}

// x + width is one past QRect::right(); a window docked to the right starts exactly at this
// column.
int rightOf(const QRect& r) {
    return r.x() + r.width();
}

int bottomOf(const QRect& r) {
    return r.y() + r.height();
}

} // namespace

TFrmDisplayScr::TFrmDisplayScr(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmDisplayScr"));
    // Closing this window must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    fill(this, kBackground);
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);

    TitleBar = new QLabel(this);
    TitleBar->setObjectName(QStringLiteral("TitleBar"));
    fill(TitleBar, kBlue);
    QFont f = TitleBar->font();
    f.setPixelSize(12);
    TitleBar->setFont(f);

    // As a child of TitleBar the icon moves with it, and the event filter installed below lets it
    // start drags and double-clicks too.
    Image3 = new QLabel(TitleBar);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setGeometry(3, 2, 16, 16);

    const auto textLabel = [this](const char* name, const char* text, const QColor& colour) {
        auto* label = new QLabel(QString::fromUtf8(text), TitleBar);
        label->setObjectName(QString::fromUtf8(name));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };
    rateLb = textLabel("rateLb", "比例", Qt::white);
    TitleLb = textLabel("TitleLb", "标题", kAqua);

    big1 = makeButton(TitleBar, "big1", "最大化", Glyph::Maximise);
    big2 = makeButton(TitleBar, "big2", "还原", Glyph::Restore);
    // big1 and big2 share one position, and TitleBarDblClick() shows exactly one of them at a
    // time.
    big2->hide();
    sbtnClose = makeButton(TitleBar, "sbtnClose", "关闭", Glyph::Close);

    Label6 = makeStrip(this, "Label6", Qt::SizeHorCursor);
    Label2 = makeStrip(this, "Label2", Qt::SizeHorCursor);
    Label3 = makeStrip(this, "Label3", Qt::SizeVerCursor);
    Label4 = makeStrip(this, "Label4", Qt::SizeFDiagCursor);
    Label5 = makeStrip(this, "Label5", Qt::SizeFDiagCursor);

    ScrPnl = new QWidget(this);
    ScrPnl->setObjectName(QStringLiteral("ScrPnl"));
    // The media device draws into this panel's own window.
    ScrPnl->setAttribute(Qt::WA_NativeWindow);
    fill(ScrPnl, Qt::black);
    // No native size yet, so the panel fills the free area; for 305 × 253 that is (3, 19, 299,
    // 231).
    ScrPnl->setGeometry(pictureGeometry(kInitialSize, QSize()));

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("contextMenu"));
    previousAction = contextMenu->addAction(QStringLiteral("上一个"));
    nextAction = contextMenu->addAction(QStringLiteral("下一个"));
    connect(previousAction, &QAction::triggered, this, &TFrmDisplayScr::previousRequested);
    connect(nextAction, &QAction::triggered, this, &TFrmDisplayScr::nextRequested);

    connect(big1, &QToolButton::clicked, this, &TFrmDisplayScr::TitleBarDblClick);
    connect(big2, &QToolButton::clicked, this, &TFrmDisplayScr::TitleBarDblClick);
    // close() goes through closeEvent(), which emits closed(), so the button and a programmatic
    // close() stop playback alike.
    connect(sbtnClose, &QToolButton::clicked, this, &QWidget::close);

    // The filter routes left-button events on these children to dragEvent(); ScrPnl is included
    // only so that its left-button events are swallowed.
    for (QWidget* w : {static_cast<QWidget*>(TitleBar), static_cast<QWidget*>(Image3),
                       static_cast<QWidget*>(rateLb), static_cast<QWidget*>(TitleLb),
                       static_cast<QWidget*>(Label6), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4),
                       static_cast<QWidget*>(Label5), ScrPnl})
        w->installEventFilter(this);

    updateIcon();
    // Places every child for the initial size right away.
    layoutFrame();
}

// Example: client 305 × 253 leaves 299 × 231. A 640 × 480 picture would be 308 wide at full
// height, which does not fit, so the height is 299 × 480 / 640 = 224 (truncated) and the result is
// (3, 22, 299, 224). A 480 × 640 picture is 173 wide, giving (66, 19, 173, 231).
QRect TFrmDisplayScr::pictureGeometry(QSize client, QSize native) {
    const int availW = client.width() - 2 * kEdge;
    const int availH = client.height() - kTitleBarHeight - kEdge;
    // Negative areas from a window smaller than its frame are clamped to zero size rather than
    // returned as negative rectangles.
    if (native.width() <= 0 || native.height() <= 0 || availW <= 0 || availH <= 0)
        return QRect(kEdge, kTitleBarHeight, std::max(availW, 0), std::max(availH, 0));
    // 64-bit products: a maximised window on a large screen times a large
    // native size stays far from overflow either way, but cheaply so.
    const int w = static_cast<int>(qint64(availH) * native.width() / native.height());
    // Width fits: bars left and right; otherwise bars above and below.
    if (w < availW)
        return QRect(kEdge + (availW - w) / 2, kTitleBarHeight, w, availH);
    const int h = static_cast<int>(qint64(availW) * native.height() / native.width());
    return QRect(kEdge, kTitleBarHeight + (availH - h) / 2, availW, h);
}

// Example: 640 × 480 gives 646 × 502, two edges across and the title bar plus one edge down.
QSize TFrmDisplayScr::naturalSize(QSize native) {
    return QSize(native.width() + 2 * kEdge, native.height() + kTitleBarHeight + kEdge);
}

QRect TFrmDisplayScr::resizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta,
                                      QSize minimum) {
    int left = start.x();
    int top = start.y();
    int width = start.width();
    int height = start.height();
    // Left wins over right, and top over bottom, when both are given. The far edge is computed
    // from the start, so it stays put even when the minimum clamps. Example: start (100, 100, 300,
    // 200), left edge, delta x +200, minimum width 150, gives width 150 and left 250, so the right
    // edge stays at 400.
    if (edges & Qt::LeftEdge) {
        width = std::max(start.width() - delta.x(), minimum.width());
        left = rightOf(start) - width;
    } else if (edges & Qt::RightEdge) {
        width = std::max(start.width() + delta.x(), minimum.width());
    }
    if (edges & Qt::TopEdge) {
        height = std::max(start.height() - delta.y(), minimum.height());
        top = bottomOf(start) - height;
    } else if (edges & Qt::BottomEdge) {
        height = std::max(start.height() + delta.y(), minimum.height());
    }
    return QRect(left, top, width, height);
}

// Example: main window (0, 0, 400, 300) and the video window at (405, 6): both distances are
// within 9, so it snaps to (400, 0) docked right.
TFrmDisplayScr::DockPlacement TFrmDisplayScr::dockOnOwnMove(const QRect& video, const QRect& main) {
    const int r = rightOf(main);
    if (near(video.x(), r) && near(video.y(), main.y()))
        return {QPoint(r, main.y()), Dock::Right};
    // Only the vertical position snaps here; x is kept. Touching edges count as overlapping.
    if (near(bottomOf(video), main.y()) && video.x() <= r && rightOf(video) >= main.x())
        return {QPoint(video.x(), main.y() - video.height()), Dock::Above};
    return {video.topLeft(), Dock::None};
}

// A docked-right window follows at any distance. A window docked above keeps its x but is pulled
// horizontally until it at least touches the main window. Example: main at x 500 with width 400
// gives r 900, so a window at x 950 moves to x 900.
TFrmDisplayScr::DockPlacement
TFrmDisplayScr::dockOnMainMove(Dock state, bool visible, const QRect& video, const QRect& main) {
    if (!visible)
        return {video.topLeft(), Dock::None};
    const int r = rightOf(main);
    switch (state) {
    case Dock::None:
        // The same tests as for the window's own moves: a window that is
        // not over the main window's width is not pulled onto its top.
        return dockOnOwnMove(video, main);
    case Dock::Right:
        return {QPoint(r, main.y()), Dock::Right};
    case Dock::Above: {
        int left = video.x();
        if (left > r)
            left = r;
        else if (rightOf(video) < main.x())
            left = main.x() - video.width();
        return {QPoint(left, main.y() - video.height()), Dock::Above};
    }
    }
    // Reached only by a Dock value outside the enumeration.
    return {video.topLeft(), Dock::None};
}

QSize TFrmDisplayScr::nativeClientSize(quintptr window) {
    // QWidget::find() searches only this application's widgets.
    const QWidget* w = QWidget::find(static_cast<WId>(window));
    return w ? w->size() : QSize();
}

// No FormResize() here, so neither placement request nor scale. m_natural is kept for
// presentVideo().
void TFrmDisplayScr::setNativeSize(QSize native) {
    m_native = native;
    m_natural = naturalSize(native);
    ScrPnl->setGeometry(pictureGeometry(size(), m_native));
}

void TFrmDisplayScr::presentVideo(QSize native, const QString& title) {
    setNativeSize(native);
    // Only a hidden window takes the natural size, so a window already on screen keeps the size
    // the user gave it. The resize runs before show() so the window appears at that size.
    if (!isVisible())
        resize(m_natural);
    TitleLb->setText(title);
    layoutTitle();
    if (!isVisible())
        show();
    // Called last, because FormResize() asks for placement only once the window is visible. The
    // resize above reached it while the window was hidden.
    FormResize();
}

void TFrmDisplayScr::showOpening(const QString& title) {
    TitleLb->setText(title);
    // Clearing the scale and relaying lets the title take the freed width.
    rateLb->clear();
    layoutTitle();
    // Placed before it shows, so that the window manager maps it there
    // instead of choosing a place of its own.
    if (!isVisible())
        FormShow();
}

// Example with available (0, 0, 1920, 1040) and a 305 × 253 window: main (0, 0, 800, 600) gives
// (800, 0), docked right. A main window filling the area fails the first three tests and gives
// (1615, 787).
TFrmDisplayScr::DockPlacement TFrmDisplayScr::openingPlace(QSize window, const QRect& main,
                                                           const QRect& available) {
    const int w = window.width();
    const int h = window.height();
    const int r = rightOf(main);
    if (r + w <= rightOf(available) && main.y() + h <= bottomOf(available))
        return {QPoint(r, main.y()), Dock::Right};
    if (main.y() - h >= available.y())
        return {QPoint(std::clamp(main.x() + (main.width() - w) / 2, available.x(),
                                  std::max(available.x(), rightOf(available) - w)),
                       main.y() - h),
                Dock::Above};
    if (main.x() - w >= available.x())
        return {QPoint(main.x() - w, std::max(main.y(), available.y())), Dock::None};
    return {QPoint(rightOf(available) - w, bottomOf(available) - h), Dock::None};
}

void TFrmDisplayScr::FormShow() {
    // A window that opened at the top of the screen covered the main
    // window's tab bar and the player's buttons: it opens beside the main
    // window, or clear of its controls when the main window fills the screen.
    if (m_maximised)
        return;
    // Without a screen the available area is empty, and openingPlace() then works from zero sizes.
    const QScreen* s = screen();
    const QRect available = s ? s->availableGeometry() : QRect(0, 0, 0, 0);
    const QRect main = m_mainGeometry ? m_mainGeometry() : QRect();
    const DockPlacement p = openingPlace(frameGeometry().size(), main, available);
    // The move re-enters moveEvent(); under the guard applyOwnDocking() returns, so the dock state
    // chosen here is kept.
    const QScopedValueRollback guard(m_placing, true);
    m_dock = p.dock;
    move(p.topLeft);
}

void TFrmDisplayScr::FormResize() {
    // The panel is laid out even while hidden. The player is asked, with the panel's native id,
    // only when the window is visible and a placement function is set.
    ScrPnl->setGeometry(pictureGeometry(size(), m_native));
    if (!isVisible() || !m_placePicture || !m_placePicture(ScrPnl->winId()))
        return;
    // Without a native width there is no scale to show.
    if (m_native.width() > 0) {
        // Integer percentage, truncated: a 299-wide panel for a 640-wide picture shows "[46%]".
        const qint64 percent = qint64(ScrPnl->width()) * 100 / m_native.width();
        rateLb->setText(QStringLiteral("[%1%]").arg(percent));
        layoutTitle();
    }
}

void TFrmDisplayScr::TitleBarDblClick() {
    if (!m_maximised) {
        // The client geometry is saved, since setGeometry() restores it.
        m_normalBounds = geometry();
        // No docking while the window covers the screen.
        m_maximised = true;
        m_dock = Dock::None;
        const QRect screenRect = screen() ? screen()->geometry() : geometry();
        setGeometry(screenRect);
        big2->show();
        big1->hide();
    } else {
        // Cleared before restoring, so the restoring move may dock again through
        // applyOwnDocking().
        m_maximised = false;
        setGeometry(m_normalBounds);
        big1->show();
        big2->hide();
    }
}

void TFrmDisplayScr::mainWindowMoved() {
    if (!m_mainGeometry || m_maximised)
        return;
    // Frame geometries on both sides, so docking lines up with the main window's outer frame.
    const DockPlacement p = dockOnMainMove(m_dock, isVisible(), frameGeometry(), m_mainGeometry());
    m_dock = p.dock;
    placeAt(p.topLeft);
}

void TFrmDisplayScr::placeAt(QPoint topLeft) {
    // Skipping an unchanged position avoids a needless move and move event.
    if (topLeft == frameGeometry().topLeft())
        return;
    // The move re-enters moveEvent; the placement is already final.
    const QScopedValueRollback guard(m_placing, true);
    move(topLeft);
}

void TFrmDisplayScr::applyOwnDocking() {
    if (m_placing || !m_mainGeometry || m_maximised || !isVisible())
        return;
    const DockPlacement p = dockOnOwnMove(frameGeometry(), m_mainGeometry());
    m_dock = p.dock;
    placeAt(p.topLeft);
}

// For 305 × 253: the bottom strip stops 16 short of the right edge and the right strip 16 short of
// the bottom. Label4 (289, 250, 16, 3) and Label5 (302, 237, 3, 13) form the corner handle, each
// arm 16 long.
void TFrmDisplayScr::layoutFrame() {
    const int w = width();
    const int h = height();
    TitleBar->setGeometry(0, 0, w, kTitleBarHeight);
    // With width 305: the close button at x 286 and big1 at x 268, two pixels apart.
    sbtnClose->move(w - kButtonWidth - 3, 2);
    big1->move(w - 2 * kButtonWidth - 5, 2);
    big2->move(big1->pos());
    Label6->setGeometry(0, kTitleBarHeight, kEdge, h - kTitleBarHeight);
    Label2->setGeometry(w - kEdge, kTitleBarHeight, kEdge, h - kTitleBarHeight - kCorner);
    Label3->setGeometry(kEdge, h - kEdge, w - kEdge - kCorner, kEdge);
    Label4->setGeometry(w - kCorner, h - kEdge, kCorner, kEdge);
    Label5->setGeometry(w - kEdge, h - kCorner, kEdge, kCorner - kEdge);
    layoutTitle();
}

void TFrmDisplayScr::layoutTitle() {
    // adjustSize() fits rateLb to its text, so a cleared scale takes almost no width. It sits at x
    // 22, right of the 16-pixel icon at x 3.
    rateLb->adjustSize();
    rateLb->setGeometry(22, 0, rateLb->width(), kTitleBarHeight);
    const int left = rateLb->x() + rateLb->width() + 6;
    // The title runs to 4 pixels before big1 and shrinks to zero width rather than going negative
    // on a narrow window.
    TitleLb->setGeometry(left, 0, std::max(big1->x() - 4 - left, 0), kTitleBarHeight);
}

void TFrmDisplayScr::updateIcon() {
    Image3->setPixmap(windowIcon().pixmap(16, 16));
}

bool TFrmDisplayScr::dragEvent(QMouseEvent* event, Drag kind, Qt::Edges edges) {
    const QPoint global = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Other buttons return false so they reach the default handling, such as the context menu.
        if (event->button() != Qt::LeftButton)
            return false;
        // The window manager moves and sizes the window as it does a framed
        // one: it follows the pointer exactly and keeps the frame drawn.
        // Without a window manager the window moves itself.
        if (QWindow* handle = windowHandle()) {
            const bool system =
                kind == Drag::Move ? handle->startSystemMove() : handle->startSystemResize(edges);
            // When the window manager takes the drag, m_drag stays None and the moves that follow
            // are not handled here.
            if (system) {
                m_drag = Drag::None;
                return true;
            }
        }
        // Positions are computed from the press, not step by step, so rounding does not accumulate
        // over a long drag.
        m_drag = kind;
        m_dragEdges = edges;
        m_pressGlobal = global;
        m_pressGeometry = geometry();
        return true;
    case QEvent::MouseMove:
        if (m_drag == Drag::None || !(event->buttons() & Qt::LeftButton))
            return false;
        if (m_drag == Drag::Move)
            move(m_pressGeometry.topLeft() + (global - m_pressGlobal));
        else
            setGeometry(resizedGeometry(m_pressGeometry, m_dragEdges, global - m_pressGlobal,
                                        minimumSize()));
        return true;
    case QEvent::MouseButtonRelease:
        // A release with no drag of ours in progress, as after a system drag, is not consumed.
        if (event->button() != Qt::LeftButton || m_drag == Drag::None)
            return false;
        m_drag = Drag::None;
        return true;
    default:
        return false;
    }
}

bool TFrmDisplayScr::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (!mouse)
        return QWidget::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    // Only the left button drags; the others go on to the window (context
    // menu).
    const bool left = me->button() == Qt::LeftButton || (me->buttons() & Qt::LeftButton);
    if (!left)
        return QWidget::eventFilter(watched, event);

    if (watched == ScrPnl)
        return true; // the picture neither moves nor sizes the window

    Qt::Edges edges;
    if (watched == Label6)
        edges = Qt::LeftEdge;
    else if (watched == Label2)
        edges = Qt::RightEdge;
    else if (watched == Label3)
        edges = Qt::BottomEdge;
    else if (watched == Label4 || watched == Label5)
        edges = Qt::BottomEdge | Qt::RightEdge;
    // A double-click on a strip is swallowed and does nothing. The first press already started the
    // drag.
    if (edges) {
        if (type != QEvent::MouseButtonDblClick)
            dragEvent(me, Drag::Size, edges);
        return true;
    }

    // The title bar, its labels and the icon.
    if (type == QEvent::MouseButtonDblClick)
        TitleBarDblClick();
    else
        dragEvent(me, Drag::Move, {});
    return true;
}

void TFrmDisplayScr::mousePressEvent(QMouseEvent* event) {
    // Events on the window's own surface move it; whatever dragEvent() does not use gets QWidget's
    // default handling.
    if (!dragEvent(event, Drag::Move, {}))
        QWidget::mousePressEvent(event);
}

void TFrmDisplayScr::mouseMoveEvent(QMouseEvent* event) {
    if (!dragEvent(event, Drag::Move, {}))
        QWidget::mouseMoveEvent(event);
}

void TFrmDisplayScr::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragEvent(event, Drag::Move, {}))
        QWidget::mouseReleaseEvent(event);
}

void TFrmDisplayScr::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring from minimised, and keep
    // the current place; only shows the program asks for reposition.
    if (!event->spontaneous())
        FormShow();
}

void TFrmDisplayScr::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The frame goes first, so the title's right bound from big1's new position is set before
    // FormResize() may relay the title.
    layoutFrame();
    FormResize();
}

void TFrmDisplayScr::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Every move, whether dragged, programmatic or by the window manager, runs the docking rules
    // unless m_placing is set.
    applyOwnDocking();
}

void TFrmDisplayScr::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A drag cut short by closing must not continue when the window is shown again.
    m_drag = Drag::None;
    Q_EMIT closed();
}

bool TFrmDisplayScr::event(QEvent* event) {
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::WindowIconChange ||
        event->type() == QEvent::ApplicationWindowIconChange)
        updateIcon();
    return done;
}

void TFrmDisplayScr::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out so keypad arrows and Page keys count. Ctrl with any further
    // modifier falls through to the default handling.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
            Q_EMIT previousRequested();
            return;
        case Qt::Key_Right:
            Q_EMIT nextRequested();
            return;
        case Qt::Key_PageUp:
            Q_EMIT backRequested();
            return;
        case Qt::Key_PageDown:
            Q_EMIT forwardRequested();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TFrmDisplayScr::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu->popup(event->globalPos());
    // Accepted, so the event does not travel on to a parent.
    event->accept();
}
