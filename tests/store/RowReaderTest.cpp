// Reading rows one at a time straight from the statement: the same answers
// as a Query's copy, for every kind of stored value; a clear error for bad
// statements and misuse; and a walk that other queries on the same thread
// do not disturb.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/StoreError.h"

using namespace vekt;

namespace {

class RowReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/vektdb.hdb";
        Database::CreateFile(path);
        db = std::make_unique<Database>(path);
    }
    void AddItem(const std::string& itemId, const Value& price) {
        Query q(*db);
        q.ExecSQL("insert into ItemList (sid, ItemID, price) values ('S', ?, ?)", {itemId, price});
    }
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<Database> db;
};

TEST_F(RowReaderTest, EveryKindOfValueReadsAsTheQueryReadsIt) {
    // Stored in a column without a type (sqlite keeps each value's own kind)
    // and computed by the statement.
    const std::vector<Value> stored = {
        std::int64_t{42},
        std::int64_t{-7},
        2.5,
        0.1,
        1e20,
        -0.0,
        2.675,
        std::string("12"),
        std::string("3.75"),
        std::string("abc"),
        std::string(""),
        std::string("宝贝 \"限量\",\n第二行"),
        std::monostate{},
    };
    Query setup(*db);
    setup.ExecSQL("create table Kinds (ID INTEGER PRIMARY KEY, v)");
    for (const Value& v : stored) setup.ExecSQL("insert into Kinds (v) values (?)", {v});

    const std::string sql = "select v, typeof(v), v*2, length(v) from Kinds order by ID";
    Query q(*db);
    q.Open(sql);
    RowReader rows(*db, sql);
    EXPECT_EQ(rows.Columns(), 4);
    int row = 0;
    while (rows.Next()) {
        ASSERT_LT(row, q.RecordCount());
        for (int c = 0; c < rows.Columns(); ++c) {
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(c));
            const Value& v = q.FieldAt(row, c);
            EXPECT_EQ(rows.IsNull(c), std::holds_alternative<std::monostate>(v));
            EXPECT_EQ(rows.Integer(c), Query::ToInteger(v));
            EXPECT_EQ(rows.Float(c), Query::ToFloat(v));
            EXPECT_EQ(rows.Text(c), Query::ToText(v));
        }
        ++row;
    }
    EXPECT_EQ(row, static_cast<int>(stored.size()));
    EXPECT_FALSE(rows.Next());  // stays at the end
}

TEST_F(RowReaderTest, BadStatementsAndMisuseAreClearErrors) {
    EXPECT_THROW(RowReader(*db, "select * from NoSuchTable"), StoreError);
    EXPECT_THROW(RowReader(*db, "select * from ItemList where sid=?"), StoreError);  // no value
    EXPECT_THROW(RowReader(*db, "select 1", {std::string("extra")}), StoreError);

    AddItem("1", 9.9);
    RowReader rows(*db, "select ItemID, price from ItemList");
    EXPECT_THROW(rows.Text(0), StoreError);  // before the first row
    ASSERT_TRUE(rows.Next());
    EXPECT_THROW(rows.Text(2), StoreError);
    EXPECT_THROW(rows.Float(-1), StoreError);
    EXPECT_EQ(rows.Text(0), "1");
    EXPECT_FALSE(rows.Next());
    EXPECT_THROW(rows.Float(1), StoreError);  // after the last

    // The store is usable afterwards.
    Query q(*db);
    q.Open("select count(*) from ItemList");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 1);
}

TEST_F(RowReaderTest, QueriesOnTheSameThreadDoNotDisturbAWalk) {
    for (int i = 0; i < 5; ++i) AddItem(std::to_string(i), std::int64_t{i});
    const std::string sql = "select ItemID from ItemList where sid=? order by ID";
    RowReader outer(*db, sql, {std::string("S")});
    std::string seen;
    while (outer.Next()) {
        seen += outer.Text(0);
        // The same statement text, read in full by a Query and by another reader.
        Query q(*db);
        q.Open(sql, {std::string("S")});
        EXPECT_EQ(q.RecordCount(), 5);
        RowReader inner(*db, sql, {std::string("S")});
        int count = 0;
        while (inner.Next()) ++count;
        EXPECT_EQ(count, 5);
    }
    EXPECT_EQ(seen, "01234");
}

}  // namespace
