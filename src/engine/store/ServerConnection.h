#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/ReconnectBudget.h"
#include "store/StoreError.h"
#include "store/Value.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace vekt {

// The connection to the server broke while a transaction was open, so the
// server rolled the transaction back. The connection is already open again;
// the caller runs the whole transaction once more.
class ConnectionLost : public StoreError {
public:
    using StoreError::StoreError;
};

// One answer of the server; freed with this object.
class ServerResult {
public:
    explicit ServerResult(PGresult* result = nullptr) : result_(result) {}
    ~ServerResult();
    ServerResult(ServerResult&& other) noexcept : result_(other.result_) {
        other.result_ = nullptr;
    }
    ServerResult& operator=(ServerResult&& other) noexcept;
    ServerResult(const ServerResult&) = delete;
    ServerResult& operator=(const ServerResult&) = delete;

    int Rows() const;
    int Columns() const;
    std::string ColumnName(int column) const;
    // The value as the file would hold it: integers (also counts, sums of
    // integers and true/false) as integers, floating point as double,
    // everything else as text, NULL as empty.
    Value At(int row, int column) const;
    // The text of a value that At gives as text, as the server sent it (valid
    // while this answer lives); false for NULL and for numbers.
    bool TextAt(int row, int column, std::string_view& text) const;
    // The table a result column comes straight from (0 when computed), and
    // that column's number in it.
    unsigned TableOf(int column) const;
    int TableColumnOf(int column) const;
    // Rows changed by an insert, update or delete.
    int ChangedRows() const;
    // The command tag, e.g. "COMMIT" or "ROLLBACK".
    std::string Command() const;
    PGresult* Raw() const { return result_; }

private:
    PGresult* result_;
};

// One statement with its values, for posting pages of rows together.
struct ServerStatement {
    std::string sql;  // written for the server ($1, $2, ...)
    std::vector<Value> params;
};

// What became of pages run together in one transaction: either all were
// committed, or the statement of page `failedPage` failed with `error`, and
// nothing of any page was kept.
struct TogetherOutcome {
    bool committed = true;
    std::size_t failedPage = 0;
    std::string error;
};

// One connection to the server, used by one thread at a time. Statements are
// prepared once per connection and text; every value is bound. A BEGIN is
// held back and sent with the transaction's first statement, in one round
// trip that also brings back the transaction's number. When the
// connection breaks, it is opened again with growing pauses, within the
// reconnect budget it shares with the other connections of its database: a
// statement outside a transaction is then sent again; inside one,
// ConnectionLost is thrown, unless it was the commit and the server did carry
// it out. Once the budget is spent, a stop is raised, or on a thread that
// never waits (NoReconnectWait), the statement fails with ServerUnavailable
// instead. An insert outside a transaction gets one of its own, so that it is
// never stored twice.
class ServerConnection {
public:
    // Connects at once; throws ServerUnavailable (the password masked) when
    // the server cannot be reached or refuses us. Without a budget the
    // connection has one of its own, of ReconnectBudgetSetting().
    ServerConnection(std::string address, bool readOnly,
                     std::shared_ptr<ReconnectBudget> budget = nullptr);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Runs one statement written for the server ($1, $2, ...).
    ServerResult Run(const std::string& sql, const std::vector<Value>& params = {});
    // Runs the statements of several pages in one transaction: BEGIN, the
    // transaction's number and every statement go in one pipeline, the COMMIT
    // follows. Breaks in the connection are handled as for one transaction:
    // nothing is lost or stored twice. Must be called outside a transaction.
    // Throws ConnectionLost when the connection keeps breaking, StoreError
    // when the server cannot be reached again.
    TogetherOutcome CommitTogether(const std::vector<const std::vector<ServerStatement>*>& pages);
    // Runs a script of several statements without parameters.
    void RunScript(const std::string& sql);
    // The name of the table with this object id (cached).
    std::string TableName(unsigned oid);
    bool InTransaction() const;
    // The connection broke (or was closed) and is not open again yet.
    bool Broken() const;
    // Takes `session` (open, from OpenServerSession) in place of the broken
    // one; the caller holds Lock(). What was prepared on the old session is
    // forgotten.
    void Adopt(PGconn* session);
    // Held by the thread using the connection, across a transaction.
    std::recursive_mutex& Lock() { return lock_; }
    void Close();

private:
    // Opens a new session; throws ServerUnavailable when it cannot be had by
    // `deadline` (or a stop ends the attempt first).
    void Connect(ReconnectBudget::Clock::time_point deadline);
    void Reconnect();
    // Forgets the transaction that a broken connection took with it.
    void ForgetTransaction();
    PGresult* Execute(const std::string& sql, const std::vector<Value>& params);
    // The name for a statement about to be prepared; when the connection
    // holds too many, they are all let go first.
    std::string NewStatementName();
    ServerResult RunStatement(const std::string& sql, const std::vector<Value>& params);
    ServerResult RunFirstOfTransaction(const std::string& sql, const std::vector<Value>& params);
    bool SendFirstOfTransaction(const std::string& sql, const std::vector<Value>& params,
                                ServerResult& result);
    void StartPendingTransaction();
    // A statement of one pipeline; text and values belong to the caller.
    struct PipelineStatement {
        const std::string& sql;
        const std::vector<Value>& params;
    };
    bool SendInPipeline(const std::vector<PipelineStatement>& statements,
                        std::vector<ServerResult>& answers, std::vector<std::size_t>& statementOf);
    bool SendTogether(const std::vector<const std::vector<ServerStatement>*>& pages,
                      TogetherOutcome& outcome);
    // The server's message for a failed answer, the password masked.
    std::string ErrorOf(const ServerResult& answer) const;
    ServerResult RunInsertAlone(const std::string& sql, const std::vector<Value>& params);
    bool Committed(std::int64_t transactionId);
    [[noreturn]] void Fail(const std::string& what) const;

