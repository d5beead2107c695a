#include "store/ServerConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "store/DatabaseAddress.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// Type ids of the server's built-in types (pg_type.oid).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// How long a broken connection is tried again before the store gives up:
// long enough for a server restart.
constexpr auto kReconnectFor = std::chrono::seconds(60);

// Prepared statements kept per connection; statements with pasted values
// would otherwise pile up on the server.
constexpr std::size_t kMaxPrepared = 400;

std::int64_t ParseInteger(const char* text, int length) {
    std::int64_t out = 0;
    std::from_chars(text, text + length, out);
    return out;
}

double ParseFloat(const char* text, int length) {
    const std::string_view view(text, static_cast<std::size_t>(length));
    if (view == "NaN") return std::nan("");
    if (view == "Infinity") return HUGE_VAL;
    if (view == "-Infinity") return -HUGE_VAL;
    double out = 0;
    std::from_chars(text, text + length, out);
    return out;
}

std::string ParameterText(const Value& value) {
    if (auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&value)) {
        if (std::isnan(*d)) return "NaN";
        if (std::isinf(*d)) return *d > 0 ? "Infinity" : "-Infinity";
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        return ec == std::errc() ? std::string(buf, end) : "0";
    }
    if (auto* s = std::get_if<std::string>(&value)) {
        // The server's text cannot hold a NUL byte: the text ends there.
        return s->substr(0, s->find('\0'));
    }
    return {};
}

void IgnoreNotice(void*, const char*) {
    // "relation already exists, skipping" and the like: not for the user.
}

