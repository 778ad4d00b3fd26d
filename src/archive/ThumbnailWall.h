#pragma once

#include <QBrush>
#include <QListView>

// The wall of alarm thumbnails: 150 x 150 pictures with black borders in a
// flat, scrolling grid over a tiled background, a caption under each on a
// transparent background, and a 3-pixel red frame around the selected one.
// One thumbnail at a time can be selected.
//
// Its model is a ThumbnailModel (captions, pictures as they arrive). The
// user's selection with mouse or keyboard raises imageSelected(); a click on
// the thumbnail that is already selected raises it again. A selection by the
// program (selectImage) raises nothing, and a position that does not exist
// is ignored.
class ThumbnailWall final : public QListView {
    Q_OBJECT
public:
    explicit ThumbnailWall(QWidget* parent = nullptr);

    void selectImage(int position);
    // The selected position; -1 when none.
    int selectedImage() const;
    // The positions that are at least partly on screen now.
    QList<int> visiblePositions() const;

    static constexpr int kThumbSide = 150;
    static constexpr int kFrame = 3;
    static constexpr int kCaptionHeight = 18;

Q_SIGNALS:
    void imageSelected(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_tiles;
};
