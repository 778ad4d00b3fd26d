// Opening the alarm page with a long history, measured side by side in one
// run: 10 000 rows of bjb in the listed month, 1 000 of them with a snapshot
// file (640x480 JPEG, quality 90), the rest with their file gone.
//
//   - the bare SQLite query of the listing (all rows read);
//   - the bare full-size JPEG decoding of the 1 000 files, one after the
//     other on one thread;
//   - the page's opening (bitmaps swept, listed, numbered, listed again,
//     wall filled), first with no row numbered yet and then numbered: the
//     time the user-interface thread is held, the time until the first
//     screen of thumbnails is drawn, and the time until the last thumbnail
//     has arrived, with the longest pause of the user-interface thread while
//     the rest came in (a 5 ms timer measures it).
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

constexpr int kRows = 10000;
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
    double firstScreen = 0; // until the visible thumbnails are drawn
    double all = 0;         // until the last thumbnail has arrived
    double longestPause = 0;
};

Opening openPage(AlarmPage& page, AlarmList& list) {
    Opening o;
    QElapsedTimer clock;
    clock.start();
    page.ShowAlarmPage();
    o.held = clock.nsecsElapsed() / 1e6;

    ThumbnailWall* wall = page.ImageEnMView2;
    QEventLoop loop;
    QList<int> visible;
    bool firstDone = false;
    auto checkFirst = [&] {
        if (firstDone)
            return;
        if (visible.isEmpty())
            visible = wall->visiblePositions();
        for (int p : std::as_const(visible))
            if (!list.thumbnails().loadedAt(p))
                return;
        wall->viewport()->repaint();
        o.firstScreen = clock.nsecsElapsed() / 1e6;
        firstDone = true;
    };
    QTimer pulse;
    pulse.setInterval(5);
    qint64 lastPulse = clock.nsecsElapsed();
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (firstDone)
            o.longestPause = std::max(o.longestPause, (now - lastPulse) / 1e6);
        lastPulse = now;
    });
    auto c1 = QObject::connect(&list.thumbnails(), &QAbstractItemModel::dataChanged, checkFirst);
    auto c2 = QObject::connect(&list, &AlarmList::thumbnailsFinished, &loop, &QEventLoop::quit);
    pulse.start();
    if (!list.thumbnailsLoaded())
        loop.exec();
    checkFirst();
    o.all = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return o;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QDir(dir.path()).mkpath(QStringLiteral("dat"));
    QDir(dir.path()).mkpath(QStringLiteral("sourcejpg"));
    if (!QFile::copy(QStringLiteral(KELVOR_DB_FILE), folder + QStringLiteral("dat/dzxcb.mdb"))) {
        std::fprintf(stderr, "alarm_page: cannot copy the empty database %s\n", KELVOR_DB_FILE);
        return 1;
    }
    Tdbhouse db;
    if (!db.open(folder)) {
        std::fprintf(stderr, "alarm_page: %s\n", qPrintable(db.lastError()));
        return 1;
    }

    // The history: 10 000 rows over the month, every tenth with its file.
    SystemClock systemClock;
    const QDateTime now = systemClock.now();
    const QDate today = now.date();
    std::vector<QImage> scenes;
    for (int i = 0; i < 8; ++i)
        scenes.push_back(scene(i));
    QStringList files;
    db.adoacccon.transaction();
    QSqlQuery insert(db.adoacccon);
    insert.prepare(
        QStringLiteral("insert into bjb(strpath,bjsj,drq,sendbz) values(:strpath,:bjsj,:drq,'Y')"));
    for (int i = 0; i < kRows; ++i) {
        const QDateTime t(today.addDays(-30 + (i * 31) / kRows),
                          QTime(0, 0).addSecs(i * 7 % 86400));
        const QString path = folder + QStringLiteral("sourcejpg/") +
                             t.toString(QStringLiteral("yyMMddHHmmss")) + QString::number(i + 2) +
                             QStringLiteral(".jpg");
        if (i % (kRows / kFiles) == 0) {
            writeJpeg(scenes[size_t(i) % scenes.size()], path);
            files << path;
        }
        insert.bindValue(QStringLiteral(":strpath"), path);
        insert.bindValue(QStringLiteral(":bjsj"),
                         t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        insert.bindValue(QStringLiteral(":drq"), t.date().toString(QStringLiteral("yyyy-MM-dd")));
        insert.exec();
    }
    db.adoacccon.commit();
    qint64 bytes = 0;
    for (const QString& f : std::as_const(files))
        bytes += QFileInfo(f).size();
    std::printf("alarm page: %d rows in the month, %lld snapshot files of 640x480 (%.0f KB each)\n",
                kRows, static_cast<long long>(files.size()),
                files.isEmpty() ? 0.0 : double(bytes) / files.size() / 1024);

    // Bare SQLite query of the listing.
    double query = 1e9;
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
        query = std::min(query, t.nsecsElapsed() / 1e6);
        if (n != kRows)
            std::fprintf(stderr, "alarm_page: the query gave %d rows\n", n);
    }

    // Bare full-size decoding of the same files.
    double decode = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QString& f : std::as_const(files))
            if (ThumbnailDecoder::decodeFullSize(f).isNull())
                std::fprintf(stderr, "alarm_page: cannot decode %s\n", qPrintable(f));
        decode = std::min(decode, t.nsecsElapsed() / 1e6);
    }

    // The page.
    ErrorReport errors(systemClock);
    SilentMessages messages;
    AlarmList list(db, systemClock, messages, errors, folder);
    AlarmPage page(list, [](QDate, QWidget*) -> std::optional<QDate> { return std::nullopt; });
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();

    Opening firstOpening{1e9, 1e9, 1e9, 1e9}, reopening{1e9, 1e9, 1e9, 1e9};
    auto keepBest = [](Opening& best, const Opening& o) {
        best.held = std::min(best.held, o.held);
        best.firstScreen = std::min(best.firstScreen, o.firstScreen);
        best.all = std::min(best.all, o.all);
        best.longestPause = std::min(best.longestPause, o.longestPause);
    };
    for (int r = 0; r < kRounds; ++r) {
        QSqlQuery(QStringLiteral("update bjb set pxid = null"), db.adoacccon);
        keepBest(firstOpening, openPage(page, list));
        keepBest(reopening, openPage(page, list));
    }
    if (!errors.entries().isEmpty())
        std::fprintf(stderr, "alarm_page: %s\n", qPrintable(errors.entries().first().text));
    const int visible = int(page.ImageEnMView2->visiblePositions().size());

    std::printf("\nbaselines (best of %d)\n", kRounds);
    std::printf("  bare SQLite query, %d rows            %8.1f ms\n", kRows, query);
    std::printf("  bare full-size JPEG decoding, %d files %8.1f ms\n", int(files.size()), decode);
    std::printf("\npage opening (best of %d; %d thumbnails on the first screen)\n", kRounds,
                visible);
    std::printf("  %-26s %10s %14s %14s %14s\n", "", "UI held", "first screen", "all thumbs",
                "longest pause");
    for (const auto& [name, o] : {std::pair{"first opening (numbering)", firstOpening},
                                  std::pair{"opening again", reopening}})
        std::printf("  %-26s %7.1f ms %11.1f ms %11.1f ms %11.1f ms\n", name, o.held, o.firstScreen,
                    o.all, o.longestPause);
    std::printf("\nratios\n");
    std::printf("  first screen / bare query:          %6.1f (first opening), %6.1f (again)\n",
                firstOpening.firstScreen / query, reopening.firstScreen / query);
    std::printf("  all thumbnails / bare full decoding: %6.2f (first opening), %6.2f (again)\n",
                firstOpening.all / decode, reopening.all / decode);
    std::printf("  target: first screen under 1000 ms: %s\n",
                firstOpening.firstScreen < 1000 ? "met" : "NOT MET");
    return 0;
}
