/*
 * Runs the store's statements on a PostgreSQL server. Each call fetches the calling thread's
 * connection from the pool, rewrites the SQL with ToServerSql and hands it to
 * ServerConnection::Run, which deals with transactions and reconnecting. Reads and row cursors
 * take over the complete answer, so walking it needs no further round trip. An inserter must be
 * given its columns before rows, and may gather rows into multi-row inserts that are sent or
 * passed to a collector. Because transactions belong to a connection, the statements of one
 * transaction must all come from the same thread.
 */
#include "store/ServerBackend.h"

#include "store/Database.h"
#include "store/PageCombiner.h"
#include "store/Query.h"
#include "store/SchemaCheck.h"
#include "store/ServerConnection.h"
#include "store/ServerPartitions.h"
#include "store/ServerSchema.h"
#include "store/ServerSql.h"
#include "store/StoreError.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// The server's answer as it came: values are made from it when read.
class ServerAnswer : public KeptAnswer {
public:
    explicit ServerAnswer(ServerResult result) : result_(std::move(result)) {}
    Value At(int row, int column) const override { return result_.At(row, column); }
    bool TextAt(int row, int column, std::string_view& text) const override {
        return result_.TextAt(row, column, text);
    }

private:
    ServerResult result_;
};

// The whole answer of the server, walked row by row.
class ServerRowCursor : public RowCursor {
public:
    explicit ServerRowCursor(ServerResult answer) : answer_(std::move(answer)) {}

    // row_ starts at -1, so Next must return true before a column is read; an empty answer gives
    // false at once.
    bool Next() override { return ++row_ < answer_.Rows(); }
    int Columns() const override { return answer_.Columns(); }
    bool IsNull(int column) const override {
        return std::holds_alternative<std::monostate>(answer_.At(row_, column));
    }
    std::int64_t Integer(int column) const override {
        return Query::ToInteger(answer_.At(row_, column));
    }
    double Float(int column) const override { return Query::ToFloat(answer_.At(row_, column)); }
    std::string_view TextView(int column) const override {
        std::string_view text;
        // Text columns are viewed in place and live as long as the cursor's answer. Numbers and
        // nulls go through scratch_, so such a view is good only until the next TextView call that
        // refills it.
        if (answer_.TextAt(row_, column, text)) return text;
        scratch_ = Query::ToText(answer_.At(row_, column));
        return scratch_;
    }

private:
    ServerResult answer_;
    int row_ = -1;
    mutable std::string scratch_;  // the text of a number, for TextView
};

// Rows of one insert cursor: one round trip each, or, between BeginBatch and
// EndBatch, a few multi-row inserts (handed to a collector instead of sent
// when one is set).
class ServerInserter : public RowInserter {
public:
    explicit ServerInserter(ServerBackend& server) : server_(server) {}

