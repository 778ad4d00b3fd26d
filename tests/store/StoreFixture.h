#pragma once

// A program folder with a copy of the database file the build makes, opened,
// and what the typed calls leave on the data module's query objects.

#include "store/DbQuery.h"
#include "store/Tdbhouse.h"

#include "support/TempDir.h"

#include <QStringList>
#include <array>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>
#include <vector>

// The table tests' expected rows, made from a seed of rows numbered 1, 2, …
// by iid: the rows `iids`, the seed without row `iid`, and the seed with a
// row added.
template <class Row>
std::vector<Row> pick(const std::vector<Row>& seed, std::initializer_list<int> iids) {
    std::vector<Row> rows;
    for (int iid : iids)
        rows.push_back(seed.at(static_cast<size_t>(iid - 1)));
    return rows;
}

template <class Row> std::vector<Row> without(std::vector<Row> seed, int iid) {
    std::erase_if(seed, [iid](const Row& r) { return r.iid == iid; });
    return seed;
}

template <class Row> std::vector<Row> plus(std::vector<Row> seed, const Row& added) {
    seed.push_back(added);
    return seed;
}

class StoreFixture : public ::testing::Test {
protected:
    StoreFixture() {
        layOutProgramFolder(m_dir);
        EXPECT_TRUE(m_db.open(m_dir.folder())) << m_db.lastError().toStdString();
    }

    // Every named query object of the data module, by name.
    using Named = std::pair<const char*, DbQuery Tdbhouse::*>;
    static constexpr std::array<Named, 11> kNamed = {{
        {"qavi", &Tdbhouse::qavi},
        {"qup", &Tdbhouse::qup},
        {"qcx", &Tdbhouse::qcx},
        {"qbj", &Tdbhouse::qbj},
        {"qpdbj", &Tdbhouse::qpdbj},
        {"qcxbj", &Tdbhouse::qcxbj},
        {"qupbj", &Tdbhouse::qupbj},
        {"qlistbj", &Tdbhouse::qlistbj},
        {"qyp", &Tdbhouse::qyp},
        {"qdel", &Tdbhouse::qdel},
        {"qcx9", &Tdbhouse::qcx9},
    }};

    // The statement text each named query object holds now.
    QStringList texts() {
        QStringList out;
        for (const auto& [name, query] : kNamed)
            out << (m_db.*query).sql();
        return out;
    }

    // After a call that ran `statement` on `used` (nullptr: on a query object
    // of its own, or none): `used` holds the statement, every other named
    // object holds what it held `before`, and none is left open but
    // `leftOpen`.
    void expectQueryObjects(const QStringList& before, DbQuery Tdbhouse::*used,
                            const char* statement, DbQuery Tdbhouse::*leftOpen = nullptr) {
        for (size_t i = 0; i < kNamed.size(); ++i) {
            const auto& [name, query] = kNamed[i];
            SCOPED_TRACE(name);
            const DbQuery& q = m_db.*query;
            if (query == used)
                EXPECT_EQ(q.sql(), QString::fromUtf8(statement));
            else
                EXPECT_EQ(q.sql(), before.at(static_cast<qsizetype>(i)));
            EXPECT_EQ(q.isOpen(), query == leftOpen);
        }
    }

    TempDir m_dir;
    Tdbhouse m_db;
};
