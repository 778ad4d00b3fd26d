// The play list model without a view: its rows stay in step with its
// entries through adds, removals, moves and clearing (number, path, name,
// search key, mark and current position of each), the path has one source,
// and the signals a view relies on are consistent (QAbstractItemModelTester)
// and name the cells whose numbers changed.
#include "player/IMCode.h"
#include "player/PlayList.h"
#include "player/PlayListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The name column is found by its key text, so the tests do not depend on column order.
const int kName = static_cast<int>(PlayListModel::columnKeys().indexOf(q("名称")));

struct Model : ::testing::Test {
    PlayListModel list;
    // In fatal mode, the tester stops the test at the first model signal that disagrees with the
    // model's state.
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::Fatal};

    void add(std::initializer_list<const char*> paths) {
        for (const char* path : paths)
            list.AddPlayFile(q(path));
    }
    QStringList paths() const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.EntryPath(i);
        return out;
    }
    QString shown(int row, int column) const {
        return list.data(list.index(row, column), Qt::DisplayRole).toString();
    }
    // Every row shows its own entry: number, path, entry text, name and
    // search key; an empty list shows one blank row.
    void expectInStep() const {
        // An empty list still shows one row, and searchKeys keeps one key per shown row, including
        // the blank one.
        ASSERT_EQ(list.rowCount(), std::max(list.count(), 1));
        ASSERT_EQ(list.searchKeys().size(), list.rowCount());
        for (int i = 0; i < list.count(); ++i) {
            SCOPED_TRACE(i);
            const QString path = list.EntryPath(i);
            EXPECT_EQ(shown(i, PlayListModel::kNumberColumn), QString::number(i + 1));
            EXPECT_EQ(shown(i, PlayListModel::kPathColumn), path);
            EXPECT_EQ(list.entry(i), PlayList::entryText(i + 1, path));
            EXPECT_EQ(shown(i, kName), PlayList::fileTitle(path));
            // The search key comes from the shown name, so writing a name changes the key (see the
            // setCell test).
            EXPECT_EQ(list.searchKeys()[i], pinyinSearchKey(shown(i, kName)));
        }
        if (list.isEmpty()) {
            for (int c = 0; c < list.columnCount(); ++c)
                EXPECT_EQ(shown(0, c), QString()) << c;
            EXPECT_EQ(list.searchKeys(), QStringList{QString()});
        }
    }
};

TEST_F(Model, RowsFollowTheirEntriesThroughRemovalsAndMoves) {
    enum class Op { Remove, Move };
    const struct {
        const char* name;
        Op op;
        int a, b;          // removed: a; moved: a to b
        const char* order; // the names left, in order
        int current;       // current position afterwards (was 2, "c")
        QList<int> marked; // "d" was marked
        QList<int> removed;
    } cases[] = {
        {"remove the first", Op::Remove, 0, 0, "bcde", 1, {2}, {0}},
        {"remove the current", Op::Remove, 2, 0, "abde", 2, {2}, {2}},
        {"remove the marked", Op::Remove, 3, 0, "abce", 2, {}, {3}},
        {"remove the last", Op::Remove, 4, 0, "abcd", 2, {3}, {4}},
        {"remove none", Op::Remove, 5, 0, "abcde", 2, {3}, {}},
        {"move down over the current", Op::Move, 0, 3, "bcdae", 1, {2}, {}},
        {"move up over the current", Op::Move, 4, 1, "aebcd", 3, {4}, {}},
        {"move the current", Op::Move, 2, 4, "abdec", 4, {2}, {}},
        {"move the marked to the top", Op::Move, 3, 0, "dabce", 3, {0}, {}},
        {"move onto itself", Op::Move, 1, 1, "abcde", 2, {3}, {}},
        {"move past the end", Op::Move, 1, 5, "abcde", 2, {3}, {}},
    };
    // Before each case: a, b, c, d, e with c current and d marked. b's folder has a dot, and
    // "/r/e" has no extension, so its name is "e". moveEntry reports true only when it moves
    // something: a != b and b < 5. For example, moving 0 to 3 gives bcdae, with current c now at 1
    // and marked d at 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing and adding anew for each case also puts those signals through the tester.
        list.clear();
        add({"/r/a.avi", "/r.1/b.avi", "/r/c.mp3", "/r/d.avi", "/r/e"});
        list.setCurrentPosition(2);
        list.setMarked(3, true);
        QList<int> removed;
        // Connecting only around the operation keeps the setup's signals out of `removed`.
        // Removing index 5, which does not exist, emits nothing.
        const auto connection =
            QObject::connect(&list, &PlayListModel::entryRemoved, [&](int k) { removed << k; });
        if (c.op == Op::Remove)
            list.RemoveEntry(c.a);
        else
            EXPECT_EQ(list.moveEntry(c.a, c.b), c.a != c.b && c.b < 5);
        QObject::disconnect(connection);

        QStringList names;
        // Each name is one letter, so joining the names in row order must spell `order`.
        for (const char* n = c.order; *n; ++n)
            names << shown(static_cast<int>(n - c.order), kName);
        EXPECT_EQ(names.join(QString()), q(c.order));
        expectInStep();
        EXPECT_EQ(list.currentPosition(), c.current);
        EXPECT_EQ(list.markedIndexes(), c.marked);
        EXPECT_EQ(removed, c.removed);
    }
}