std::string TrimmedMessage(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

bool IsCommit(const std::string& sql) {
    return AsciiLower(sql) == "commit";
}

bool IsBegin(const std::string& sql) {
    return AsciiLower(sql) == "begin";
}

bool IsRollback(const std::string& sql) {
    return AsciiLower(sql) == "rollback";
}

bool IsInsert(const std::string& sql) {
    return AsciiLower(std::string_view(sql).substr(0, 7)) == "insert ";
}

std::optional<std::int64_t> FirstInteger(const ServerResult& result) {
    const Value value = result.Rows() > 0 && result.Columns() > 0 ? result.At(0, 0) : Value();
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? std::optional<std::int64_t>(*number) : std::nullopt;
}

bool IsConnectionBroken(PGconn* conn) {
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

}  // namespace

ServerResult::~ServerResult() {
    if (result_) PQclear(result_);
}

ServerResult& ServerResult::operator=(ServerResult&& other) noexcept {
    if (this != &other) {
        if (result_) PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

int ServerResult::Rows() const {
    return result_ ? PQntuples(result_) : 0;
}
int ServerResult::Columns() const {
    return result_ ? PQnfields(result_) : 0;
}
std::string ServerResult::ColumnName(int column) const {
    const char* name = PQfname(result_, column);
    return name ? name : "";
}

Value ServerResult::At(int row, int column) const {
    if (PQgetisnull(result_, row, column)) return std::monostate{};
    const char* text = PQgetvalue(result_, row, column);
    const int length = PQgetlength(result_, row, column);
    switch (PQftype(result_, column)) {
        case kBool:
            return static_cast<std::int64_t>(length > 0 && text[0] == 't' ? 1 : 0);
        case kInt8:
        case kInt2:
        case kInt4:
        case kOid:
            return ParseInteger(text, length);
        case kFloat4:
        case kFloat8:
            return ParseFloat(text, length);
        case kNumeric:
            // A sum of integers stays an integer, as it does in the file.
            if (std::string_view(text, static_cast<std::size_t>(length)).find_first_of(".eEN") ==
                std::string_view::npos)
                return ParseInteger(text, length);
            return ParseFloat(text, length);
        default:
            return std::string(text, static_cast<std::size_t>(length));
    }
}

bool ServerResult::TextAt(int row, int column, std::string_view& text) const {
    if (PQgetisnull(result_, row, column)) return false;
    switch (PQftype(result_, column)) {
        case kBool:
        case kInt8:
        case kInt2:
        case kInt4:
        case kOid:
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return false;  // the kinds At reads as numbers
        default:
            text = std::string_view(PQgetvalue(result_, row, column),
                                    static_cast<std::size_t>(PQgetlength(result_, row, column)));
            return true;
    }
}

unsigned ServerResult::TableOf(int column) const {
    return PQftable(result_, column);
}
int ServerResult::TableColumnOf(int column) const {
    return PQftablecol(result_, column);
}

int ServerResult::ChangedRows() const {
    const char* tuples = result_ ? PQcmdTuples(result_) : "";
    return tuples && *tuples ? static_cast<int>(ParseInteger(tuples, static_cast<int>(std::strlen(tuples)))) : 0;
}

std::string ServerResult::Command() const {
    const char* status = result_ ? PQcmdStatus(result_) : nullptr;
    return status ? status : "";
}

ServerConnection::ServerConnection(std::string address, bool readOnly)
    : address_(std::move(address)), readOnly_(readOnly) {
    try {
        Connect();
    } catch (...) {
        Close();  // a refused connection still holds libpq's handle
        throw;
    }
}

ServerConnection::~ServerConnection() {
    Close();
}

void ServerConnection::Close() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
    beginPending_ = false;
}

void ServerConnection::Fail(const std::string& what) const {
    const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
    throw StoreError(MaskSecrets(what + TrimmedMessage(message), address_));
}

void ServerConnection::Connect() {
    if (conn_) PQfinish(conn_);
    prepared_.clear();
    // Our defaults come before the address, which may override them; the
    // text encoding comes after it, because the store speaks UTF-8 only.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname",
                              "client_encoding", nullptr};
    const char* values[] = {"10", "vekt", address_.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (IsConnectionBroken(conn_))
        Fail("cannot connect to the database server " + MaskedAddress(address_) + ": ");
    PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
    if (readOnly_) RunScript("SET default_transaction_read_only = on");
}

void ServerConnection::Reconnect() {
    const auto giveUp = std::chrono::steady_clock::now() + kReconnectFor;
    auto pause = std::chrono::milliseconds(100);
    for (;;) {
        try {
            Connect();
            return;
        } catch (const StoreError&) {
            if (std::chrono::steady_clock::now() + pause > giveUp) throw;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(4));
    }
}

bool ServerConnection::InTransaction() const {
    if (beginPending_) return true;
    if (!conn_) return false;
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

namespace {

// The values of a statement as the server's text, NULL as a null pointer.
class ParameterTexts {
public:
    explicit ParameterTexts(const std::vector<Value>& params)
        : texts_(params.size()), pointers_(params.size(), nullptr) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (std::holds_alternative<std::monostate>(params[i])) continue;
            texts_[i] = ParameterText(params[i]);
            pointers_[i] = texts_[i].c_str();
        }
    }
    int Count() const { return static_cast<int>(pointers_.size()); }
    const char* const* Values() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

}  // namespace

std::string ServerConnection::NewStatementName() {
    if (prepared_.size() >= kMaxPrepared) {
        PQclear(PQexec(conn_, "DEALLOCATE ALL"));
        prepared_.clear();
    }
    return "v" + std::to_string(++statementsNamed_);
}

PGresult* ServerConnection::Execute(const std::string& sql, const std::vector<Value>& params) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = NewStatementName();
        PGresult* prepared = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
        const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
        if (!ok) return prepared;  // the caller reports the error
        PQclear(prepared);
        found = prepared_.emplace(sql, name).first;
    }
    const ParameterTexts texts(params);
    return PQexecPrepared(conn_, found->second.c_str(), texts.Count(), texts.Values(), nullptr,
                          nullptr, 0);
}

// Sends BEGIN, the query of the transaction's number and the transaction's
// first statement (prepared on the way when it is new) in one pipeline, and
// reads their answers. False when the connection broke before every answer
// came; `result` is then empty. The number is known before any COMMIT can be
// sent, so a commit whose answer is lost later can still be looked up.
bool ServerConnection::SendFirstOfTransaction(const std::string& sql,
                                              const std::vector<Value>& params,
                                              ServerResult& result) {
    const auto found = prepared_.find(sql);
    const bool prepare = found == prepared_.end();
    const std::string name = prepare ? NewStatementName() : found->second;
    if (!PQenterPipelineMode(conn_)) {
        if (IsConnectionBroken(conn_)) return false;
        Fail("cannot send a pipeline: ");
    }
    const ParameterTexts texts(params);
    bool sent = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                PQsendQueryParams(conn_, "select txid_current()", 0, nullptr, nullptr, nullptr,
                                  nullptr, 0);
    if (sent && prepare) sent = PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    sent = sent && PQsendQueryPrepared(conn_, name.c_str(), texts.Count(), texts.Values(),
                                       nullptr, nullptr, 0) &&
           PQpipelineSync(conn_);
    // The answers in order: BEGIN, the number, the prepare (when sent), the
    // statement; each is followed by a null, the whole by the sync.
    const int commands = prepare ? 4 : 3;
    std::vector<ServerResult> answers;
    for (int i = 0; sent && i < commands; ++i) {
        PGresult* answer = PQgetResult(conn_);
        if (!answer) break;
        answers.emplace_back(answer);
        while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }
    for (PGresult* rest; (rest = PQgetResult(conn_)) != nullptr;) {
        const bool sync = PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
        PQclear(rest);
        if (sync) break;
    }
    PQexitPipelineMode(conn_);
    if (IsConnectionBroken(conn_) || static_cast<int>(answers.size()) < commands) {
        if (!IsConnectionBroken(conn_)) Fail("an answer of the server is missing: ");
        return false;
    }
    if (answers.size() > 1) transactionId_ = FirstInteger(answers[1]);
    if (prepare && PQresultStatus(answers[2].Raw()) == PGRES_COMMAND_OK)
        prepared_.emplace(sql, name);
    // The first answer that is an error tells what went wrong: the commands
    // after it were skipped.
    for (ServerResult& answer : answers) {
        const ExecStatusType status = PQresultStatus(answer.Raw());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            result = std::move(answer);
            return true;
        }
    }
    result = std::move(answers.back());
    return true;
}