    void UseColumns(const std::string& quotedTable,
                    const std::vector<std::string>& quotedColumns) override {
        Flush();  // a batch holds rows of one column set only
        std::string names, marks;
        for (const std::string& name : quotedColumns) {
            if (!names.empty()) {
                names += ',';
                marks += ',';
            }
            names += name;
            marks += '?';
        }
        sql_ = ToServerSql(names.empty() ? "insert into " + quotedTable + " default values"
                                         : "insert into " + quotedTable + " (" + names +
                                               ") values (" + marks + ")");
        // An empty head marks a row without columns, which Insert then sends on its own even
        // during a batch.
        batchHead_ = names.empty() ? std::string()
                                   : "insert into " + quotedTable + " (" + names + ") values ";
        width_ = quotedColumns.size();
    }
    // The int of each pair is not looked at: values are bound by position, so a row must hold as
    // many entries, in the same order, as UseColumns was given. While batching, the values are
    // moved out of the caller's row.
    void Insert(std::vector<std::pair<int, Value>>& row) override {
        if (batching_ && !batchHead_.empty()) {
            for (auto& entry : row) batchValues_.push_back(std::move(entry.second));
            if (++batchRows_ >= kMaxBatchRows) Flush();
            return;
        }
        std::vector<Value> values;
        values.reserve(row.size());
        for (const auto& entry : row) values.push_back(entry.second);
        server_.Server().Run(sql_, values);
    }
    void BeginBatch() override {
        Flush();
        batching_ = true;
    }
    void EndBatch() override {
        // Cleared before the flush, so that if sending throws, later rows go one by one rather
        // than into a batch nobody ends.
        batching_ = false;
        Flush();
    }
    void CollectInto(std::vector<ServerStatement>* into) override { collected_ = into; }
    // Drops gathered rows without sending them. The collector stays set, and UseColumns must be
    // called again before the next Insert.
    void Reset() override {
        sql_.clear();
        batchHead_.clear();
        batchValues_.clear();
        batchRows_ = 0;
        batching_ = false;
        width_ = 0;
    }

private:
    void Flush() {
        if (batchRows_ == 0) return;
        std::string sql = batchHead_;
        sql.reserve(sql.size() + static_cast<std::size_t>(batchRows_) * (width_ * 6 + 4));
        // Numbering runs on across rows: two rows of three columns give ($1,$2,$3),($4,$5,$6),
        // matching the flat order of batchValues_. The markers are already in the server's form,
        // so this text skips ToServerSql.
        int number = 0;
        for (int r = 0; r < batchRows_; ++r) {
            sql += r == 0 ? "(" : ",(";
            for (std::size_t c = 0; c < width_; ++c) {
                if (c > 0) sql += ',';
                sql += '$';
                sql += std::to_string(++number);
            }
            sql += ')';
        }
        // The batch is emptied before anything is sent, so a failed insert is not sent again by
        // the next Flush.
        std::vector<Value> values = std::move(batchValues_);
        batchValues_.clear();
        batchRows_ = 0;
        if (collected_) {
            collected_->push_back({std::move(sql), std::move(values)});
            return;
        }
        server_.Server().Run(sql, values);
    }

    // The wire protocol allows 65535 parameters in a statement, so a full batch has room for 131
    // columns (65500 parameters).
    static constexpr int kMaxBatchRows = 500;
    ServerBackend& server_;
    std::string sql_;
    bool batching_ = false;
    std::string batchHead_;  // "insert into t (columns) values "
    std::size_t width_ = 0;
    std::vector<Value> batchValues_;
    int batchRows_ = 0;
    std::vector<ServerStatement>* collected_ = nullptr;
};

}  // namespace

ServerBackend::ServerBackend(const std::string& address, bool readOnly)
    : pool_(std::make_shared<ServerPool>(address, readOnly)),
      combiner_(std::make_unique<PageCombiner>()) {
    // Opens the first connection, so an unreachable server fails the constructor here.
    ServerConnection& connection = pool_->ForThisThread();
    // A new database, without any of the snapshot tables, is made ready
    // below; one that holds some of them is checked before anything is added.
    bool holdsAny = false;
    for (const char* table : kSnapshotTables) holdsAny = holdsAny || HasTable(table);
    // A read-only open is checked even when no table exists, since nothing will be created for it.
    if (holdsAny || readOnly) RefuseIncompleteSchema();
    // detailMonths_ stays null from here on, which PrepareDetailMonth and ForgetDetailMonths test
    // for.
    if (readOnly) return;
    if (const std::string missing = PrepareServerSchema(connection); !missing.empty())
        throw SchemaMismatch(MissingTableText(missing));
    detailMonths_ = std::make_unique<DetailMonths>();
}

// The pool goes last, after the helpers that work on its connections; its own destructor closes
// even those that other threads still hold.
ServerBackend::~ServerBackend() {
    combiner_.reset();
    detailMonths_.reset();
    pool_.reset();
}

ServerConnection& ServerBackend::Server() {
    return pool_->ForThisThread();
}

std::recursive_mutex& ServerBackend::Lock() {
    return pool_->ForThisThread().Lock();
}

