// Opening the alarm page with a long history, measured side by side in one
// run, for 10 000 and for 100 000 rows of bjb in the listed month; 1 000 of
// them have a snapshot file (640x480 JPEG, quality 90), the rest have their
// file gone.
//
//   - the bare SQLite query of the listing (all rows read);
//   - the bare full-size JPEG decoding of the 1 000 files, one after the
//     other on one thread;
//   - the page's opening, first with no row numbered yet and then numbered:
//     the time ShowAlarmPage holds the user-interface thread, the time until
//     the first screen (the grid's first rows and every thumbnail the wall
//     shows) is drawn, the time until the listing has been read and numbered
//     whole, and the longest pause of the user-interface thread from the
//     click until then (a 5 ms timer measures it).
//
// Best of several rounds, since this machine's speed wanders.
// Run: build/bench/alarm_page

#include "archive/AlarmList.h"
#include "archive/AlarmPage.h"
#include "archive/ThumbnailDecoder.h"
#include "archive/ThumbnailWall.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/MessageService.h"
#include "platform/imaging/JpegWriter.h"
#include "store/Tdbhouse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFiles = 1000;
constexpr int kRounds = 3;

struct SilentMessages final : MessageService {
    void show(const QString&, Icon, const QString&) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
};

// A picture with detail, so the JPEG is as heavy to decode as a camera's.
QImage scene(int seed) {
    QImage image(640, 480, QImage::Format_RGB888);
    QRandomGenerator rng(static_cast<quint32>(seed));
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(90, 110, 130));
    for (int i = 0; i < 120; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(rng.generate() | 0xff000000u));
        p.drawEllipse(QPoint(int(rng.bounded(640)), int(rng.bounded(480))), int(rng.bounded(8, 60)),
                      int(rng.bounded(8, 60)));
    }
    for (int y = 0; y < 480; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < 640 * 3; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(rng.bounded(-12, 12)), 0, 255));
    }
    return image;
}

struct Opening {
    double held = 0;        // ShowAlarmPage on the user-interface thread
    double firstScreen = 0; // until the grid's rows and the visible thumbnails are drawn
    double listed = 0;      // until the listing has been read and numbered whole
    double longestPause = 0;
};

Opening openPage(AlarmPage& page, AlarmList& list) {
    Opening o;
    QElapsedTimer clock;
    clock.start();
    QTimer pulse;
    pulse.setInterval(5);
    qint64 lastPulse = clock.nsecsElapsed();
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        o.longestPause = std::max(o.longestPause, (now - lastPulse) / 1e6);
        lastPulse = now;
    });
    pulse.start();
    page.ShowAlarmPage();
    o.held = clock.nsecsElapsed() / 1e6;
    o.longestPause = std::max(o.longestPause, o.held);

    // The first screen: the grid shows rows and every thumbnail on the wall's
    // screen has arrived, the wall filled or the listing's files all on it.
    ThumbnailWall* wall = page.ImageEnMView2;
    auto firstScreenDrawn = [&] {
        if (list.count() == 0)
            return false;
        const QList<int> visible = wall->visiblePositions();
        if (visible.isEmpty())
            return false;
        const QRect last = wall->visualRect(wall->model()->index(visible.last(), 0));
        if (last.bottom() < wall->viewport()->height() && list.thumbnails().canFetchMore())
            return false;
        for (int p : visible)
            if (!list.thumbnails().loadedAt(p))
                return false;
        return true;
    };
    bool firstDone = false;
    while (!firstDone || !list.listingFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!firstDone && firstScreenDrawn()) {
            page.repaint();
            o.firstScreen = clock.nsecsElapsed() / 1e6;
            firstDone = true;
        }
        if (list.listingFinished() && o.listed == 0)
            o.listed = clock.nsecsElapsed() / 1e6;
        if (clock.elapsed() > 60000) {
            std::fprintf(stderr, "alarm_page: the page did not settle within 60 s\n");
            break;
        }
    }
    return o;
}

struct Figures {
    int rows = 0;
    double query = 1e9;
    Opening first{1e9, 1e9, 1e9, 1e9}, again{1e9, 1e9, 1e9, 1e9};
};

void keepBest(Opening& best, const Opening& o) {
    best.held = std::min(best.held, o.held);
    best.firstScreen = std::min(best.firstScreen, o.firstScreen);
    best.listed = std::min(best.listed, o.listed);
    best.longestPause = std::min(best.longestPause, o.longestPause);
}

} // namespace

