#pragma once

#include <QWidget>
#include <vector>

class CameraRecorder;
class PictureView;
class QGridLayout;
class QLabel;

// "多画面": every monitored camera at once, in a grid of 1, 4, 9 or 16 tiles
// (chosen by their number). Each tile shows its camera's live picture (with
// its stamp), its name, its monitoring mark (lime while frames come, orange
// while the camera is waited for, red when stopped) and, for a few seconds
// after each alarm snapshot, a red alarm mark. A double click on a tile asks to show that
// camera alone (cameraChosen).
class CameraGrid final : public QWidget {
    Q_OBJECT
public:
    explicit CameraGrid(QWidget* parent = nullptr);

    // The cameras to show, in this order (at most 16).
    void setCameras(const std::vector<CameraRecorder*>& cameras);
    const std::vector<CameraRecorder*>& cameras() const { return m_cameras; }
    // The side of the grid for a number of cameras: 1, 2, 3 or 4.
    static int sideFor(int cameras);

Q_SIGNALS:
    void cameraChosen(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tile {
        CameraRecorder* camera = nullptr;
        QWidget* frame = nullptr;
        PictureView* view = nullptr;
        QLabel* name = nullptr;
        QLabel* mark = nullptr;
        QLabel* alarm = nullptr;
    };
    void showMarks();

    std::vector<CameraRecorder*> m_cameras;
    std::vector<Tile> m_tiles;
    QGridLayout* m_layout;
};
