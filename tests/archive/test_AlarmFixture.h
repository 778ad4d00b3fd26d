#pragma once

// A program folder with the build's empty database, a fixed clock and fake
// messages, and helpers that put alarm rows and snapshot files into it.

#include "platform/core/ErrorReport.h"
#include "platform/imaging/JpegWriter.h"
#include "store/DbQuery.h"
#include "store/Statements.h"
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
    // unless `withFile` is false, writes its JPEG. Returns the row's iid.
    int addAlarm(int daysAgo, QTime time = QTime(8, 30, 5), bool withFile = true) {
        const QDate day = today().addDays(-daysAgo);
        const int n = ++m_counter;
        const QString path =
            snapshotPath(QStringLiteral("%1%2.jpg")
                             .arg(QDateTime(day, time).toString(QStringLiteral("yyMMddHHmmss")))
                             .arg(n));
        if (withFile)
            writeJpeg(picture(n), path);
        DbQuery& q = db.qbj;
        q.close();
        q.clearSql();
        q.addSql(kInsertBjb);
        q.setText(QStringLiteral("strpath"), path);
        q.setDateTime(QStringLiteral("bjsj"), QDateTime(day, time));
        q.setDate(QStringLiteral("drq"), day);
        q.setText(QStringLiteral("sendbz"), QStringLiteral("N"));
        q.execSql();
        QSqlQuery last(db.adoacccon);
        EXPECT_TRUE(last.exec(QStringLiteral("select max(iid) from bjb")) && last.next());
        return last.value(0).toInt();
    }

    QString pathOf(int iid) { return column(iid, "strpath").toString(); }
    // The pxid of a row; nullopt while it has none.
    std::optional<int> pxidOf(int iid) {
        const QVariant v = column(iid, "pxid");
        return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
    }
    int rowCount(const QString& where = QStringLiteral("1=1")) {
        QSqlQuery q(db.adoacccon);
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from bjb where ") + where) && q.next());
        return q.value(0).toInt();
    }
    // What the mail dispatcher counts.
    int unsentCount() {
        DbQuery& q = db.qpdbj;
        q.close();
        q.clearSql();
        q.addSql(kCountBjbBySendbz);
        q.setText(QStringLiteral("t0"), QStringLiteral("N"));
        q.open();
        return q.integer(QStringLiteral("expr1001"));
    }

private:
    QVariant column(int iid, const char* name) {
        QSqlQuery q(db.adoacccon);
        q.prepare(
            QStringLiteral("select %1 from bjb where iid = ?").arg(QString::fromLatin1(name)));
        q.addBindValue(iid);
        EXPECT_TRUE(q.exec() && q.next()) << "no row " << iid;
        return q.value(0);
    }
    int m_counter = 1;
};

// Lets the worker's thumbnails arrive.
template <typename List> bool waitForThumbnails(List& list) {
    return QTest::qWaitFor([&] { return list.thumbnailsLoaded(); }, 20000);
}