OpenedResult ServerBackend::Read(std::string_view sql, const std::vector<Value>& params) {
    // The lock is held across the query and the TableName lookup, which locks again; that works
    // because the mutex is recursive. A computed column reports table 0 and so cannot name
    // idTable; in a join, the first fitting ID column wins.
    ServerConnection& server = Server();
    std::lock_guard<std::recursive_mutex> guard(server.Lock());
    ServerResult result = server.Run(ToServerSql(sql), params);
    OpenedResult out;
    const int count = result.Columns();
    out.columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.columns.push_back(result.ColumnName(i));
        // The table of the ID column is the one Edit and DeleteCurrent act on.
        if (out.idTable.empty() && AsciiLower(out.columns.back()) == "id" &&
            result.TableOf(i) != 0) {
            // Every table of ours starts with its ID column.
            if (result.TableColumnOf(i) == 1) out.idTable = server.TableName(result.TableOf(i));
        }
    }
    out.rowCount = static_cast<std::size_t>(result.Rows());
    // Moved last, because the names and the row count above are read from it.
    out.answer = std::make_unique<ServerAnswer>(std::move(result));
    return out;
}

int ServerBackend::Execute(std::string_view sql, const std::vector<Value>& params) {
    return Server().Run(ToServerSql(sql), params).ChangedRows();
}

std::unique_ptr<RowCursor> ServerBackend::OpenRows(std::string_view sql,
                                                   const std::vector<Value>& params) {
    ServerConnection& server = Server();
    std::lock_guard<std::recursive_mutex> guard(server.Lock());
    // The cursor owns its answer, so the connection is free for other statements while the rows
    // are walked.
    return std::make_unique<ServerRowCursor>(server.Run(ToServerSql(sql), params));
}

std::unique_ptr<RowInserter> ServerBackend::NewInserter() {
    return std::make_unique<ServerInserter>(*this);
}

std::string ServerBackend::QuotedName(std::string_view name) const {
    // The server folds unquoted names to lower case when it creates tables.
    return '"' + AsciiLower(name) + '"';
}

bool ServerBackend::HasTable(const std::string& name) {
    return ServerHasTable(Server(), name);
}

std::vector<std::string> ServerBackend::ReadTableColumns(const std::string& table) {
    return ServerTableColumns(Server(), table);
}

void ServerBackend::PostTogether(const std::vector<ServerStatement>& page) {
    combiner_->Post(pool_->ForThisThread(), page);
}

bool ServerBackend::PostsPagesTogether() {
    // A shared commit ends with its own COMMIT, which must not cut into a transaction the caller
    // has open. A BEGIN still held back counts as open too.
    return !Server().InTransaction();
}

void ServerBackend::LockWriters(std::int64_t key) {
    // The server keeps this lock until the transaction ends, so call it inside one; outside, it is
    // released as soon as the select finishes.
    Read("select pg_advisory_xact_lock(?)", {Value(key)});
}

void ServerBackend::PrepareDetailMonth(const std::string& sid) {
    if (detailMonths_) detailMonths_->Prepare(pool_->ForThisThread(), sid);
}

void ServerBackend::ForgetDetailMonths() {
    if (detailMonths_) detailMonths_->Forget();
}

void ServerBackend::ReconnectServer(std::chrono::milliseconds budget,
                                    const std::atomic<bool>& cancel) {
    // Uses the budget passed in, not the shared one, and throws ServerUnavailable when cancelled,
    // stopped or out of time. Connections in use at that moment are skipped.
    pool_->ReopenBroken(budget, cancel);
}

void ServerBackend::SetReconnectStop(std::shared_ptr<const std::atomic<bool>> flag) {
    // The budget object is shared by the pool's connections, so the flag also stops reconnects
    // under way in other threads.
    pool_->Budget().SetStopFlag(std::move(flag));
}

void ServerBackend::SetReconnectBudget(std::chrono::milliseconds budget) {
    pool_->Budget().SetBudget(budget);
}

std::uint64_t ServerBackend::ServerGiveUps() const {
    return pool_->Budget().GiveUps();
}

}  // namespace vekt
