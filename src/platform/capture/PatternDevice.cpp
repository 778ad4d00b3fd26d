/*
 * Draws synthetic RGB888 frames of a painted room and streams them from its own thread, standing
 * in for a camera. The constructor fills a fixed noise table and the tone curve. renderFrame keeps
 * two caches under m_renderMutex: the painted scene for one size (ensureBackground) and a
 * tone-mapped copy for one control setting (ensureAdjusted). It copies the adjusted scene into a
 * pooled image, draws the figure when figureArea says it is due, adds noise seeded by the frame
 * index and stamps a six-digit counter. start runs stream on a thread, which renders each frame,
 * waits for its due time on the stop condition variable and delivers it; close sets the stop flag,
 * wakes the thread and joins it.
 */
#include "platform/capture/PatternDevice.h"

#include <QFileInfo>

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <linux/videodev2.h>

namespace {

using Clock = std::chrono::steady_clock;

// The table holds 65536 signed offsets, each within plus or minus the noise option. It is filled
// once in the constructor, and addNoise reads windows of it instead of drawing a random number for
// every byte.
constexpr int kNoiseTableSize = 1 << 16;
// Rows are noised in pieces of at most this many bytes, each from its own
// random place in the table, so the pattern does not repeat along a row.
constexpr int kNoiseChunk = 4096;

// Largest width or height that setFormat accepts.
constexpr int kMaxSide = 8192;

// xorshift64: plenty for noise and far cheaper than a distribution object.
struct XorShift {
    uint64_t state;
    // A zero seed is replaced, because every shift-and-xor step of a zero state gives zero again
    // and the generator would never leave it.
    explicit XorShift(uint64_t seed) : state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    // Three shift-and-xor steps per call; from a nonzero state the result is never zero.
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Spreads the frame index over all bits so that neighbouring frames start
// their noise far apart in the table.
uint64_t mix(uint64_t x) {
    // Every step can be undone (adding a constant, xor with a shifted copy, multiplying by an odd
    // constant), so different indices always give different seeds. A result of zero is still
    // handled by XorShift.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Saturates instead of wrapping: 260 gives 255 and -3 gives 0.
uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Taken from the steady clock, so timestamps never go back when the wall clock is set.
qint64 steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// Fixed texture on a region so that the still scene has detail for the
// motion comparison to see (and to ignore): small grey-level speckles.
void speckle(QImage& image, const QRect& area, int amplitude, uint64_t seed) {
    // A fixed seed gives the same speckles each time, so a background rebuilt at the same size
    // comes out identical.
    XorShift rng(seed);
    // Clipped to the image, so an area reaching past the edge touches no memory outside the rows.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // RGB888 uses 3 bytes per pixel, so the row pointer starts 3 * left bytes in.
        uchar* p = image.scanLine(y) + 3 * r.left();
        for (int x = 0; x < r.width(); ++x, p += 3) {
            // d is uniform in [-amplitude, amplitude]: with amplitude 4, rng % 9 gives 0..8, minus
            // 4. The same d goes on all three channels, so the grey level changes and the hue
            // stays.
            const int d =
                static_cast<int>(rng.next() % static_cast<uint64_t>(2 * amplitude + 1)) - amplitude;
            p[0] = clampByte(p[0] + d);
            p[1] = clampByte(p[1] + d);
            p[2] = clampByte(p[2] + d);
        }
    }
}

// This colour is in scene terms; drawFigure passes it through the tone curve so the figure follows
// the brightness and contrast controls like the rest of the frame.
const QColor kFigureColour(38, 36, 44);

void requireOpen(bool open, const QString& name) {
    if (!open)
        throw CaptureError(QStringLiteral("%1 is not open").arg(name));
}

} // namespace

PatternDevice::Options PatternDevice::parseOptions(const QString& text) {
    Options o;
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& rawItem : items) {
        const QString item = rawItem.trimmed();
        if (item.isEmpty())
            continue;
        // Only the first '=' separates name from value, so a pausefile path may itself contain
        // '='.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            throw CaptureError(
                QStringLiteral("pattern option \"%1\" has no value (name=value)").arg(item));
        const QString key = item.left(eq).trimmed().toLower();
        const QString value = item.mid(eq + 1).trimmed();
        // pausefile is handled before the numeric parse because its value is a path, not a number.
        if (key == QLatin1String("pausefile")) {
            if (value.isEmpty())
                throw CaptureError(QStringLiteral("pattern option pausefile: expected a path"));
            o.pauseFile = value;
            continue;
        }
        bool ok = false;
        const double number = value.toDouble(&ok);
        auto bad = [&](const QString& range) {
            return CaptureError(
                QStringLiteral("pattern option %1=%2: expected %3").arg(key, value, range));
        };
        // Rejects non-numbers, fractions and values out of range. For example, noise=3.5 fails the
        // floor check and noise=65 fails the range check.
        auto wholeIn = [&](int lo, int hi) {
            if (!ok || number != std::floor(number) || number < lo || number > hi)
                throw bad(QStringLiteral("a whole number from %1 to %2").arg(lo).arg(hi));
            return static_cast<int>(number);
        };
        if (key == QLatin1String("noise")) {
            o.noise = wholeIn(0, 64);
        } else if (key == QLatin1String("bright")) {
            o.bright = wholeIn(-255, 255);
        } else if (key == QLatin1String("fps")) {
            // !(number > 0) also rejects NaN, since every comparison with NaN is false. The upper
            // bound of 1000 shuts out infinity as well.
            if (!ok || !(number > 0) || number > 1000)
                throw bad(QStringLiteral("a number above 0 and at most 1000"));
            o.fps = number;
        } else if (key == QLatin1String("interval")) {
            // interval must be finite because figureArea takes fmod by it.
            if (!ok || !(number > 0) || !std::isfinite(number))
                throw bad(QStringLiteral("a number of seconds above 0"));
            o.interval = number;
        } else if (key == QLatin1String("duration")) {
            // duration=0 is allowed and means the figure never appears.
            if (!ok || !(number >= 0) || !std::isfinite(number))
                throw bad(QStringLiteral("a number of seconds, 0 or more"));
            o.duration = number;
        } else {
            throw CaptureError(
                QStringLiteral("unknown pattern option \"%1\" (known: noise, fps, interval, "
                               "duration, bright, pausefile)")
                    .arg(key));
        }
    }
    return o;
}

