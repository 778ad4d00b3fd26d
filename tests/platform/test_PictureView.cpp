/*
 * Checks how PictureView places a picture in its widget, scales it and fills the area around it
 * with the background. quarters builds a picture of four known colours. show sets up a view (live
 * flag, black background, window size, then zoom or auto-fit, then the picture) and returns what
 * the view painted together with its pictureRect. at samples the colour at a fraction of that
 * rectangle. The tests cover both formats, enlarging, shrinking, zooming past the window,
 * grabbing, the nearest-pixel mapping and a new frame replacing the old one.
 */
#include "platform/ui/PictureView.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A camera picture: four coloured quarters.
QImage quarters(QSize size, QImage::Format format) {
    // The picture is painted in RGB32 and converted at the end, so every requested format gets the
    // same colours. With an odd size the extra column or row goes to the right or bottom quarters:
    // a width of 641 gives a left half of 320 and a right half of 321.
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    p.fillRect(0, 0, w, h, QColor(200, 30, 30));
    p.fillRect(w, 0, size.width() - w, h, QColor(30, 200, 30));
    p.fillRect(0, h, w, size.height() - h, QColor(30, 30, 200));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(250, 250, 250));
    p.end();
    return picture.convertToFormat(format);
}

// What show produced: the window's pixels, and where the view says the picture sits within them.
struct Shown {
    QImage screen;
    QRect picture;
};

// Shown as the window shows it (painted into an image, as into the window's
// backing store), or grabbed into a pixmap.
Shown show(const QImage& picture, QSize window, bool live, double zoom = 0, bool grab = false) {
    PictureView view;
    view.setLive(live);
    view.setBackground(QColor(0, 0, 0));
    view.resize(window);
    // A positive zoom sets a fixed scale; zero leaves the size of the picture to auto-fit.
    if (zoom > 0)
        view.setZoom(zoom);
    else
        view.setAutoFit(true);
    view.setPicture(picture);
    // Read before painting; when zoomed, the rectangle may reach beyond the window, which at
    // clips.
    const QRect where = view.pictureRect().toRect();
    if (grab)
        return {view.grab().toImage().convertToFormat(QImage::Format_RGB32), where};
    // Painted at an offset, as a child widget is into its window's image.
    QImage screen(window + QSize(30, 20), QImage::Format_RGB32);
    // This colour is neither the black background nor a picture colour, so any window pixel the
    // view leaves unpainted, or paints at the wrong offset, fails the checks.
    screen.fill(QColor(1, 2, 3));
    view.render(&screen, QPoint(30, 20));
    // Only the window's area is returned, in the view's own coordinates, so pictureRect applies to
    // it directly.
    return {screen.copy(QRect(QPoint(30, 20), window)), where};
}

// The colour at a fraction of the picture's area on the screen.
QColor at(const Shown& s, double fx, double fy) {
    // Clipping keeps the sample inside the image when a zoomed picture overhangs the window; the
    // fraction is then of the visible part, e.g. 0.1 of a visible width of 400 is 40 pixels in.
    const QRect r = s.picture.intersected(QRect(QPoint(0, 0), s.screen.size()));
    return s.screen.pixelColor(r.x() + int(fx * r.width()), r.y() + int(fy * r.height()));
}

