// A query's rows read value by value (as the store's readers do) or by
// reference, edited and deleted: the same rows and value types on the
// server as on the file, whichever way a result is touched first.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Database.h"
#include "store/Query.h"
#include "store/SnapshotStore.h"
#include "store/StoreBackend.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;

constexpr const char* kItems =
    "select ID, ItemID, title, price, sellcount, UpdateTime from ItemList where sid=? order by ID";

void FillItems(Database& db) {
    SnapshotStore store(db);
    TShop shop;
    shop.Sid = "100";
    shop.WWName = "小雅阁";
    shop.AddTime = 46000.1;
    store.CreateSnapshot(shop);
    for (const char* id : {"a1", "B2", "c3"}) {
        TItem item;
        item.Sid = "100";
        item.ItemID = id;
        item.Title = std::string("连衣裙 ") + id;
        item.Price = 12.5;
        item.SellCount = 7;
        item.UpdateTime = FormatDbDateTime(46000.5);
        store.StoreItem(item);
    }
}

// Every row but the ID, each value as its type and text: "i" integer,
// "d" floating point, "t" text, "-" NULL.
std::string RowsOf(const Query& q, bool byValue) {
    static const char kinds[] = {'-', 'i', 'd', 't'};
    std::string out;
    Value scratch;
    for (int r = 0; r < q.RecordCount(); ++r) {
        for (int c = 1; c < static_cast<int>(q.ColumnNames().size()); ++c) {
            const Value& v = byValue ? q.ReadAt(r, c, scratch) : q.FieldAt(r, c);
            // A text is also read in place, and only a text.
            std::string_view text;
            EXPECT_EQ(q.TextAt(r, c, text), std::holds_alternative<std::string>(v));
            if (const auto* s = std::get_if<std::string>(&v)) {
                EXPECT_EQ(text, *s);
            }
            out += kinds[v.index()];
            out += ':' + Query::ToText(v);
            out += c + 1 < static_cast<int>(q.ColumnNames().size()) ? '|' : '\n';
        }
    }
    return out;
}

std::string Row(const std::string& id, const std::string& title) {
    return "t:" + id + "|t:" + title + "|d:12.5|i:7|t:" + FormatDbDateTime(46000.5) + "\n";
}

struct Touch {
    const char* name;
    std::function<void(Query&)> first;  // what is done first after opening
    std::string rowsAfter;              // the result's rows, and the table's, afterwards
};

TEST(QueryOnServer, RowsReadAnyWayAreTheFilesRows) {
    const std::string all =
        Row("a1", "连衣裙 a1") + Row("B2", "连衣裙 B2") + Row("c3", "连衣裙 c3");
    const std::vector<Touch> touches = {
        {"read value by value, then by reference",
         [](Query& q) {
             Value scratch;
             EXPECT_EQ(Query::ToText(q.ReadAt(1, 1, scratch)), "B2");
             EXPECT_TRUE(std::holds_alternative<std::monostate>(q.ReadAt(3, 1, scratch)));
             EXPECT_TRUE(std::holds_alternative<std::monostate>(q.ReadAt(0, 6, scratch)));
             std::string_view text;
             EXPECT_FALSE(q.TextAt(3, 1, text));
         },
         all},
        {"delete the first row at once", [](Query& q) { q.DeleteCurrent(); },
         Row("B2", "连衣裙 B2") + Row("c3", "连衣裙 c3")},
        {"delete the last row, then read",
         [](Query& q) {
             q.MoveTo(2);
             q.DeleteCurrent();
             EXPECT_EQ(q.AsText("ItemID"), "B2");  // the row before takes its place
         },
         Row("a1", "连衣裙 a1") + Row("B2", "连衣裙 B2")},
        {"edit the second row at once",
         [](Query& q) {
             q.Next();
             q.Edit();
             q.Set("title", Value{std::string("改过")});
             q.Post();
             EXPECT_EQ(q.AsText("title"), "改过");
         },
         Row("a1", "连衣裙 a1") + Row("B2", "改过") + Row("c3", "连衣裙 c3")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int files = 0;
    for (const bool server : {false, true}) {
        for (const Touch& touch : touches) {
            SCOPED_TRACE(std::string(server ? "server: " : "file: ") + touch.name);
            std::string address;
            if (server) {
                address = PgCluster::Shared().NewDatabase();
            } else {
                address = QDir(dir.path()).filePath(QString("db%1.hdb").arg(++files)).toStdString();
                Database::CreateFile(address);
            }
            Database db(address);
            ASSERT_EQ(db.Backend().Kind() == BackendKind::Server, server);
            FillItems(db);
            Query q(db);
            q.Open(kItems, {Value{std::string("100")}});
            touch.first(q);
            EXPECT_EQ(RowsOf(q, true), touch.rowsAfter);
            EXPECT_EQ(RowsOf(q, false), touch.rowsAfter);
            Query stored(db);
            stored.Open(kItems, {Value{std::string("100")}});
            EXPECT_EQ(RowsOf(stored, true), touch.rowsAfter);
        }
    }
}

}  // namespace
}  // namespace vekt::testing
