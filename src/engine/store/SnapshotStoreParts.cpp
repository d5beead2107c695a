#include "store/SnapshotStoreParts.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "store/Database.h"
#include "store/ServerConnection.h"
#include "store/StoreBackend.h"
#include "store/WriteTransaction.h"

namespace vekt::store_parts {

void AddPeriodBounds(std::string& sql, std::vector<Value>& params, const char* column,
                     const PeriodBounds& bounds) {
    if (bounds.lower) {
        sql += std::string(" and ") + column + ">=?";
        params.emplace_back(FormatDbDateTime(*bounds.lower));
    }
    if (bounds.upper) {
        sql += std::string(" and ") + column + "<?";
        params.emplace_back(FormatDbDateTime(*bounds.upper));
    }
}

std::int32_t ToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

const Value& RowReader::Next() {
    return q_.ReadAt(row_, column_++, scratch_);
}
// Texts (and the date-times stored as text) are read in place: no value is
// made for them on the way.
std::string RowReader::Text() {
    std::string_view text;
    if (!q_.TextAt(row_, column_, text)) return Query::ToText(Next());
    ++column_;
    return std::string(text);
}
std::int64_t RowReader::Integer() {
    return Query::ToInteger(Next());
}
double RowReader::Float() {
    return Query::ToFloat(Next());
}
DateTime RowReader::Time() {
    std::string_view text;
    if (!q_.TextAt(row_, column_, text)) return Query::ToDateTime(Next());
    ++column_;
    return StoredDateTime(text);
}

namespace {

using SetRow = std::function<void(Query& q, std::size_t i)>;

// Posts rows `posted` .. `count` - 1 as one batch, each with the moment it is
// posted as its AddTime; `posted` counts the rows posted.
void PostRows(Query& q, std::size_t count, const SetRow& setRow, std::size_t& posted) {
    q.BeginBatch();
    for (; posted < count; ++posted) {
        q.Append();
        setRow(q, posted);
        q.SetDateTime("AddTime", NowDateTime());
        q.Post();
    }
    q.EndBatch();
}

// The server's way: the page's rows become a few multi-row inserts, committed
// in one transaction together with the pages other threads post meanwhile.
// A failed page stores nothing.
void PostPageTogether(Database& db, Query& q, std::size_t count, const SetRow& setRow) {
    std::vector<ServerStatement> page;
    q.CollectBatch(&page);
    std::size_t posted = 0;
    PostRows(q, count, setRow, posted);
    q.CollectBatch(nullptr);
    db.PostTogether(page);
}

}  // namespace

void PostPage(Database& db, const char* table, std::size_t count,
              const std::function<void(Query& q, std::size_t i)>& setRow, int& stored) {
    stored = 0;
    Query q(db);
    // Opened even for an empty page: a store without the table says so.
    q.OpenInsertCursor(table);
    if (count == 0) return;
    if (db.Backend().PostsPagesTogether()) {
        PostPageTogether(db, q, count, setRow);
        stored = static_cast<int>(count);
        return;
    }
    std::size_t posted = 0;
    std::exception_ptr rowError;
    InWriteTransaction(db, q, [&] {
        posted = 0;
        rowError = nullptr;
        try {
            PostRows(q, count, setRow, posted);
        } catch (const ConnectionLost&) {
            throw;  // the page is posted again from its first row
        } catch (...) {
            q.Cancel();
            // The file keeps the rows before a failed one; the server drops
            // the whole transaction, so the page stores nothing.
            if (db.Backend().FailureEndsTransaction()) throw;
            rowError = std::current_exception();
        }
    });
    stored = static_cast<int>(posted);
    if (rowError) std::rethrow_exception(rowError);
}

}  // namespace vekt::store_parts
