#pragma once

// A program folder with the build's empty database, a fixed clock and fake
// messages, and helpers that put alarm rows and snapshot files into it.

#include "platform/core/ErrorReport.h"
#include "platform/imaging/JpegWriter.h"
#include "store/Alarms.h"
#include "store/Tdbhouse.h"
#include "support/FakeClock.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSqlQuery>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

struct AlarmFolder {
    TempDir dir;
    FakeClock clock{QDateTime(QDate(2026, 12, 11), QTime(12, 0, 0))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    Tdbhouse db;

    AlarmFolder() {
        layOutProgramFolder(dir, {"sourcejpg"});
        errors.setEchoToStderr(false);
        EXPECT_TRUE(db.open(dir.folder())) << db.lastError().toStdString();
    }

    QDate today() const { return clock.now().date(); }
    QString snapshotPath(const QString& name) const {
        return dir.folder() + QStringLiteral("sourcejpg/") + name;
    }

    // A snapshot picture whose colour tells it apart.
    static QImage picture(int seed, QSize size = QSize(640, 480)) {
        QImage image(size, QImage::Format_RGB888);
        image.fill(QColor::fromHsv((seed * 47) % 360, 200, 220));
        QPainter p(&image);
        p.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::white);
        return image;
    }

    // Inserts an alarm taken `daysAgo` days before today at hh:mm:ss and,
    // unless `withFile` is false, writes its JPEG; `camera` names the camera
    // that took it. Returns the row's iid.
    int addAlarm(int daysAgo, QTime time = QTime(8, 30, 5), bool withFile = true,
                 const QString& camera = QStringLiteral("USB Camera")) {
        const QDate day = today().addDays(-daysAgo);
        const int n = ++m_counter;
        const QString path =
            snapshotPath(QStringLiteral("%1%2.jpg")
                             .arg(QDateTime(day, time).toString(QStringLiteral("yyMMddHHmmss")))
                             .arg(n));
        if (withFile)
            writeJpeg(picture(n), path);
        store::insertAlarm(db, path, QDateTime(day, time), camera);
        const std::vector<store::AlarmRow> rows = store::allAlarms(db);
        EXPECT_FALSE(rows.empty());
        return rows.empty() ? 0 : rows.back().iid;
    }

    // Inserts `count` alarms of the day `daysAgo` before today in one
    // transaction, a second apart; the snapshot files are written for every
    // `fileEvery`-th of them (none with 0). Returns the iids in order.
    std::vector<int> addManyAlarms(int count, int daysAgo, int fileEvery = 0) {
        const QDate day = today().addDays(-daysAgo);
        std::vector<int> iids;
        EXPECT_TRUE(db.adoacccon.transaction());
        QSqlQuery insert(db.adoacccon);
        insert.prepare(QStringLiteral(
            "insert into bjb(strpath,bjsj,drq,sendbz) values(:strpath,:bjsj,:drq,'Y')"));
        for (int i = 0; i < count; ++i) {
            const QDateTime t(day, QTime(0, 0).addSecs(i % 86400));
            const QString path = snapshotPath(
                QStringLiteral("%1%2.jpg").arg(t.toString(QStringLiteral("yyMMddHHmmss"))).arg(i));
            if (fileEvery > 0 && i % fileEvery == 0)
                writeJpeg(picture(i, QSize(64, 48)), path);
            insert.bindValue(QStringLiteral(":strpath"), path);
            insert.bindValue(QStringLiteral(":bjsj"),
                             t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            insert.bindValue(QStringLiteral(":drq"), day.toString(QStringLiteral("yyyy-MM-dd")));
            EXPECT_TRUE(insert.exec());
            iids.push_back(insert.lastInsertId().toInt());
        }
        EXPECT_TRUE(db.adoacccon.commit());
        return iids;
    }

    QString pathOf(int iid) { return row(iid).strpath; }
    // The pxid of a row; nullopt while it has none.
    std::optional<int> pxidOf(int iid) { return row(iid).pxid; }
    int rowCount() { return static_cast<int>(store::allAlarms(db).size()); }
    // What the mail dispatcher counts.
    int unsentCount() { return store::countUnsentAlarms(db); }

private:
    store::AlarmRow row(int iid) {
        const std::vector<store::AlarmRow> rows = store::allAlarms(db);
        const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                        [iid](const store::AlarmRow& r) { return r.iid == iid; });
        EXPECT_NE(found, rows.cend()) << "no row " << iid;
        return found == rows.cend() ? store::AlarmRow{} : *found;
    }
    int m_counter = 1;
};

// Lets the worker read and number the listing.
template <typename List> bool waitForListing(List& list) {
    return QTest::qWaitFor([&] { return list.listingFinished(); }, 20000);
}

// Lets the worker's thumbnails arrive.
template <typename List> bool waitForThumbnails(List& list) {
    return QTest::qWaitFor([&] { return list.thumbnailsLoaded(); }, 20000);
}
