#include "HarvestFloor.h"

#include <curl/curl.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "store/Database.h"

namespace vekt::bench {

namespace {

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Adds the calling thread's CPU time over `work` to `total`.
template <typename Work>
void Timed(double& total, Work&& work) {
    const double before = CpuSeconds(RUSAGE_THREAD);
    work();
    total += CpuSeconds(RUSAGE_THREAD) - before;
}

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
struct FreeValue {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};

using Row = std::vector<std::unique_ptr<sqlite3_value, FreeValue>>;
using Page = std::vector<Row>;

std::unique_ptr<sqlite3, Close> Open(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(path.c_str(), &db);
    std::unique_ptr<sqlite3, Close> owner(db);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    return owner;
}

void Exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

std::unique_ptr<sqlite3_stmt, Finalize> Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return std::unique_ptr<sqlite3_stmt, Finalize>(statement);
}

// One table's rows of the harvest, without the ID, by item and split into
// the pages the harvest committed.
struct TableRows {
    std::string insert;
    std::map<std::string, std::vector<Page>> pagesByItem;
};

TableRows ReadTable(sqlite3* source, const std::string& table, int rowsPerPage) {
    auto select = Prepare(source, "select * from " + table + " order by ID");
    sqlite3_stmt* s = select.get();
    const int columns = sqlite3_column_count(s);
    int itemColumn = -1;
    std::string names, marks;
    for (int c = 1; c < columns; ++c) {
        const std::string name = sqlite3_column_name(s, c);
        if (name == "ItemID" || name == "itemid") itemColumn = c;
        names += (c > 1 ? "," : "") + name;
        marks += c > 1 ? ",?" : "?";
    }
    if (itemColumn < 0) throw std::runtime_error(table + " has no item column");
    TableRows out;
    out.insert = "insert into " + table + " (" + names + ") values (" + marks + ")";
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* item = reinterpret_cast<const char*>(sqlite3_column_text(s, itemColumn));
        std::vector<Page>& pages = out.pagesByItem[item ? item : ""];
        if (pages.empty() || static_cast<int>(pages.back().size()) >= rowsPerPage)
            pages.emplace_back();
        Row row;
        for (int c = 1; c < columns; ++c)
            row.emplace_back(sqlite3_value_dup(sqlite3_column_value(s, c)));
        pages.back().push_back(std::move(row));
    }
    return out;
}

enum class Kind { Other, Counters, DealRecords, Reviews };

Kind KindOf(const std::string& address) {
    if (address.find("/counter3?") != std::string::npos) return Kind::Counters;
    if (address.find("/show_buyer_list.htm?") != std::string::npos) return Kind::DealRecords;
    if (address.find("/feedRateList.htm?") != std::string::npos ||
        address.find("/list_detail_rate.htm?") != std::string::npos)
        return Kind::Reviews;
    return Kind::Other;
}

// The requests of one item, in the order the marketplace got them.
struct ItemRequests {
    std::string itemId;
    std::vector<std::string> addresses;
};

// The item an address is about: the first run of digits in it that is a
// known item's ID.
std::string ItemOf(const std::string& address, const std::map<std::string, std::size_t>& items) {
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] < '0' || address[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < address.size() && address[end] >= '0' && address[end] <= '9') ++end;
        const std::string digits = address.substr(i, end - i);
        if (items.count(digits)) return digits;
        i = end;
    }
    return {};
}

// The log split into the shop's own requests and each item's.
void SplitLog(const std::vector<std::string>& log, std::vector<std::string>& shop,
              std::vector<ItemRequests>& items) {
    std::map<std::string, std::size_t> index;
    const std::string itemPage = "/item.htm?id=";
    for (const std::string& address : log) {
        const std::size_t at = address.find(itemPage);
        if (at == std::string::npos) continue;
        std::string id = address.substr(at + itemPage.size());
        id = id.substr(0, id.find('&'));
        if (index.emplace(id, items.size()).second) items.push_back({id, {}});
    }
    for (const std::string& address : log) {
        const std::string id = ItemOf(address, index);
        if (id.empty())
            shop.push_back(address);
        else
            items[index.at(id)].addresses.push_back(address);
    }
}

