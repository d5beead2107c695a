#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "store/StoreBackend.h"

namespace vekt {

class DetailMonths;
class PageCombiner;
class ServerPool;

// A PostgreSQL server: each thread gets a connection of its own, with a lock
// of its own, so threads never wait for each other here. The store's
// statements are turned into the server's dialect (ServerSql.h); rows of an
// insert cursor may go as multi-row inserts, and pages of rows posted by
// many threads are committed together (PageCombiner.h).
class ServerBackend : public StoreBackend {
public:
    // Connects to the server (StoreError, the password masked, when it
    // cannot), as Database(path) and Database(path, ReadOnly) describe.
    ServerBackend(const std::string& address, bool readOnly);
    ~ServerBackend() override;
    ServerBackend(const ServerBackend&) = delete;
    ServerBackend& operator=(const ServerBackend&) = delete;

    BackendKind Kind() const override { return BackendKind::Server; }
    OpenedResult Read(std::string_view sql, const std::vector<Value>& params) override;
    int Execute(std::string_view sql, const std::vector<Value>& params) override;
    std::unique_ptr<RowCursor> OpenRows(std::string_view sql,
                                        const std::vector<Value>& params) override;
    std::unique_ptr<RowInserter> NewInserter() override;
    std::string QuotedName(std::string_view name) const override;
    bool HasTable(const std::string& name) override;
    std::recursive_mutex& Lock() override;

    ServerConnection& Server() override;
    void PostTogether(const std::vector<ServerStatement>& page) override;
    bool PostsPagesTogether() override;
    bool FailureEndsTransaction() const override { return true; }
    bool DetailsInMonthPartitions() const override { return true; }
    std::string_view SkipLockedClause() const override { return " for update skip locked"; }
    void LockWriters(std::int64_t key) override;
    bool MayLoseConnection() const override { return true; }

    void PrepareDetailMonth(const std::string& sid) override;
    void ForgetDetailMonths() override;
    void ReconnectServer(std::chrono::milliseconds budget,
                         const std::atomic<bool>& cancel) override;
    void SetReconnectStop(std::shared_ptr<const std::atomic<bool>> flag) override;
    void SetReconnectBudget(std::chrono::milliseconds budget) override;
    std::uint64_t ServerGiveUps() const override;

protected:
    std::vector<std::string> ReadTableColumns(const std::string& table) override;
    std::recursive_mutex& ColumnsLock() override { return columnsLock_; }

private:
    std::recursive_mutex columnsLock_;
    std::shared_ptr<ServerPool> pool_;
    std::unique_ptr<PageCombiner> combiner_;
    std::unique_ptr<DetailMonths> detailMonths_;  // opened for writing
};

}  // namespace vekt