// A program folder with `rows` alarm rows over the month and kFiles files.
Figures measure(int rows, const QString& folder, const std::vector<QImage>& scenes) {
    Figures fig;
    fig.rows = rows;
    Tdbhouse db;
    QDir(folder + QStringLiteral("sourcejpg")).removeRecursively();
    QDir(folder).mkpath(QStringLiteral("sourcejpg"));
    QFile::remove(folder + QStringLiteral("dat/dzxcb.mdb"));
    QFile::remove(folder + QStringLiteral("dat/dzxcb.mdb-wal"));
    QFile::remove(folder + QStringLiteral("dat/dzxcb.mdb-shm"));
    if (!QFile::copy(QStringLiteral(KELVOR_DB_FILE), folder + QStringLiteral("dat/dzxcb.mdb")) ||
        !db.open(folder)) {
        std::fprintf(stderr, "alarm_page: cannot set up the database: %s\n",
                     qPrintable(db.lastError()));
        return fig;
    }

    SystemClock systemClock;
    const QDate today = systemClock.now().date();
    db.adoacccon.transaction();
    QSqlQuery insert(db.adoacccon);
    insert.prepare(
        QStringLiteral("insert into bjb(strpath,bjsj,drq,sendbz) values(:strpath,:bjsj,:drq,'Y')"));
    for (int i = 0; i < rows; ++i) {
        const QDateTime t(today.addDays(-30 + int((qint64(i) * 31) / rows)),
                          QTime(0, 0).addSecs(i * 7 % 86400));
        const QString path = folder + QStringLiteral("sourcejpg/") +
                             t.toString(QStringLiteral("yyMMddHHmmss")) + QString::number(i + 2) +
                             QStringLiteral(".jpg");
        if (i % (rows / kFiles) == 0)
            writeJpeg(scenes[size_t(i) % scenes.size()], path);
        insert.bindValue(QStringLiteral(":strpath"), path);
        insert.bindValue(QStringLiteral(":bjsj"),
                         t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        insert.bindValue(QStringLiteral(":drq"), t.date().toString(QStringLiteral("yyyy-MM-dd")));
        insert.exec();
    }
    db.adoacccon.commit();

    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(db.adoacccon);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("select * from bjb where drq>= :rq0 and drq<= :rq1 order by iid "));
        q.bindValue(QStringLiteral(":rq0"),
                    today.addDays(-30).toString(QStringLiteral("yyyy-MM-dd")));
        q.bindValue(QStringLiteral(":rq1"), today.toString(QStringLiteral("yyyy-MM-dd")));
        q.exec();
        int n = 0;
        while (q.next()) {
            for (int c = 0; c < 6; ++c)
                (void)q.value(c);
            ++n;
        }
        fig.query = std::min(fig.query, t.nsecsElapsed() / 1e6);
        if (n != rows)
            std::fprintf(stderr, "alarm_page: the query gave %d rows\n", n);
    }

    ErrorReport errors(systemClock);
    SilentMessages messages;
    AlarmList list(db, systemClock, messages, errors, folder);
    AlarmPage page(list, [](QDate, QWidget*) -> std::optional<QDate> { return std::nullopt; });
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();
    for (int r = 0; r < kRounds; ++r) {
        QSqlQuery(QStringLiteral("update bjb set pxid = null"), db.adoacccon);
        keepBest(fig.first, openPage(page, list));
        keepBest(fig.again, openPage(page, list));
    }
    if (!errors.entries().isEmpty())
        std::fprintf(stderr, "alarm_page: %s\n", qPrintable(errors.entries().first().text));
    return fig;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QDir(dir.path()).mkpath(QStringLiteral("dat"));
    std::vector<QImage> scenes;
    for (int i = 0; i < 8; ++i)
        scenes.push_back(scene(i));

    // Bare full-size decoding of files like the snapshots.
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = folder + QStringLiteral("decode%1.jpg").arg(i);
        writeJpeg(scenes[size_t(i) % scenes.size()], path);
        files << path;
    }
    qint64 bytes = 0;
    for (const QString& f : std::as_const(files))
        bytes += QFileInfo(f).size();
    double decode = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QString& f : std::as_const(files))
            if (ThumbnailDecoder::decodeFullSize(f).isNull())
                std::fprintf(stderr, "alarm_page: cannot decode %s\n", qPrintable(f));
        decode = std::min(decode, t.nsecsElapsed() / 1e6);
    }
    for (const QString& f : std::as_const(files))
        QFile::remove(f);

    std::vector<Figures> figures;
    for (int rows : {10000, 100000})
        figures.push_back(measure(rows, folder, scenes));

    std::printf("alarm page: %d snapshot files of 640x480 (%.0f KB each) in the month\n", kFiles,
                double(bytes) / kFiles / 1024);
    std::printf("\nbaselines (best of %d)\n", kRounds);
    for (const Figures& f : figures)
        std::printf("  bare SQLite query, %6d rows           %8.1f ms\n", f.rows, f.query);
    std::printf("  bare full-size JPEG decoding, %d files %8.1f ms\n", kFiles, decode);
    std::printf("\npage opening (best of %d)\n", kRounds);
    std::printf("  %-38s %10s %14s %16s %14s\n", "", "UI held", "first screen", "listed+numbered",
                "longest pause");
    for (const Figures& f : figures)
        for (const auto& [name, o] : {std::pair{"first opening (numbering)", f.first},
                                      std::pair{"opening again", f.again}})
            std::printf("  %6d rows, %-26s %7.1f ms %11.1f ms %13.1f ms %11.1f ms\n", f.rows, name,
                        o.held, o.firstScreen, o.listed, o.longestPause);
    std::printf("\nratios\n");
    for (const Figures& f : figures)
        std::printf("  %6d rows: first screen / bare query %6.2f; listed / bare query %6.2f\n",
                    f.rows, f.first.firstScreen / f.query, f.first.listed / f.query);
    const Figures& big = figures.back();
    std::printf("  targets at %d rows: first screen under 500 ms: %s; no pause over 100 ms: %s\n",
                big.rows,
                std::max(big.first.firstScreen, big.again.firstScreen) < 500 ? "met" : "NOT MET",
                std::max(big.first.longestPause, big.again.longestPause) <= 100 ? "met"
                                                                                   : "NOT MET");
    return 0;
}