PatternDevice::PatternDevice(QString name, Options options)
    : m_name(std::move(name)), m_options(options) {
    // Each entry lies in [-noise, noise]. With noise 0 the span is 1 and every entry is 0,
    // although addNoise returns early in that case.
    m_noiseTable.resize(kNoiseTableSize);
    // The fixed seed makes the table the same on every run and for every device.
    XorShift rng(0x5EEDF00Dull);
    const auto span = static_cast<uint64_t>(2 * m_options.noise + 1);
    for (int8_t& v : m_noiseTable)
        v = static_cast<int8_t>(static_cast<int>(rng.next() % span) - m_options.noise);
    // m_curve starts zeroed, while m_curveBrightness and m_curveContrast start at 0 and 100.
    // Without this call, the first ensureAdjusted at default controls would see no change and map
    // every byte through a curve of zeros.
    buildCurve(0, 100);
}

PatternDevice::~PatternDevice() {
    // Joins the streaming thread before the members it uses are destroyed.
    close();
}

void PatternDevice::open() {
    // Nothing is acquired on open; the flag only gates the calls that use requireOpen.
    m_open = true;
}

void PatternDevice::close() {
    if (m_thread.joinable()) {
        {
            // The flag is set under the mutex before notify, so stream's wait_until predicate
            // cannot miss it between checking and sleeping.
            std::lock_guard lock(m_stopMutex);
            m_stop = true;
        }
        m_stopChanged.notify_all();
        // Waits for the frame in progress. stream returns only from its wait, so no frame is
        // delivered after this.
        m_thread.join();
    }
    m_open = false;
}

QList<VideoFormat> PatternDevice::standardFormats() {
    static const QSize sizes[] = {{160, 120}, {320, 240},  {640, 480},
                                  {800, 600}, {1280, 720}, {1920, 1080}};
    QList<VideoFormat> list;
    for (const QSize& s : sizes)
        list.append({QStringLiteral("RGB24"), s.width(), s.height(), s.width(), s.height()});
    return list;
}

QList<VideoFormat> PatternDevice::formats() {
    requireOpen(m_open, m_name);
    return standardFormats();
}

// Allowed while streaming: renderFrame reads m_size under the same mutex at the start of each
// frame, so the new size applies from the next frame.
void PatternDevice::setFormat(int width, int height) {
    requireOpen(m_open, m_name);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw CaptureError(
            QStringLiteral("%1 cannot make frames of %2x%3").arg(m_name).arg(width).arg(height));
    std::lock_guard lock(m_sizeMutex);
    m_size = QSize(width, height);
}