TEST_F(Model, TheFirstEntryTakesTheBlankRowAndTheLastLeavesIt) {
    expectInStep();
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedRows(&list, &QAbstractItemModel::rowsRemoved);
    // The first entry fills the blank row, so no row is inserted; only the second entry inserts
    // one.
    EXPECT_EQ(list.AddPlayFile(q("/r/视频.avi")), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(list.AddPlayFile(q("/r/b.avi")), 1);
    EXPECT_EQ(inserted.count(), 1);
    expectInStep();
    EXPECT_EQ(list.searchKeys(), (QStringList{q("SP"), q("B")}));

    // Removing the last entry keeps its row as the blank row, so two removals emit only one
    // rowsRemoved.
    list.RemoveEntry(0);
    list.RemoveEntry(0);
    EXPECT_EQ(removedRows.count(), 1);
    expectInStep();
    EXPECT_EQ(list.currentPosition(), 0);

    add({"/r/a.avi", "/r/b.avi"});
    list.clear();
    expectInStep();
}

TEST_F(Model, RenumberedCellsAreAnnouncedToTheView) {
    add({"/r/a.avi", "/r/b.avi", "/r/c.avi", "/r/d.avi"});
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // The lambda collects each row covered by a dataChanged range that includes the number column,
    // then empties the spy so the next check starts fresh.
    const auto numbersChanged = [&] {
        QList<int> rows;
        for (const QList<QVariant>& args : changed) {
            const auto from = args[0].value<QModelIndex>();
            const auto to = args[1].value<QModelIndex>();
            if (from.column() <= PlayListModel::kNumberColumn &&
                to.column() >= PlayListModel::kNumberColumn)
                for (int r = from.row(); r <= to.row(); ++r)
                    rows << r;
        }
        changed.clear();
        return rows;
    };
    // Removing b from a, b, c, d renumbers c and d, which are now rows 1 and 2.
    list.RemoveEntry(1);
    EXPECT_EQ(numbersChanged(), (QList<int>{1, 2}));
    // Moving row 2 to 0 changes the numbers of rows 0 to 2.
    list.moveEntry(2, 0);
    EXPECT_EQ(numbersChanged(), (QList<int>{0, 1, 2}));
}

TEST_F(Model, ThePathAndNumberAreTheEntrysOwnOtherCellsMayBeWritten) {
    add({"/r/a.avi", "/r/b.mp3"});
    const QString time = q("时间");
    const int timeColumn = static_cast<int>(PlayListModel::columnKeys().indexOf(time));
    // Writes to the path and number columns and to a missing row are ignored. Other cells are
    // stored, and writing a name changes its search key.
    list.setCell(0, PlayListModel::kPathColumn, q("/elsewhere/x.avi"));
    list.setCell(0, PlayListModel::kNumberColumn, q("9"));
    list.setCell(1, timeColumn, q("00:01:00"));
    list.setCell(0, kName, q("文件"));
    list.setCell(2, kName, q("no such row"));
    EXPECT_EQ(list.EntryPath(0), q("/r/a.avi"));
    EXPECT_EQ(shown(0, PlayListModel::kPathColumn), q("/r/a.avi"));
    EXPECT_EQ(shown(0, PlayListModel::kNumberColumn), q("1"));
    EXPECT_EQ(shown(1, timeColumn), q("00:01:00"));
    EXPECT_EQ(shown(0, kName), q("文件"));
    EXPECT_EQ(list.searchKeys(), (QStringList{q("WJ"), q("B")}));

    // The written cells move with their entries.
    list.moveEntry(1, 0);
    EXPECT_EQ(shown(0, timeColumn), q("00:01:00"));
    EXPECT_EQ(shown(1, kName), q("文件"));
    EXPECT_EQ(list.searchKeys(), (QStringList{q("B"), q("WJ")}));

    // An MP3 without a readable tag says so in its comment cell.
    const int comment = static_cast<int>(PlayListModel::columnKeys().indexOf(q(".....")));
    EXPECT_EQ(shown(0, comment), PlayListModel::readErrorMarker());
}

} // namespace
