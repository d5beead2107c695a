#include "store/Database.h"

#include <memory>
#include <string>

#include "store/DatabaseAddress.h"
#include "store/ItemSalesStore.h"
#include "store/SchemaUpgrade.h"
#include "store/ServerBackend.h"
#include "store/SqliteBackend.h"
#include "store/StoreError.h"

namespace vekt {

Database::Database(const std::string& path) : path_(path) {
    if (NamesServer(path))
        backend_ = std::make_unique<ServerBackend>(path, false);
    else
        backend_ = std::make_unique<SqliteBackend>(path, SqliteBackend::ForWriting{});
    // A run left `running` by a process that is gone is marked `incomplete`;
    // the days of the snapshots stored before ItemSales existed, once.
    try {
        RepairAbandonedRuns(*this);
        ItemSalesStore(*this).FillOnce();
    } catch (...) {
        backend_.reset();
        throw;
    }
}

Database::Database(const std::string& path, ReadOnly) : path_(path) {
    if (NamesServer(path)) {
        backend_ = std::make_unique<ServerBackend>(path, true);
        return;
    }
    auto file = std::make_unique<SqliteBackend>(path, SqliteBackend::ForReading{});
    readWay_ = file->HowRead();
    backend_ = std::move(file);
}

Database::~Database() = default;

std::recursive_mutex& Database::Lock() const {
    return backend_->Lock();
}

bool Database::MayLoseConnection() const {
    return backend_->MayLoseConnection();
}

bool Database::DetailsInMonthPartitions() const {
    return backend_->DetailsInMonthPartitions();
}

ServerConnection& Database::Server() const {
    return backend_->Server();
}

void Database::PostTogether(const std::vector<ServerStatement>& page) {
    backend_->PostTogether(page);
}

void Database::PrepareDetailMonth(const std::string& sid) {
    backend_->PrepareDetailMonth(sid);
}

void Database::ForgetDetailMonths() {
    backend_->ForgetDetailMonths();
}

void Database::ReconnectServer(std::chrono::milliseconds budget, const std::atomic<bool>& cancel) {
    backend_->ReconnectServer(budget, cancel);
}

void Database::SetReconnectStop(std::shared_ptr<const std::atomic<bool>> flag) {
    backend_->SetReconnectStop(std::move(flag));
}

void Database::SetReconnectBudget(std::chrono::milliseconds budget) {
    backend_->SetReconnectBudget(budget);
}

std::uint64_t Database::ServerGiveUps() const {
    return backend_->ServerGiveUps();
}

std::string Database::DisplayName() const {
    return MaskedAddress(path_);
}

bool Database::HasTable(const std::string& name) {
    return backend_->HasTable(name);
}

sqlite3* Database::Handle() const {
    return backend_->SqliteHandle();
}

const std::vector<std::string>& Database::TableColumns(const std::string& table) {
    return backend_->TableColumns(table);
}

const char* ReadWayName(Database::ReadWay way) {
    switch (way) {
        case Database::ReadWay::Ordinary:
            return "ordinary";
        case Database::ReadWay::ReadOnlyShm:
            return "read-only-shm";
        case Database::ReadWay::Immutable:
            return "immutable";
    }
    return "ordinary";
}

void Database::CreateFile(const std::string& path) {
    if (NamesServer(path)) {
        Database server(path);  // creates the tables a new database lacks
        return;
    }
    SqliteBackend::CreateFile(path);
}

}  // namespace vekt