QSize PatternDevice::frameSize() const {
    std::lock_guard lock(m_sizeMutex);
    return m_size;
}

void PatternDevice::start(FrameSink& sink) {
    requireOpen(m_open, m_name);
    // stream exits only when close sets the stop flag, and close also joins, so a joinable thread
    // here means streaming is in progress.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = false;
    }
    // The sink is captured by reference, so it must outlive the stream until close has joined.
    m_thread = std::thread([this, &sink] { stream(sink); });
}

QList<CaptureControl> PatternDevice::controls() {
    requireOpen(m_open, m_name);
    CaptureControl brightness;
    // Uses the V4L2 control ids, and setControl recognises exactly these two ids.
    brightness.id = V4L2_CID_BRIGHTNESS;
    brightness.name = QStringLiteral("Brightness");
    brightness.minimum = -64;
    brightness.maximum = 64;
    brightness.defaultValue = 0;
    // Values come from the atomics the streaming thread reads when it renders.
    brightness.value = m_brightness.load();
    CaptureControl contrast;
    contrast.id = V4L2_CID_CONTRAST;
    contrast.name = QStringLiteral("Contrast");
    contrast.minimum = 0;
    contrast.maximum = 200;
    contrast.defaultValue = 100;
    contrast.value = m_contrast.load();
    return {brightness, contrast};
}

void PatternDevice::setControl(quint32 id, int value) {
    requireOpen(m_open, m_name);
    // Brightness 100 becomes 64 and contrast -5 becomes 0. The new value takes effect at the next
    // renderFrame, through ensureAdjusted.
    if (id == V4L2_CID_BRIGHTNESS)
        m_brightness = std::clamp(value, -64, 64);
    else if (id == V4L2_CID_CONTRAST)
        m_contrast = std::clamp(value, 0, 200);
    else
        throw CaptureError(QStringLiteral("%1 has no control with id %2").arg(m_name).arg(id));
}

void PatternDevice::stream(FrameSink& sink) {
    // At fps 25 the period is 40 ms. duration_cast to clock ticks truncates any remainder.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / m_options.fps));
    const auto started = Clock::now();
    auto due = started;
    // The index drives both the noise seed and the counter, so skipped deliveries still advance
    // it.
    for (qint64 index = 0;; ++index) {
        CapturedFrame frame;
        // The figure timing is taken from the schedule (due - started), not from the clock, so
        // frame n at 25 fps is timed at n * 0.04 s unless a late frame has reset the schedule.
        frame.image = renderFrame(index, std::chrono::duration<double>(due - started).count());
        frame.frameRate = m_options.fps;
        {
            std::unique_lock lock(m_stopMutex);
            // The frame is drawn first, so drawing time falls inside the wait. wait_until returns
            // true only when m_stop is set, and the predicate also absorbs spurious wakeups.
            if (m_stopChanged.wait_until(lock, due, [this] { return m_stop; }))
                return;
        }
        // The timestamp is taken after the wait, so it marks delivery rather than drawing.
        frame.timestampUs = steadyMicroseconds();
        // The pause file is checked once per frame. While it exists, frames are dropped but the
        // schedule and the index keep running, so the counter jumps when delivery resumes.
        if (m_options.pauseFile.isEmpty() || !QFileInfo::exists(m_options.pauseFile))
            sink.deliver(std::move(frame));
        due += period;
        // More than a period behind: the next frame goes out as soon as it is
        // drawn and the schedule restarts from now instead of catching up.
        const auto now = Clock::now();
        // With a 40 ms period, suppose due was 80 ms and this point is reached at 150 ms: due
        // becomes 120, then 150. The next wait_until returns at once, and the frame after that is
        // due at 190.
        if (now > due)
            due = now;
    }
}

// At 640x480: digitHeight max(7, 12) = 12, stroke 1, digitWidth 7, gap 2, pad 2, width 6*7 + 5*2 +
// 4 = 56, height 16, margin 8. This gives a 56x16 box at (576, 456). drawCounter repeats these
// formulas and must stay in step with them.
QRect PatternDevice::counterArea(QSize size) {
    const int digitHeight = std::max(7, size.height() / 40);
    const int stroke = std::max(1, digitHeight / 7);
    const int digitWidth = digitHeight / 2 + stroke;
    const int gap = 2 * stroke;
    const int pad = 2 * stroke;
    const int width = 6 * digitWidth + 5 * gap + 2 * pad;
    const int height = digitHeight + 2 * pad;
    const int margin = std::max(2, size.height() / 60);
    return QRect(size.width() - margin - width, size.height() - margin - height, width, height);
}

