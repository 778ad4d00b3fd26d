/*
 * Lays out up to 16 camera tiles in a square grid. setCameras() tears down and rebuilds every tile
 * whenever the shown list changes, wiring each tile to its camera's picture and state signals.
 * Each tile is a picture view above a bar holding a round mark, the name and a hidden alarm label.
 * Tiles beyond the camera count fill out the square with their bar hidden. showMarks() repaints
 * every mark after any camera's state change, and the event filter on the views turns a double
 * click into cameraChosen().
 */
#include "monitor/CameraGrid.h"

#include "monitor/CameraRecorder.h"
#include "platform/ui/PictureView.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kMaxTiles = 16;

QString markStyle(const char* colour) {
    // A 12 x 12 label with a 6-pixel radius shows as a round dot.
    return QStringLiteral("background: %1; border-radius: 6px;").arg(QLatin1String(colour));
}

} // namespace

CameraGrid::CameraGrid(QWidget* parent) : QWidget(parent), m_layout(new QGridLayout(this)) {
    setObjectName(QStringLiteral("cameraGrid"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    // The black window colour shows through the 2-pixel gaps between tiles.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

int CameraGrid::sideFor(int cameras) {
    // Zero cameras still give one tile. For example, 4 cameras give 2, 5 give 3, and 10 or more
    // give 4.
    if (cameras <= 1)
        return 1;
    if (cameras <= 4)
        return 2;
    if (cameras <= 9)
        return 3;
    return 4;
}

void CameraGrid::setCameras(const std::vector<CameraRecorder*>& cameras) {
    std::vector<CameraRecorder*> shown(
        cameras.begin(), cameras.begin() + std::min<size_t>(cameras.size(), kMaxTiles));
    // The same cameras in the same order keep the current tiles and connections untouched.
    if (shown == m_cameras)
        return;
    for (Tile& t : m_tiles) {
        if (t.camera)
            disconnect(t.camera, nullptr, this, nullptr);
        delete t.frame;
    }
    m_tiles.clear();
    m_cameras = shown;
    const int side = sideFor(static_cast<int>(shown.size()));
    for (int i = 0; i < side * side; ++i) {
        Tile t;
        t.frame = new QWidget(this);
        t.frame->setObjectName(QStringLiteral("cameraTile%1").arg(i));
        auto* column = new QVBoxLayout(t.frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        t.view = new PictureView(t.frame);
        t.view->setObjectName(QStringLiteral("cameraTileView%1").arg(i));
        t.view->setLive(true);
        t.view->setAutoFit(true);
        t.view->setMinimumSize(80, 60);
        t.view->installEventFilter(this);
        auto* bar = new QWidget(t.frame);
        bar->setStyleSheet(QStringLiteral("background: rgb(40, 40, 40); color: white;"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 1, 4, 1);
        t.mark = new QLabel(bar);
        t.mark->setFixedSize(12, 12);
        t.name = new QLabel(bar);
        t.name->setObjectName(QStringLiteral("cameraTileName%1").arg(i));
        t.alarm = new QLabel(QStringLiteral("报警"), bar);
        t.alarm->setObjectName(QStringLiteral("cameraTileAlarm%1").arg(i));
        t.alarm->setStyleSheet(QStringLiteral("background: red; color: white; padding: 0 4px;"));
        t.alarm->hide();
        row->addWidget(t.mark);
        row->addWidget(t.name, 1);
        row->addWidget(t.alarm);
        column->addWidget(t.view, 1);
        column->addWidget(bar);
        if (static_cast<size_t>(i) < shown.size()) {
            t.camera = shown[static_cast<size_t>(i)];
            t.name->setText(t.camera->name());
            PictureView* view = t.view;
            CameraRecorder* camera = t.camera;
            // Shows the camera's current picture at once instead of waiting for the next
            // pictureChanged.
            view->setPicture(camera->picture());
            connect(camera, &CameraRecorder::pictureChanged, this,
                    [view, camera] { view->setPicture(camera->picture()); });
            connect(camera, &CameraRecorder::stateChanged, this, &CameraGrid::showMarks);
        } else {
            // An empty tile keeps its blank view without a bar; for five cameras on a 3 x 3 grid,
            // these are tiles 5 to 8.
            bar->hide();
        }
        // Tiles are filled row by row: tile i goes to row i / side and column i % side.
        m_layout->addWidget(t.frame, i / side, i % side);
        m_tiles.push_back(t);
    }
    for (int r = 0; r < side; ++r) {
        // Equal stretch on every row and column keeps the tiles the same size.
        m_layout->setRowStretch(r, 1);
        m_layout->setColumnStretch(r, 1);
    }
    showMarks();
}

void CameraGrid::showMarks() {
    for (Tile& t : m_tiles) {
        if (!t.camera)
            continue;
        // A camera that is not monitoring is red whatever its indicator. A monitored camera is
        // orange only while it is waited for, and lime otherwise.
        const char* colour = !t.camera->monitoring() ? "red"
                             : t.camera->indicator() == CameraRecorder::Indicator::Waiting
                                 ? "orange"
                                 : "lime";
        t.mark->setStyleSheet(markStyle(colour));
        t.alarm->setVisible(t.camera->alarmMarked());
    }
}

bool CameraGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (const Tile& t : m_tiles) {
            if (t.view == watched && t.camera) {
                Q_EMIT cameraChosen(t.camera->name());
                // The double click is consumed only on a tile with a camera; on an empty tile it
                // goes on to the default handling.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