ServerResult ServerConnection::RunFirstOfTransaction(const std::string& sql,
                                                     const std::vector<Value>& params) {
    for (;;) {
        if (IsConnectionBroken(conn_)) Reconnect();
        ServerResult result;
        if (SendFirstOfTransaction(sql, params, result)) {
            beginPending_ = false;
            const ExecStatusType status = PQresultStatus(result.Raw());
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
            // The transaction stays open, failed, until the caller rolls it back.
            std::string message = result.Raw() ? PQresultErrorMessage(result.Raw()) : "";
            if (message.empty()) message = PQerrorMessage(conn_);
            throw StoreError(MaskSecrets(TrimmedMessage(message), address_));
        }
        // Nothing of the transaction has been committed (no COMMIT was
        // sent): it is sent again whole on a new connection.
        transactionId_.reset();
        Reconnect();
    }
}

// Sends BEGIN, the query of the transaction's number and the statements of
// every page (each new text prepared once on the way) in one pipeline, and
// reads their answers. False when the connection broke before every answer
// came. Otherwise `outcome` names the page of the first statement that
// failed, if any; the server skipped every command after it, so the open
// transaction holds nothing and must be rolled back.
bool ServerConnection::SendTogether(const std::vector<const std::vector<ServerStatement>*>& pages,
                                    TogetherOutcome& outcome) {
    std::unordered_map<std::string, std::string> fresh;  // text -> name, prepared on the way
    std::size_t newTexts = 0;
    for (const auto* page : pages)
        for (const ServerStatement& statement : *page)
            if (!prepared_.count(statement.sql)) ++newTexts;
    if (prepared_.size() + newTexts >= kMaxPrepared) {
        PQclear(PQexec(conn_, "DEALLOCATE ALL"));
        prepared_.clear();
    }
    if (!PQenterPipelineMode(conn_)) {
        if (IsConnectionBroken(conn_)) return false;
        Fail("cannot send a pipeline: ");
    }
    bool sent = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                PQsendQueryParams(conn_, "select txid_current()", 0, nullptr, nullptr, nullptr,
                                  nullptr, 0);
    // The page each later answer belongs to; prepares count as their page's.
    std::vector<std::size_t> pageOfAnswer;
    std::vector<const std::string*> preparedByAnswer;  // the text, for a prepare's answer
    for (std::size_t p = 0; sent && p < pages.size(); ++p) {
        for (const ServerStatement& statement : *pages[p]) {
            std::string name;
            if (auto found = prepared_.find(statement.sql); found != prepared_.end()) {
                name = found->second;
            } else if (auto made = fresh.find(statement.sql); made != fresh.end()) {
                name = made->second;
            } else {
                name = NewStatementName();
                fresh.emplace(statement.sql, name);
                sent = PQsendPrepare(conn_, name.c_str(), statement.sql.c_str(), 0, nullptr);
                pageOfAnswer.push_back(p);
                preparedByAnswer.push_back(&statement.sql);
            }
            const ParameterTexts texts(statement.params);
            sent = sent && PQsendQueryPrepared(conn_, name.c_str(), texts.Count(), texts.Values(),
                                               nullptr, nullptr, 0);
            pageOfAnswer.push_back(p);
            preparedByAnswer.push_back(nullptr);
            if (!sent) break;
        }
    }
    sent = sent && PQpipelineSync(conn_);
    const std::size_t commands = 2 + pageOfAnswer.size();
    std::size_t answered = 0;
    std::optional<std::int64_t> transactionId;
    std::string beginError;
    bool failed = false;
    for (; sent && answered < commands; ++answered) {
        PGresult* raw = PQgetResult(conn_);
        if (!raw) break;
        ServerResult answer(raw);
        while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
        const ExecStatusType status = PQresultStatus(answer.Raw());
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (answered == 1 && ok) transactionId = FirstInteger(answer);
        // A prepared statement outlives the transaction, even a rolled back one.
        if (answered >= 2 && ok && preparedByAnswer[answered - 2]) {
            const std::string& sql = *preparedByAnswer[answered - 2];
            prepared_.emplace(sql, fresh[sql]);
        }
        if (ok || failed || status == PGRES_PIPELINE_ABORTED) continue;
        // The first error: every command after it was skipped.
        failed = true;
        std::string message = PQresultErrorMessage(answer.Raw());
        if (message.empty()) message = PQerrorMessage(conn_);
        message = MaskSecrets(TrimmedMessage(message), address_);
        if (answered < 2) {
            beginError = message;
        } else {
            outcome.committed = false;
            outcome.failedPage = pageOfAnswer[answered - 2];
            outcome.error = message;
        }
    }
    for (PGresult* rest; (rest = PQgetResult(conn_)) != nullptr;) {
        const bool sync = PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
        PQclear(rest);
        if (sync) break;
    }
    PQexitPipelineMode(conn_);
    if (IsConnectionBroken(conn_) || answered < commands) {
        if (!IsConnectionBroken(conn_)) Fail("an answer of the server is missing: ");
        return false;
    }
    transactionId_ = transactionId;
    if (!beginError.empty()) {
        try {
            RunStatement("ROLLBACK", {});
        } catch (const StoreError&) {
            // The first error is the one to report.
        }
        throw StoreError(beginError);
    }
    return true;
}