// With interval 20 and duration 4: t = 10 is before the first visit, so the result is empty. At t
// = 41, since = 1 and progress = 0.25, so at 640x480 the centre is 272 and the box is (208, 130,
// 128x302). At t = 45, since = 5 >= 4, so the result is empty again.
QRect PatternDevice::figureArea(QSize size, double timeSec) const {
    const double interval = m_options.interval;
    if (timeSec < interval || m_options.duration <= 0)
        return {};
    const double since = std::fmod(timeSec, interval);
    if (since >= m_options.duration)
        return {};
    // It walks slowly from left of centre to right of centre while it stays.
    const double progress = since / m_options.duration;
    const double w = size.width();
    const double h = size.height();
    // The centre moves from 0.35 to 0.65 of the width over the stay, and the box is 0.2 of the
    // width wide around it.
    const double centre = w * (0.35 + 0.3 * progress);
    return QRect(static_cast<int>(std::lround(centre - 0.1 * w)),
                 static_cast<int>(std::lround(0.27 * h)), static_cast<int>(std::lround(0.2 * w)),
                 static_cast<int>(std::lround(0.63 * h)));
}

QImage PatternDevice::renderFrame(qint64 index, double timeSec) {
    // The size is read and its mutex released before the render lock is taken, so the two mutexes
    // are never held together.
    const QSize size = frameSize();
    std::lock_guard lock(m_renderMutex);
    ensureBackground(size);
    // The controls are read once per frame, so a change made mid-frame applies from the next one.
    ensureAdjusted(m_brightness.load(), m_contrast.load());
    QImage frame = m_pool.take(size);
    // memcpy is used only when the pooled image has the same stride as m_adjusted; otherwise a
    // fresh copy is made.
    if (frame.isNull() || frame.bytesPerLine() != m_adjusted.bytesPerLine())
        frame = m_adjusted.copy();
    else
        std::memcpy(frame.bits(), m_adjusted.constBits(), size_t(m_adjusted.sizeInBytes()));
    // The figure is drawn before the noise, so it gets the same grain as the room.
    const QRect figure = figureArea(size, timeSec);
    if (!figure.isEmpty())
        drawFigure(frame, figure);
    addNoise(frame, index);
    // The counter is drawn last, so its digits carry no noise and are the same pixels for the same
    // index.
    drawCounter(frame, index);
    return frame;
}

