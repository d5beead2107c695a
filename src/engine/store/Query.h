#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/ColumnNames.h"
#include "store/DateTime.h"
#include "store/Value.h"

namespace vekt {

class Database;
class KeptAnswer;
class RowInserter;
struct ServerStatement;

// A query object on the shared connection, with exactly the operations the
// program needs:
//  - Open a statement and read its rows in order; read columns of the current
//    row by name (any letter case) as text, integer, floating point or
//    date-time; know the row count.
//  - Open an empty insert cursor on a table, Append a row, Set columns by
//    name, Post it.
//  - Edit the current row of an open result, Set columns, Post the change.
//  - ExecSQL a statement that returns no rows.
//  - DeleteCurrent: delete the current row of an open result from its table.
// Every value from a page or the user goes in as a bound parameter ("?").
// Open reads the whole result under the store lock; reading it afterwards
// needs no lock. A server's answer is kept as it came and turned into rows
// only when a row is first read by reference (FieldAt, Field, Edit,
// DeleteCurrent): readers that take each value once (ReadAt) read it straight
// from the answer, so a large result is not copied whole a second time. Even
// reading may thus change the query: use one from one thread at a time.
class Query {
public:
    explicit Query(Database& db);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Reading.
    void Open(std::string_view sql, const std::vector<Value>& params = {});
    void Close();
    bool Active() const { return active_; }
    int RecordCount() const { return static_cast<int>(rowCount_); }
    bool Eof() const { return current_ >= rowCount_; }
    void First() { current_ = 0; }
    void Next() {
        if (current_ < rowCount_) ++current_;
    }
    int RecNo() const { return static_cast<int>(current_); }
    void MoveTo(int row);

    const std::vector<std::string>& ColumnNames() const { return columns_->Names(); }
    // Index of a column by name without regard to case; -1 when absent.
    int ColumnIndex(std::string_view name) const;
    const Value& FieldAt(int row, int column) const;
    // The value at (row, column) for a reader that takes each value once: the
    // stored value, or one read straight from a server's answer into
    // `scratch` (which the caller may then take apart).
    const Value& ReadAt(int row, int column, Value& scratch) const;
    // The text of a value that reads as text, without a copy: valid while the
    // result lives unchanged. False for NULL, numbers and places outside it.
    bool TextAt(int row, int column, std::string_view& text) const;
    const Value& Field(std::string_view name) const;  // current row; StoreError when absent
    bool IsNull(std::string_view name) const;
    std::string AsText(std::string_view name) const;
    std::int64_t AsInteger(std::string_view name) const;
    double AsFloat(std::string_view name) const;
    DateTime AsDateTime(std::string_view name) const;

    // Conversions used by the named readers, also for index-based reading.
    static std::string ToText(const Value& v);
    static std::int64_t ToInteger(const Value& v);
    static double ToFloat(const Value& v);
    static DateTime ToDateTime(const Value& v);
    // A number from its text as the conversions above read it: the leading
    // number, 0 when there is none.
    static std::int64_t TextToInteger(std::string_view text);
    static double TextToFloat(std::string_view text);

    // Writing: an empty cursor with the table's columns and no rows (the
    // columns are read once per connection).
    void OpenInsertCursor(std::string_view table);
    void Append();
    void Edit();  // the current row of an open result that holds an ID column
    void Set(std::string_view column, Value value);
    void SetDateTime(std::string_view column, DateTime value);
    void Post();
    void Cancel();

    // On a server, the rows posted between BeginBatch and EndBatch go as a few
    // multi-row inserts instead of one round trip each (EndBatch sends what
    // is left; its errors are the rows' errors). Only for rows inside one
    // transaction, whose caller commits after EndBatch. On the file, rows
    // are stored as they are posted.
    void BeginBatch();
    void EndBatch();
    // On a server, the inserts of the batch are handed to `into` instead of
    // being sent (for Database::PostTogether); null sends them again.
    void CollectBatch(std::vector<ServerStatement>* into);

    // Runs a statement that returns no rows; returns the number of rows changed.
    int ExecSQL(std::string_view sql, const std::vector<Value>& params = {});

    // Deletes the current row of an open result (which must hold the table's
    // ID column) from its table and from the result.
    void DeleteCurrent();

private:
    enum class Mode { Browse, Insert, Edit };
    int RequireColumn(std::string_view name) const;
    void MakeRows() const;
    std::string Quoted(std::string_view name) const;
    void PostInsert();
    // The back end's writer of this query's inserted rows, made on first use.
    RowInserter& Inserter();

    Database& db_;
    bool active_ = false;
    std::string table_;  // the table of the ID column, for Edit and DeleteCurrent
    // The result's columns; an insert cursor shares its table's.
    std::shared_ptr<const vekt::ColumnNames> columns_;
    mutable std::unique_ptr<KeptAnswer> answer_;  // rows as sent, not yet in rows_
    mutable std::vector<std::vector<Value>> rows_;
    std::size_t rowCount_ = 0;
    std::size_t current_ = 0;
    Mode mode_ = Mode::Browse;
    std::vector<std::pair<int, Value>> pending_;  // column index, value
    // The columns of the last row posted: the inserter keeps its statement
    // while the next rows set the same columns (every row of a page does).
    std::vector<int> insertColumns_;
    bool insertReady_ = false;
    std::unique_ptr<RowInserter> inserter_;
};

}  // namespace vekt