TogetherOutcome ServerConnection::CommitTogether(
    const std::vector<const std::vector<ServerStatement>*>& pages) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        if (IsConnectionBroken(conn_)) Reconnect();
        TogetherOutcome outcome;
        if (!SendTogether(pages, outcome)) {
            // No COMMIT was sent: nothing is stored, and all goes again.
            transactionId_.reset();
            if (attempt == kAttempts)
                throw ConnectionLost(
                    "the connection to the database server was lost during a transaction, "
                    "which the server rolled back");
            Reconnect();
            continue;
        }
        if (!outcome.committed) {
            try {
                RunStatement("ROLLBACK", {});
            } catch (const StoreError&) {
                // The failed statement is the one to report.
            }
            transactionId_.reset();
            return outcome;
        }
        try {
            RunStatement("COMMIT", {});
            transactionId_.reset();
            return outcome;
        } catch (const ConnectionLost&) {
            // The commit was not carried out: all goes again.
            if (attempt == kAttempts) throw;
        }
    }
}

// Sends a BEGIN held back, when a statement must follow it on its own (a
// script).
void ServerConnection::StartPendingTransaction() {
    if (!beginPending_) return;
    RunFirstOfTransaction("select 1", {});
}

ServerResult ServerConnection::Run(const std::string& sql, const std::vector<Value>& params) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!InTransaction() && IsInsert(sql)) return RunInsertAlone(sql, params);
    return RunStatement(sql, params);
}

ServerResult ServerConnection::RunInsertAlone(const std::string& sql,
                                              const std::vector<Value>& params) {
    // In a transaction of its own, so that a break in the connection leaves
    // no doubt whether the row was stored (see RunStatement).
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            RunStatement("BEGIN", {});
            ServerResult result = RunStatement(sql, params);
            RunStatement("COMMIT", {});
            return result;
        } catch (const ConnectionLost&) {
            if (attempt == kAttempts) throw;
        } catch (...) {
            try {
                if (InTransaction()) RunStatement("ROLLBACK", {});
            } catch (const StoreError&) {
                // The first error is the one to report.
            }
            throw;
        }
    }
}

bool ServerConnection::Committed(std::int64_t transactionId) {
    ServerResult status = RunStatement("select txid_status($1)", {Value(transactionId)});
    const Value value = status.Rows() > 0 ? status.At(0, 0) : Value();
    const auto* text = std::get_if<std::string>(&value);
    return text && *text == "committed";
}