// The scene is rebuilt only when the size changes. Every shape is placed in fractions of the
// frame, so the layout scales with the size.
void PatternDevice::ensureBackground(QSize size) {
    if (m_background.size() == size)
        return;
    QImage img(size, QImage::Format_RGB888);
    const double w = size.width();
    const double h = size.height();
    // Maps fractional coordinates to pixels; toAlignedRect rounds outward, so thin seams never
    // vanish to zero width.
    auto rect = [&](double x, double y, double rw, double rh) {
        return QRectF(x * w, y * h, rw * w, rh * h).toAlignedRect();
    };
    {
        QPainter p(&img);
        // The wall fills the top 70 percent and the floor fills the rest.
        const double floorTop = 0.7;
        QLinearGradient wall(0, 0, 0, floorTop * h);
        wall.setColorAt(0, QColor(206, 200, 186));
        wall.setColorAt(1, QColor(172, 166, 150));
        p.fillRect(rect(0, 0, 1, floorTop), wall);

        QLinearGradient floor(0, floorTop * h, 0, h);
        floor.setColorAt(0, QColor(150, 122, 92));
        floor.setColorAt(1, QColor(128, 100, 72));
        p.fillRect(rect(0, floorTop, 1, 1 - floorTop), floor);
        // Planks: joints across, seams along at staggered places.
        const QColor seam(104, 80, 56);
        // Five joints at sixths of the floor height. Each joint gets five seams in the plank band
        // above it, shifted by 0.1 on odd rows.
        for (int i = 1; i < 6; ++i) {
            const double y = floorTop + i * (1 - floorTop) / 6;
            p.fillRect(rect(0, y, 1, 0.004), seam);
            for (int j = 0; j < 5; ++j) {
                const double x = 0.1 + 0.22 * j + ((i % 2) ? 0.1 : 0);
                p.fillRect(rect(x, y - (1 - floorTop) / 6, 0.003, (1 - floorTop) / 6), seam);
            }
        }
        p.fillRect(rect(0, floorTop - 0.015, 1, 0.015), QColor(236, 232, 224)); // skirting

        // Window with a sky, a distant roof line and a cross frame.
        const QRect window = rect(0.58, 0.1, 0.3, 0.36);
        QLinearGradient sky(0, window.top(), 0, window.bottom());
        sky.setColorAt(0, QColor(150, 190, 232));
        sky.setColorAt(1, QColor(214, 230, 244));
        p.fillRect(window, sky);
        p.fillRect(rect(0.58, 0.36, 0.3, 0.1), QColor(120, 134, 118));
        p.fillRect(rect(0.64, 0.3, 0.08, 0.06), QColor(160, 96, 80));
        const QColor frameColour(246, 244, 238);
        p.fillRect(rect(0.57, 0.09, 0.32, 0.012), frameColour);
        p.fillRect(rect(0.57, 0.458, 0.32, 0.012), frameColour);
        p.fillRect(rect(0.57, 0.09, 0.01, 0.38), frameColour);
        p.fillRect(rect(0.88, 0.09, 0.01, 0.38), frameColour);
        p.fillRect(rect(0.725, 0.09, 0.008, 0.38), frameColour);
        p.fillRect(rect(0.57, 0.27, 0.32, 0.008), frameColour);

        // A framed picture on the left wall.
        p.fillRect(rect(0.08, 0.16, 0.18, 0.2), QColor(84, 62, 44));
        p.fillRect(rect(0.09, 0.175, 0.16, 0.17), QColor(222, 214, 180));
        p.fillRect(rect(0.1, 0.27, 0.14, 0.06), QColor(96, 140, 84));
        p.fillRect(rect(0.18, 0.2, 0.03, 0.04), QColor(230, 180, 60));

        // A cabinet with three drawers and handles, standing on the floor.
        p.fillRect(rect(0.05, 0.48, 0.22, 0.3), QColor(112, 78, 52));
        for (int i = 0; i < 3; ++i) {
            p.fillRect(rect(0.065, 0.5 + i * 0.09, 0.19, 0.075), QColor(134, 96, 64));
            p.fillRect(rect(0.14, 0.53 + i * 0.09, 0.04, 0.012), QColor(200, 190, 160));
        }
        // A lamp shade and stand on the cabinet.
        p.fillRect(rect(0.15, 0.36, 0.012, 0.12), QColor(60, 60, 64));
        p.fillRect(rect(0.12, 0.31, 0.07, 0.06), QColor(240, 226, 190));
    }
    const int sw = size.width();
    const int sh = size.height();
    // The split at sh * 7 / 10 (336 for a height of 480) matches floorTop. The floor gets stronger
    // speckle (7 against 4), and the fixed seeds keep both regions the same across rebuilds.
    speckle(img, QRect(0, 0, sw, sh * 7 / 10), 4, 0xA11CEull);
    speckle(img, QRect(0, sh * 7 / 10, sw, sh - sh * 7 / 10), 7, 0xF100Full);
    m_background = img;
    // A null m_adjusted differs in size from the new background, which forces ensureAdjusted to
    // rebuild it.
    m_adjusted = QImage(); // rebuilt from the new scene
}

// Contrast scales around 128, then brightness and the bright option are added and the sum is
// clamped. With contrast 150 and brightness 10: v = 200 gives 108 + 128 + 10 = 246, and v = 20
// gives -162 + 128 + 10 = -24, clamped to 0.
void PatternDevice::buildCurve(int brightness, int contrast) {
    for (int v = 0; v < 256; ++v) {
        const int scaled = static_cast<int>(std::lround((v - 128) * contrast / 100.0)) + 128;
        m_curve[v] = clampByte(scaled + brightness + m_options.bright);
    }
    m_curveBrightness = brightness;
    m_curveContrast = contrast;
}