// The four samples at the centres of the quarters must show the four colours, which also checks
// that the channel order survives RGB888 and RGB32 input.
TEST(PictureView, TheLivePictureIsShownScaledWithItsBackgroundAround) {
    struct Case {
        const char* name;
        QSize picture;
        QImage::Format format;
        QSize window;
        bool live;
        double zoom;
        bool grab = false;
    };
    const Case cases[] = {
        {"camera frame enlarged", {640, 480}, QImage::Format_RGB888, {813, 610}, true, 0},
        {"camera frame shrunk", {1280, 720}, QImage::Format_RGB888, {500, 400}, true, 0},
        {"same size", {320, 240}, QImage::Format_RGB888, {320, 240}, true, 0},
        {"32-bit picture", {640, 480}, QImage::Format_RGB32, {700, 700}, true, 0},
        {"zoomed past the window", {640, 480}, QImage::Format_RGB888, {400, 300}, true, 200},
        {"not live", {640, 480}, QImage::Format_RGB888, {813, 610}, false, 0},
        {"grabbed", {640, 480}, QImage::Format_RGB888, {813, 610}, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown s = show(quarters(c.picture, c.format), c.window, c.live, c.zoom, c.grab);
        // Zoomed past the window, only part of the picture is visible, so the checks of the
        // background and of containment do not apply; only one sample near the top left of the
        // visible part is checked.
        if (c.zoom > 0) {
            EXPECT_EQ(at(s, 0.1, 0.1), QColor(200, 30, 30));
            continue;
        }
        EXPECT_EQ(at(s, 0.25, 0.25), QColor(200, 30, 30));
        EXPECT_EQ(at(s, 0.75, 0.25), QColor(30, 200, 30));
        EXPECT_EQ(at(s, 0.25, 0.75), QColor(30, 30, 200));
        EXPECT_EQ(at(s, 0.75, 0.75), QColor(250, 250, 250));
        // Around the picture: the background, and nothing of the picture.
        const QRect all(QPoint(0, 0), c.window);
        // Two opposite corners of the window must be background, but only where the picture leaves
        // them uncovered; a corner the picture covers is skipped.
        for (const QPoint& p :
             {QPoint(0, 0), QPoint(c.window.width() - 1, c.window.height() - 1)}) {
            if (!s.picture.contains(p)) {
                EXPECT_EQ(s.screen.pixelColor(p), QColor(0, 0, 0));
            }
        }
        // Without zoom, the picture must never extend beyond the window.
        EXPECT_TRUE(all.contains(s.picture));
    }
}

// Every shown pixel is the nearest source pixel, in the right colour order,
// up to the last column and row (sizes that are no multiple of the eight
// pixels read at a time, enlarged and shrunk).
TEST(PictureView, TheLivePictureShowsTheNearestSourcePixelEverywhere) {
    struct Case {
        const char* name;
        QSize picture;
        QImage::Format format;
        QSize window;
        bool grab;
    };
    const Case cases[] = {
        {"enlarged", {641, 479}, QImage::Format_RGB888, {933, 700}, false},
        {"shrunk", {1283, 725}, QImage::Format_RGB888, {501, 300}, false},
        {"same size", {36, 20}, QImage::Format_RGB888, {36, 20}, false},
        {"32-bit enlarged", {101, 77}, QImage::Format_RGB32, {333, 254}, false},
        {"grabbed", {641, 479}, QImage::Format_RGB888, {933, 700}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.picture, c.format);
        // A fixed seed and a linear congruential step give the same pseudo-random colours on every
        // run, so neighbouring source pixels almost always differ and an off-by-one column or row,
        // or a swapped channel, is caught.
        quint32 seed = 12345;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top three bytes of the state become red, green and blue.
                picture.setPixelColor(x, y,
                                      QColor(seed >> 24, (seed >> 16) & 255, (seed >> 8) & 255));
            }
        const Shown s = show(picture, c.window, true, 0, c.grab);
        // Without containment, the pixel reads below could fall outside the screen image.
        ASSERT_TRUE(QRect(QPoint(0, 0), c.window).contains(s.picture));
        int wrong = 0;
        for (int y = 0; y < s.picture.height(); ++y)
            for (int x = 0; x < s.picture.width(); ++x) {
                // The nearest source pixel is found by flooring x * sourceWidth / shownWidth. For
                // example, a 641-wide source shown 1282 wide maps x = 3 to 3*641/1282 = 1. The
                // product is taken in 64 bits, so it cannot overflow int.
                const int sx = int(qint64(x) * picture.width() / s.picture.width());
                const int sy = int(qint64(y) * picture.height() / s.picture.height());
                // OR-ing in an opaque alpha makes the source value comparable with the screen's
                // RGB32 pixels, whose alpha byte is always 0xff.
                if (s.screen.pixel(s.picture.x() + x, s.picture.y() + y) !=
                    (picture.pixel(sx, sy) | 0xff000000u))
                    ++wrong;
            }
        // Counting wrong pixels, rather than asserting on each one, keeps a wrong scale from
        // producing a failure for every one of thousands of pixels.
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PictureView, ANewFrameOfTheSameSizeReplacesTheOldOne) {
    PictureView view;
    view.setLive(true);
    view.resize(400, 300);
    view.setAutoFit(true);
    view.setPicture(quarters({320, 240}, QImage::Format_RGB888));
    (void)view.grab();
    QImage next(320, 240, QImage::Format_RGB888);
    next.fill(QColor(10, 120, 10));
    view.setPicture(next);
    const QImage screen = view.grab().toImage();
    // Any pixel of the old frame left at the centre would be one of its four quarter colours, and
    // none of them equals the new fill.
    const QPoint centre = view.pictureRect().center().toPoint();
    EXPECT_EQ(screen.pixelColor(centre), QColor(10, 120, 10));
}

} // namespace