ServerResult ServerConnection::RunStatement(const std::string& sql,
                                            const std::vector<Value>& params) {
    if (IsBegin(sql) && params.empty()) {
        // Held back until the transaction's first statement (inside one
        // already, the server would only warn).
        if (!InTransaction()) beginPending_ = true;
        return ServerResult();
    }
    if (beginPending_) {
        // Nothing was sent: there is nothing to end.
        if (IsCommit(sql) || IsRollback(sql)) {
            beginPending_ = false;
            return ServerResult();
        }
        return RunFirstOfTransaction(sql, params);
    }
    for (;;) {
        if (IsConnectionBroken(conn_)) Reconnect();
        const bool inTransaction = InTransaction();
        ServerResult result(Execute(sql, params));
        const ExecStatusType status = PQresultStatus(result.Raw());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            // The server ends a transaction that met an error with a rollback,
            // even when asked to commit: the caller must hear of it.
            if (result.Command() == "ROLLBACK" && IsCommit(sql))
                throw StoreError("the transaction was rolled back after an earlier error");
            return result;
        }
        if (!IsConnectionBroken(conn_)) {
            std::string message = result.Raw() ? PQresultErrorMessage(result.Raw()) : "";
            if (message.empty()) message = PQerrorMessage(conn_);
            throw StoreError(MaskSecrets(TrimmedMessage(message), address_));
        }
        const std::optional<std::int64_t> transaction =
            inTransaction ? std::exchange(transactionId_, std::nullopt) : std::nullopt;
        Reconnect();
        if (inTransaction) {
            // A commit sent just before the break may have been carried out.
            if (IsCommit(sql) && transaction && Committed(*transaction)) return ServerResult();
            throw ConnectionLost(
                "the connection to the database server was lost during a transaction, "
                "which the server rolled back");
        }
        // Outside a transaction only reads, updates and deletes come here
        // (inserts get a transaction of their own), and a statement the
        // server never answered did not take effect: it is sent again.
    }
}

void ServerConnection::RunScript(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    StartPendingTransaction();
    if (IsConnectionBroken(conn_)) Reconnect();
    ServerResult result(PQexec(conn_, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.Raw());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw StoreError(MaskSecrets(TrimmedMessage(PQerrorMessage(conn_)), address_));
}

std::string ServerConnection::TableName(unsigned oid) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto found = tableNames_.find(oid);
    if (found != tableNames_.end()) return found->second;
    ServerResult result = Run("select relname::text from pg_class where oid=$1",
                              {Value(static_cast<std::int64_t>(oid))});
    const Value name = result.Rows() > 0 ? result.At(0, 0) : Value();
    const auto* text = std::get_if<std::string>(&name);
    return tableNames_.emplace(oid, text ? *text : std::string()).first->second;
}

namespace {

// The connections the calling thread holds, one per open database; they go
// back to their pool when the thread ends.
struct ThreadConnections {
    std::vector<std::pair<std::weak_ptr<ServerPool>, std::shared_ptr<ServerConnection>>> held;
    ~ThreadConnections() {
        for (auto& [pool, connection] : held)
            if (auto alive = pool.lock()) alive->GiveBack(std::move(connection));
    }
};

thread_local ThreadConnections tThreadConnections;

}  // namespace

ServerPool::ServerPool(std::string address, bool readOnly)
    : address_(std::move(address)), readOnly_(readOnly) {}

ServerPool::~ServerPool() {
    // Threads still holding a connection find it closed; the server sees the
    // sessions end now rather than when those threads do.
    for (auto& weak : all_)
        if (auto connection = weak.lock()) connection->Close();
}

ServerConnection& ServerPool::ForThisThread() {
    auto& held = tThreadConnections.held;
    for (auto it = held.begin(); it != held.end();) {
        auto pool = it->first.lock();
        if (!pool) {
            it = held.erase(it);  // its database was closed
            continue;
        }
        if (pool.get() == this) return *it->second;
        ++it;
    }
    std::shared_ptr<ServerConnection> connection;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!idle_.empty()) {
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!connection) {
        connection = std::make_shared<ServerConnection>(address_, readOnly_);
        std::lock_guard<std::mutex> guard(mutex_);
        all_.erase(std::remove_if(all_.begin(), all_.end(),
                                  [](const auto& weak) { return weak.expired(); }),
                   all_.end());
        all_.push_back(connection);
    }
    held.emplace_back(weak_from_this(), connection);
    return *connection;
}

void ServerPool::GiveBack(std::shared_ptr<ServerConnection> connection) {
    // A thread that ended inside a transaction leaves nothing half done.
    try {
        if (connection->InTransaction()) connection->Run("ROLLBACK");
    } catch (const StoreError&) {
        return;  // dropped: it closes
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (idle_.size() < 16) idle_.push_back(std::move(connection));
}

}  // namespace vekt
