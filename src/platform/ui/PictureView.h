#pragma once

#include <QImage>
#include <QVector>
#include <QWidget>

// A view of one picture (the live view, the replay views, the snapshot
// preview): shows it scaled by a zoom percentage, or fitted to the window
// while auto-fit is on. A zoom set while auto-fit is on holds until the next
// picture of another size or a resize fits it again. The picture is centred
// where it is smaller than the window and drawn from the top-left where it is
// larger.
class PictureView final : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // The background around the picture: a plain colour (black unless set),
    // or a vertical gradient between two colours.
    void setBackground(const QColor& colour);
    void setGradientBackground(const QColor& top, const QColor& bottom);
    // Smooth scaling at every zoom (otherwise only when shrinking).
    void setSmoothScaling(bool on) { m_smooth = on; }
    // A live picture, replaced on every frame: it is sampled at the size it
    // is shown and not filtered (unless smooth scaling is on), sampled in one
    // pass straight into the window's image when it fits the window, and
    // only the picture's own area is repainted, so a frame costs only the
    // pixels on the screen.
    void setLive(bool on) { m_live = on; }

    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    void clear();

    void setZoom(double percent);
    double zoom() const { return m_zoom; }
    void setAutoFit(bool on);
    bool autoFit() const { return m_autoFit; }
    // Scales the picture to fit the window now.
    void fit();

    // Where the picture is drawn in the widget.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Paints the live picture into `target`, within `region`; false when it
    // has no fast path (then QPainter scales it).
    bool paintLive(QPainter& painter, const QRect& target, const QRegion& region);

    QImage m_picture;
    QVector<int> m_columns;  // byte offset of each shown column's source pixel in a row
    int m_vectorColumns = 0; // leading columns that may be read four bytes at a time
    int m_columnsFor = 0;    // the source width m_columns was made for
    int m_columnBytes = 0;   // and the bytes of its pixels
    QImage m_shown;          // the picture as shown, where it cannot go to the screen directly
    qint64 m_shownKey = 0;
    double m_zoom = 100;
    bool m_autoFit = false;
    bool m_smooth = false;
    bool m_live = false;
    QColor m_top = Qt::black;
    QColor m_bottom = Qt::black;
};