size_t KeepBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One replaying thread: its easy handle, its database connection and its
// share of the CPU.
class Replayer {
public:
    Replayer(const std::string& target, const std::vector<TableRows>& tables,
             const std::string& caFile)
        : tables_(tables) {
        easy_.reset(curl_easy_init());
        CURL* e = easy_.get();
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &KeepBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &body_);
        db_ = Open(target);
        sqlite3_busy_timeout(db_.get(), 60000);
        Exec(db_.get(), "PRAGMA synchronous=NORMAL");
        for (const TableRows& table : tables) inserts_.push_back(Prepare(db_.get(), table.insert));
    }

    void Fetch(const std::string& address) {
        Timed(cpu.curlSeconds, [&] {
            body_.clear();
            curl_easy_setopt(easy_.get(), CURLOPT_URL, address.c_str());
            curl_easy_perform(easy_.get());
        });
    }

    void Pause(int ms) {
        Timed(cpu.pauseSeconds,
              [&] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    }

    // Stores page `page` of the item's rows of table `t`, when there is one.
    void Store(std::size_t t, const std::string& itemId, std::size_t page) {
        const auto found = tables_[t].pagesByItem.find(itemId);
        if (found == tables_[t].pagesByItem.end() || page >= found->second.size()) return;
        Timed(cpu.sqliteSeconds, [&] {
            sqlite3_stmt* s = inserts_[t].get();
            Exec(db_.get(), "begin");
            for (const Row& row : found->second[page]) {
                for (std::size_t c = 0; c < row.size(); ++c)
                    sqlite3_bind_value(s, static_cast<int>(c + 1), row[c].get());
                if (sqlite3_step(s) != SQLITE_DONE)
                    throw std::runtime_error(sqlite3_errmsg(db_.get()));
                sqlite3_reset(s);
            }
            Exec(db_.get(), "commit");
        });
    }

    void ReplayItem(const ItemRequests& item) {
        bool countersSeen = false, reviewsSeen = false;
        std::size_t dealPage = 0, reviewPage = 0;
        for (const std::string& address : item.addresses) {
            const Kind kind = KindOf(address);
            const bool firstCounters = kind == Kind::Counters && !countersSeen;
            if (firstCounters) Pause(200);
            Fetch(address);
            if (firstCounters) {
                countersSeen = true;
                Pause(100);
            }
            if (kind == Kind::DealRecords) Store(1, item.itemId, dealPage++);
            if (kind == Kind::Reviews) {
                Store(2, item.itemId, reviewPage++);
                if (!reviewsSeen) Pause(10);
                reviewsSeen = true;
            }
        }
        Store(0, item.itemId, 0);
    }

    FloorCpu cpu;

private:
    const std::vector<TableRows>& tables_;
    std::unique_ptr<CURL, EasyCleanup> easy_;
    std::string body_;
    std::unique_ptr<sqlite3, Close> db_;
    std::vector<std::unique_ptr<sqlite3_stmt, Finalize>> inserts_;
};

}  // namespace

FloorCpu MeasureFloor(const std::vector<std::string>& requestLog, const std::string& harvested,
                      const std::string& target, int threads, const std::string& caFile) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<TableRows> tables;
    {
        auto source = Open(harvested);
        tables.push_back(ReadTable(source.get(), "ItemList", 1));
        tables.push_back(ReadTable(source.get(), "BuyerList", 15));
        tables.push_back(ReadTable(source.get(), "RateList", 20));
    }
    Database::CreateFile(target);
    std::vector<std::string> shop;
    std::vector<ItemRequests> items;
    SplitLog(requestLog, shop, items);

    const double before = CpuSeconds(RUSAGE_SELF);
    std::vector<std::unique_ptr<Replayer>> replayers;
    for (int i = 0; i < threads; ++i)
        replayers.push_back(std::make_unique<Replayer>(target, tables, caFile));
    for (const std::string& address : shop) replayers.front()->Fetch(address);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (auto& replayer : replayers)
        workers.emplace_back([&, r = replayer.get()] {
            for (std::size_t i = next++; i < items.size(); i = next++) r->ReplayItem(items[i]);
        });
    for (std::thread& worker : workers) worker.join();
    FloorCpu total;
    for (const auto& replayer : replayers) {
        total.curlSeconds += replayer->cpu.curlSeconds;
        total.sqliteSeconds += replayer->cpu.sqliteSeconds;
        total.pauseSeconds += replayer->cpu.pauseSeconds;
    }
    replayers.clear();
    total.totalSeconds = CpuSeconds(RUSAGE_SELF) - before;
    return total;
}

}  // namespace vekt::bench