    std::string address_;
    bool readOnly_;
    std::shared_ptr<ReconnectBudget> budget_;
    PGconn* conn_ = nullptr;
    mutable std::recursive_mutex lock_;
    std::unordered_map<std::string, std::string> prepared_;  // statement text -> name
    std::uint64_t statementsNamed_ = 0;                      // names are never given twice
    std::unordered_map<unsigned, std::string> tableNames_;
    std::optional<std::int64_t> transactionId_;  // of the open transaction
    // A BEGIN not sent yet: it goes with the transaction's first statement.
    bool beginPending_ = false;
};

// A new session with the server at `address`, set up as the store wants it
// (UTF-8, "vekt" as its name, read-only when asked); null, with libpq's reason
// in `error`, when the server cannot be reached or refuses us before
// `deadline` (or the address's own connect_timeout, when shorter), or when
// `stopped` says so first. The attempt never blocks longer than a moment
// past either.
PGconn* OpenServerSession(const std::string& address, bool readOnly,
                          ReconnectBudget::Clock::time_point deadline,
                          const std::function<bool()>& stopped, std::string& error);

// The server connections of one open database: each thread gets a connection
// of its own on first use and keeps it until the thread ends (it then goes
// back to the pool for the next thread), so no lock is shared between threads.
// They share one reconnect budget.
class ServerPool : public std::enable_shared_from_this<ServerPool> {
public:
    ServerPool(std::string address, bool readOnly);
    ~ServerPool();
    ServerPool(const ServerPool&) = delete;
    ServerPool& operator=(const ServerPool&) = delete;

    ServerConnection& ForThisThread();
    const std::string& Address() const { return address_; }
    // A connection whose thread has ended.
    void GiveBack(std::shared_ptr<ServerConnection> connection);
    ReconnectBudget& Budget() const { return *budget_; }
    // Waits until the server takes connections again, then opens every broken
    // connection that no thread is using at this moment (a thread that is
    // using its own reconnects it itself). Waits at most `budget`; throws
    // ServerUnavailable with the last reason when the server is not back by
    // then, or when `cancel` or a stop flag is raised first.
    void ReopenBroken(std::chrono::milliseconds budget, const std::atomic<bool>& cancel);

private:
    // One round of ReopenBroken: false, with the reason, when the server
    // would not take a connection.
    bool ReopenBrokenOnce(ReconnectBudget::Clock::time_point deadline,
                          const std::function<bool()>& stopped, std::string& error);
    std::vector<std::shared_ptr<ServerConnection>> Connections();

    std::string address_;
    bool readOnly_;
    std::shared_ptr<ReconnectBudget> budget_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<ServerConnection>> idle_;
    std::vector<std::weak_ptr<ServerConnection>> all_;
};

}  // namespace vekt
