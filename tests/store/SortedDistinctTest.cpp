// The aggregate that counts distinct values of rows read in index order:
// the count of count(distinct) for sorted rows, NULL for rows in any other
// order, so that a caller never takes a wrong count.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "store/Database.h"
#include "store/Query.h"
#include "store/SortedDistinct.h"

using namespace vekt;

namespace {

struct Case {
    const char* name;
    std::vector<Value> values;             // in the order the rows come
    std::optional<std::int64_t> distinct;  // none: NULL
};

TEST(SortedDistinct, CountsSortedValuesAndRefusesAnyOtherOrder) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/vektdb.hdb";
    Database::CreateFile(path);
    Database db(path);
    ASSERT_TRUE(AddSortedDistinct(db));
    ASSERT_TRUE(AddSortedDistinct(db));  // a second time finds it there
    Query q(db);
    q.ExecSQL("create table Rows (ID INTEGER PRIMARY KEY, g INTEGER, v)");

    using S = std::string;
    const std::vector<Case> cases = {
        {"repeats", {S("a"), S("a"), S("b"), S("c"), S("c")}, 3},
        {"no rows", {}, 0},
        {"only NULLs", {Value(), Value()}, 0},
        {"NULLs left out", {Value(), S("a"), S("a")}, 1},
        {"the empty text is a value", {S(""), S(""), S("x")}, 2},
        {"byte order, not numbers", {S("1"), S("10"), S("9")}, 3},
        {"UTF-8 after ASCII", {S("z"), S("宝贝")}, 2},
        {"descending", {S("b"), S("a")}, std::nullopt},
        {"a value comes back", {S("a"), S("b"), S("a")}, std::nullopt},
        {"UTF-8 before ASCII", {S("宝贝"), S("z")}, std::nullopt},
        {"a number", {S("a"), std::int64_t{5}}, std::nullopt},
    };
    for (std::size_t g = 0; g < cases.size(); ++g)
        for (const Value& v : cases[g].values)
            q.ExecSQL("insert into Rows (g, v) values (?, ?)", {std::int64_t(g), v});
    for (std::size_t g = 0; g < cases.size(); ++g) {
        SCOPED_TRACE(cases[g].name);
        q.Open("select vekt_sorted_distinct(v) from (select v from Rows where g=? order by ID)",
               {std::int64_t(g)});
        const Value& got = q.FieldAt(0, 0);
        if (cases[g].distinct)
            EXPECT_EQ(Query::ToInteger(got), *cases[g].distinct) << Query::ToText(got);
        else
            EXPECT_TRUE(std::holds_alternative<std::monostate>(got)) << Query::ToText(got);
    }
}

}  // namespace