void PatternDevice::ensureAdjusted(int brightness, int contrast) {
    // A rebuild happens when the controls differ from the ones the curve was built for, or when
    // the background has been resized or cleared.
    const bool curveChanged = brightness != m_curveBrightness || contrast != m_curveContrast;
    if (curveChanged)
        buildCurve(brightness, contrast);
    else if (m_adjusted.size() == m_background.size())
        return;
    m_adjusted = QImage(m_background.size(), QImage::Format_RGB888);
    // Counts only pixel bytes; scanLine accounts for any padding at the end of each row.
    const int rowBytes = 3 * m_background.width();
    for (int y = 0; y < m_background.height(); ++y) {
        const uchar* src = m_background.constScanLine(y);
        uchar* dst = m_adjusted.scanLine(y);
        for (int i = 0; i < rowBytes; ++i)
            dst[i] = m_curve[src[i]];
    }
}

void PatternDevice::drawFigure(QImage& image, QRect area) const {
    // The colour goes through the current curve so the figure darkens and brightens with the
    // controls.
    const QColor colour(m_curve[kFigureColour.red()], m_curve[kFigureColour.green()],
                        m_curve[kFigureColour.blue()]);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // For a 128x302 box, the head is 64 wide and 302 * 13 / 63 = 62 high. The body starts at 9/10
    // of the head height, 55 pixels down, overlapping the head, and has corner radius 21.
    const int headHeight = area.height() * 13 / 63;
    const int headWidth = area.width() / 2;
    p.drawEllipse(
        QRect(area.left() + (area.width() - headWidth) / 2, area.top(), headWidth, headHeight));
    const int bodyTop = area.top() + headHeight * 9 / 10;
    const int radius = std::max(1, area.width() / 6);
    // QRect's bottom is inclusive, hence the + 1 to reach the box's last row.
    p.drawRoundedRect(QRect(area.left(), bodyTop, area.width(), area.bottom() + 1 - bodyTop),
                      radius, radius);
}

void PatternDevice::addNoise(QImage& image, qint64 index) const {
    if (m_options.noise == 0)
        return;
    // Seeded from the index through mix, so the same index always gets the same noise.
    XorShift rng(mix(static_cast<uint64_t>(index)));
    const int8_t* table = m_noiseTable.data();
    const int rowBytes = 3 * image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        // A 640-pixel row is 1920 bytes, which is one chunk. A 1920-pixel row is 5760 bytes, which
        // is chunks of 4096 and 1664.
        for (int begin = 0; begin < rowBytes; begin += kNoiseChunk) {
            const int length = std::min(kNoiseChunk, rowBytes - begin);
            const int8_t* noise =
                table + rng.next() % static_cast<uint64_t>(kNoiseTableSize - kNoiseChunk);
            uchar* p = row + begin;
            for (int i = 0; i < length; ++i) {
                const int v = p[i] + noise[i];
                p[i] = static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
}

void PatternDevice::drawCounter(QImage& image, qint64 index) {
    // Seven-segment digits: no fonts needed on the streaming thread, and the
    // same pixels on every machine.
    static const uint8_t segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                         0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // The metrics below repeat counterArea's formulas, so the digits land inside its box.
    const QRect box = counterArea(image.size());
    const int digitHeight = std::max(7, image.height() / 40);
    const int s = std::max(1, digitHeight / 7);
    const int dw = digitHeight / 2 + s;
    const int gap = 2 * s;
    const int pad = 2 * s;
    QPainter p(&image);
    p.fillRect(box, Qt::black);
    const QColor on(240, 240, 240);
    // Only the last six digits are shown: index 1234567 shows 234567. The loop fills from the
    // rightmost position, so leading zeros appear.
    qint64 value = index % 1000000;
    const int half = digitHeight / 2;
    for (int d = 5; d >= 0; --d, value /= 10) {
        const int x = box.left() + pad + d * (dw + gap);
        const int y = box.top() + pad;
        // Bit i of the table entry lights parts[i].
        const uint8_t bits = segments[value % 10];
        // Each upper side segment runs half + 1 pixels, so it meets the lower one without a gap.
        const QRect parts[7] = {
            {x, y, dw, s},                                 // a: top
            {x + dw - s, y, s, half + 1},                  // b: upper right
            {x + dw - s, y + half, s, digitHeight - half}, // c: lower right
            {x, y + digitHeight - s, dw, s},               // d: bottom
            {x, y + half, s, digitHeight - half},          // e: lower left
            {x, y, s, half + 1},                           // f: upper left
            {x, y + half - s / 2, dw, s},                  // g: middle
        };
        for (int i = 0; i < 7; ++i) {
            if (bits & (1u << i))
                p.fillRect(parts[i], on);
        }
    }
}
