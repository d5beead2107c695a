#include "store/ServerConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "store/DatabaseAddress.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// Type ids of the server's built-in types (pg_type.oid).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

using Clock = ReconnectBudget::Clock;

// One attempt to connect, unless the address sets its own connect_timeout.
constexpr auto kAttemptFor = std::chrono::seconds(10);
// An attempt near the end of the budget still gets this long.
constexpr auto kShortestAttempt = std::chrono::seconds(1);
// How often an attempt in progress looks at the stop flags.
constexpr auto kStopLook = std::chrono::milliseconds(100);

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

// The connect_timeout the address gives, in seconds; 0 when none.
int AddressConnectTimeout(PGconn* conn) {
    PQconninfoOption* options = PQconninfo(conn);
    int seconds = 0;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val) seconds = std::atoi(o->val);
    PQconninfoFree(options);
    return seconds;
}

// Drives a connection started with PQconnectStartParams to its end, waiting
// on its socket in short slices so that `stopped` and `deadline` are heard
// within a moment. False, with the reason, when it failed or was cut.
bool FinishConnecting(PGconn* conn, Clock::time_point deadline,
                      const std::function<bool()>& stopped, std::string& error) {
    // The first wait is for writing, as libpq's documentation says.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (state == PGRES_POLLING_OK) return true;
        if (state == PGRES_POLLING_FAILED) {
            error = PQerrorMessage(conn);
            return false;
        }
        if (stopped && stopped()) {
            error = "stopped while connecting";
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            error = "timeout expired";
            return false;
        }
        // The socket may change from one step to the next (another address).
        pollfd socket{PQsocket(conn),
                      static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (socket.fd < 0) {
            error = PQerrorMessage(conn);
            return false;
        }
        const auto slice = std::min<Clock::duration>(deadline - now, kStopLook);
        const int ready =
            ::poll(&socket, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready < 0 && errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
        if (ready > 0) state = PQconnectPoll(conn);
    }
}

bool Succeeded(const ServerResult& answer) {
    const ExecStatusType status = PQresultStatus(answer.Raw());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The first answer that is an error (answers.size() when there is none): in a
// pipeline, the commands after it were skipped.
std::size_t FirstFailure(const std::vector<ServerResult>& answers) {
    std::size_t i = 0;
    while (i < answers.size() && Succeeded(answers[i])) ++i;
    return i;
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
    return tuples && *tuples
               ? static_cast<int>(ParseInteger(tuples, static_cast<int>(std::strlen(tuples))))
               : 0;
}

std::string ServerResult::Command() const {
    const char* status = result_ ? PQcmdStatus(result_) : nullptr;
    return status ? status : "";
}

PGconn* OpenServerSession(const std::string& address, bool readOnly, Clock::time_point deadline,
                          const std::function<bool()>& stopped, std::string& error) {
    // Our defaults come before the address, which may override them; the
    // text encoding comes after it, because the store speaks UTF-8 only.
    const char* keywords[] = {"application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"vekt", address.c_str(), "UTF8", nullptr};
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    if (!conn) {
        error = "out of memory";
        return nullptr;
    }
    const int ownTimeout = AddressConnectTimeout(conn);
    if (ownTimeout > 0)
        deadline = std::min(deadline, Clock::now() + std::chrono::seconds(ownTimeout));
    if (IsConnectionBroken(conn) || !FinishConnecting(conn, deadline, stopped, error)) {
        if (error.empty()) error = PQerrorMessage(conn);
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
    if (readOnly) {
        ServerResult set(PQexec(conn, "SET default_transaction_read_only = on"));
        if (PQresultStatus(set.Raw()) != PGRES_COMMAND_OK) {
            error = PQerrorMessage(conn);
            PQfinish(conn);
            return nullptr;
        }
    }
    return conn;
}

ServerConnection::ServerConnection(std::string address, bool readOnly,
                                   std::shared_ptr<ReconnectBudget> budget)
    : address_(std::move(address)),
      readOnly_(readOnly),
      budget_(budget ? std::move(budget)
                     : std::make_shared<ReconnectBudget>(ReconnectBudgetSetting())) {
    Connect(Clock::now() + kAttemptFor);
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

std::string ServerConnection::ErrorOf(const ServerResult& answer) const {
    std::string message = answer.Raw() ? PQresultErrorMessage(answer.Raw()) : "";
    if (message.empty()) message = PQerrorMessage(conn_);
    return MaskSecrets(TrimmedMessage(message), address_);
}

void ServerConnection::Fail(const std::string& what) const {
    const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
    throw StoreError(MaskSecrets(what + TrimmedMessage(message), address_));
}

void ServerConnection::Connect(Clock::time_point deadline) {
    std::string error;
    PGconn* session = OpenServerSession(
        address_, readOnly_, deadline, [this] { return budget_->StopRaised(); }, error);
    if (!session)
        throw ServerUnavailable(MaskSecrets("cannot connect to the database server " +
                                                MaskedAddress(address_) + ": " +
                                                TrimmedMessage(error),
                                            address_));
    Adopt(session);
}

void ServerConnection::Adopt(PGconn* session) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (conn_) PQfinish(conn_);
    conn_ = session;
    prepared_.clear();
    ForgetTransaction();
}

void ServerConnection::ForgetTransaction() {
    transactionId_.reset();
    beginPending_ = false;
}

bool ServerConnection::Broken() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return IsConnectionBroken(conn_);
}

// Opens the broken connection again with growing pauses, within the budget
// its database's connections share. A thread that must not wait, a stop, or
// a spent budget ends it with ServerUnavailable: the statement is not sent.
void ServerConnection::Reconnect() {
    const std::string lost =
        "lost the connection to the database server " + MaskedAddress(address_);
    if (!ThisThreadWaitsForReconnect()) {
        ForgetTransaction();
        throw ServerUnavailable(lost + "; it is reconnected beside this thread");
    }
    const auto giveUp = budget_->Deadline();
    auto pause = std::chrono::milliseconds(100);
    std::string reason = lost;
    for (;;) {
        if (budget_->StopRaised()) {
            budget_->CountGiveUp();
            ForgetTransaction();
            throw ServerUnavailable("stopped while reconnecting: " + reason);
        }
        const auto now = Clock::now();
        try {
            Connect(std::min(now + kAttemptFor, std::max(giveUp, now + kShortestAttempt)));
            return;
        } catch (const ServerUnavailable& e) {
            reason = e.what();
        }
        if (Clock::now() + pause > giveUp) {
            budget_->CountGiveUp();
            ForgetTransaction();
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(budget_->Budget());
            throw ServerUnavailable(reason + " (gave up reconnecting after " +
                                    std::to_string(seconds.count()) + " s)");
        }
        budget_->Pause(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(4));
    }
}

bool ServerConnection::InTransaction() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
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

// Sends BEGIN, the query of the transaction's number and `statements` (each
// new text prepared once on the way) in one pipeline, and reads every answer.
// False when the connection broke before every answer came. Otherwise
// `answers` holds them in order: BEGIN, the number, then each statement's
// prepare (when sent) and the statement itself; `statementOf` gives the
// statement of each answer after the first two. The number is known before
// any COMMIT can be sent, so a commit whose answer is lost later can still be
// looked up. A prepared statement outlives even a rolled back transaction,
// so every prepare the server carried out is remembered.
bool ServerConnection::SendInPipeline(const std::vector<PipelineStatement>& statements,
                                      std::vector<ServerResult>& answers,
                                      std::vector<std::size_t>& statementOf) {
    std::unordered_set<std::string_view> newTexts;
    for (const PipelineStatement& statement : statements)
        if (!prepared_.count(statement.sql)) newTexts.insert(statement.sql);
    // Names are given before the pipeline starts, where letting the prepared
    // statements go is still possible.
    if (prepared_.size() + newTexts.size() > kMaxPrepared) {
        PQclear(PQexec(conn_, "DEALLOCATE ALL"));
        prepared_.clear();
    }
    if (!PQenterPipelineMode(conn_)) {
        if (IsConnectionBroken(conn_)) return false;
        Fail("cannot send a pipeline: ");
    }
    bool sent =
        PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQsendQueryParams(conn_, "select txid_current()", 0, nullptr, nullptr, nullptr, nullptr, 0);
    std::unordered_map<std::string_view, std::string> fresh;  // text -> name, prepared on the way
    std::vector<const std::string*> preparedBy;               // per answer after the first two
    statementOf.clear();
    for (std::size_t i = 0; sent && i < statements.size(); ++i) {
        const PipelineStatement& statement = statements[i];
        std::string name;
        if (auto found = prepared_.find(statement.sql); found != prepared_.end()) {
            name = found->second;
        } else if (auto made = fresh.find(statement.sql); made != fresh.end()) {
            name = made->second;
        } else {
            name = NewStatementName();
            fresh.emplace(statement.sql, name);
            sent = PQsendPrepare(conn_, name.c_str(), statement.sql.c_str(), 0, nullptr);
            statementOf.push_back(i);
            preparedBy.push_back(&statement.sql);
        }
        const ParameterTexts texts(statement.params);
        sent = sent && PQsendQueryPrepared(conn_, name.c_str(), texts.Count(), texts.Values(),
                                           nullptr, nullptr, 0);
        statementOf.push_back(i);
        preparedBy.push_back(nullptr);
    }
    sent = sent && PQpipelineSync(conn_);
    // Each answer is followed by a null, the whole by the sync.
    const std::size_t commands = 2 + statementOf.size();
    answers.clear();
    while (sent && answers.size() < commands) {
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
    if (IsConnectionBroken(conn_) || answers.size() < commands) {
        if (!IsConnectionBroken(conn_)) Fail("an answer of the server is missing: ");
        return false;
    }
    budget_->Ended();
    transactionId_ = FirstInteger(answers[1]);
    for (std::size_t k = 0; k < preparedBy.size(); ++k)
        if (preparedBy[k] && Succeeded(answers[k + 2]))
            prepared_.emplace(*preparedBy[k], fresh[*preparedBy[k]]);
    return true;
}

// The transaction's first statement, with BEGIN and the number in one round
// trip; `result` is the first answer that is an error (the commands after it
// were skipped), else the statement's.
bool ServerConnection::SendFirstOfTransaction(const std::string& sql,
                                              const std::vector<Value>& params,
                                              ServerResult& result) {
    std::vector<ServerResult> answers;
    std::vector<std::size_t> statementOf;
    if (!SendInPipeline({{sql, params}}, answers, statementOf)) return false;
    const std::size_t failed = FirstFailure(answers);
    result = std::move(failed < answers.size() ? answers[failed] : answers.back());
    return true;
}

ServerResult ServerConnection::RunFirstOfTransaction(const std::string& sql,
                                                     const std::vector<Value>& params) {
    for (;;) {
        if (IsConnectionBroken(conn_)) Reconnect();
        ServerResult result;
        if (SendFirstOfTransaction(sql, params, result)) {
            beginPending_ = false;
            if (Succeeded(result)) return result;
            // The transaction stays open, failed, until the caller rolls it back.
            throw StoreError(ErrorOf(result));
        }
        // Nothing of the transaction has been committed (no COMMIT was
        // sent): it is sent again whole on a new connection.
        transactionId_.reset();
        Reconnect();
    }
}

// The statements of every page in one pipeline (SendInPipeline). False when
// the connection broke first. Otherwise `outcome` names the page of the first
// statement that failed, if any; the server skipped every command after it,
// so the open transaction holds nothing and must be rolled back.
bool ServerConnection::SendTogether(const std::vector<const std::vector<ServerStatement>*>& pages,
                                    TogetherOutcome& outcome) {
    std::vector<PipelineStatement> statements;
    std::vector<std::size_t> pageOf;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const ServerStatement& statement : *pages[p]) {
            statements.push_back({statement.sql, statement.params});
            pageOf.push_back(p);
        }
    }
    std::vector<ServerResult> answers;
    std::vector<std::size_t> statementOf;
    if (!SendInPipeline(statements, answers, statementOf)) return false;
    const std::size_t failed = FirstFailure(answers);
    if (failed == answers.size()) return true;
    const std::string message = ErrorOf(answers[failed]);
    if (failed < 2) {
        // BEGIN or the number failed: nothing of any page was tried.
        try {
            RunStatement("ROLLBACK", {});
        } catch (const StoreError&) {
            // The first error is the one to report.
        }
        throw StoreError(message);
    }
    outcome.committed = false;
    outcome.failedPage = pageOf[statementOf[failed - 2]];
    outcome.error = message;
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
        if (Succeeded(result)) {
            budget_->Ended();
            // The server ends a transaction that met an error with a rollback,
            // even when asked to commit: the caller must hear of it.
            if (result.Command() == "ROLLBACK" && IsCommit(sql))
                throw StoreError("the transaction was rolled back after an earlier error");
            return result;
        }
        if (!IsConnectionBroken(conn_)) throw StoreError(ErrorOf(result));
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
    budget_->Ended();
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
    : address_(std::move(address)),
      readOnly_(readOnly),
      budget_(std::make_shared<ReconnectBudget>(ReconnectBudgetSetting())) {}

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
        connection = std::make_shared<ServerConnection>(address_, readOnly_, budget_);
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

std::vector<std::shared_ptr<ServerConnection>> ServerPool::Connections() {
    std::vector<std::shared_ptr<ServerConnection>> alive;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& weak : all_)
        if (auto connection = weak.lock()) alive.push_back(std::move(connection));
    return alive;
}

bool ServerPool::ReopenBrokenOnce(Clock::time_point deadline, const std::function<bool()>& stopped,
                                  std::string& error) {
    const auto attemptUntil = [&] {
        const auto now = Clock::now();
        return std::min(now + kAttemptFor, std::max(deadline, now + kShortestAttempt));
    };
    // A session opened first proves that the server takes connections again
    // (the broken connections may not have been noticed yet); it then stands
    // in for the first broken one.
    PGconn* session = OpenServerSession(address_, readOnly_, attemptUntil(), stopped, error);
    if (!session) return false;
    for (const auto& connection : Connections()) {
        // A connection its thread is using is that thread's to reconnect;
        // this one never waits on it.
        std::unique_lock<std::recursive_mutex> use(connection->Lock(), std::try_to_lock);
        if (!use.owns_lock() || !connection->Broken()) continue;
        if (!session)
            session = OpenServerSession(address_, readOnly_, attemptUntil(), stopped, error);
        if (!session) return false;
        connection->Adopt(std::exchange(session, nullptr));
    }
    if (session) PQfinish(session);
    return true;
}

void ServerPool::ReopenBroken(std::chrono::milliseconds budget, const std::atomic<bool>& cancel) {
    const auto giveUp = Clock::now() + budget;
    const auto stopped = [&] { return cancel.load() || budget_->StopRaised(); };
    auto pause = std::chrono::milliseconds(100);
    for (;;) {
        std::string error;
        if (ReopenBrokenOnce(giveUp, stopped, error)) return;
        error = MaskSecrets("cannot connect to the database server " + MaskedAddress(address_) +
                                ": " + TrimmedMessage(error),
                            address_);
        if (stopped()) throw ServerUnavailable("stopped while reconnecting: " + error);
        if (Clock::now() + pause > giveUp) throw ServerUnavailable(error);
        budget_->Pause(pause, &cancel);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(4));
    }
}

}  // namespace vekt
