// Posting deal-record rows through the store from 8 threads at once: each
// row committed on its own (durable once posted), and pages of 15 rows with
// one commit each as the deal-record reader posts them; beside the same rows
// inserted by plain SQLite in one transaction.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/Query.h"
#include "store/SnapshotStore.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 8;
constexpr int kRowsPerThread = 5000;

std::string TempPath(const char* name) {
    return "/tmp/vekt-bench-" + std::to_string(::getpid()) + "-" + name + ".hdb";
}

void RemoveDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// Runs `post(db, t)` on kThreads threads at once on a new database and
// gives the rows per second, `rowsPerThread` rows each.
template <typename Post>
double RowsPerSecond(const char* name, int rowsPerThread, Post post) {
    const std::string path = TempPath(name);
    vekt::Database::CreateFile(path);
    vekt::Database db(path);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&db, &post, t] { post(db, t); });
    for (auto& th : threads) th.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    RemoveDatabase(path);
    return kThreads * rowsPerThread / seconds;
}

double PostThroughStore() {
    return RowsPerSecond("store", kRowsPerThread, [](vekt::Database& db, int t) {
        vekt::Query q(db);
        q.OpenInsertCursor("BuyerList");
        for (int i = 0; i < kRowsPerThread; ++i) {
            q.Append();
            q.Set("sid", std::string("20261215103000123"));
            q.Set("itemid", std::to_string(1000 + t));
            q.Set("Buyer", "买家" + std::to_string(i));
            q.Set("usertype", std::int64_t{1});
            q.Set("buyer_credit", std::string("s_red_3.gif"));
            q.Set("buyer_credit_str", std::string("3颗心"));
            q.Set("userclass", std::string("普通会员"));
            q.Set("price", 12.5);
            q.Set("amount", std::int64_t{2});
            q.SetDateTime("buytime", 46000.25);
            q.Set("sku", std::string("颜色分类:红色"));
            q.Set("sellamount", 25.0);
            q.SetDateTime("AddTime", 46000.5);
            q.Post();
        }
    });
}

double PostPagesThroughSnapshotStore() {
    constexpr int kRowsPerPage = 15;
    // Whole pages only: kRowsPerThread rounded up to a page.
    constexpr int kPagedRows = (kRowsPerThread + kRowsPerPage - 1) / kRowsPerPage * kRowsPerPage;
    return RowsPerSecond("pages", kPagedRows, [](vekt::Database& db, int t) {
        vekt::SnapshotStore store(db);
        std::vector<vekt::DealRow> page(kRowsPerPage);
        for (int i = 0; i < kPagedRows; i += kRowsPerPage) {
            for (int r = 0; r < kRowsPerPage; ++r) {
                vekt::DealRow& row = page[static_cast<std::size_t>(r)];
                row.buyer = "买家" + std::to_string(i + r);
                row.credit = "s_red_3.gif";
                row.creditTitle = "3颗心";
                row.userClass = "普通会员";
                row.price = 12.5;
                row.amount = 2;
                row.buyTime = 46000.25;
                row.sku = "颜色分类:红色";
            }
            int stored = 0;
            store.PostDealRecords("20261215103000123", std::to_string(1000 + t), page, stored);
        }
    });
}

double PlainSqliteOneTransaction() {
    const std::string path = TempPath("plain");
    vekt::Database::CreateFile(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into BuyerList (sid,itemid,Buyer,usertype,buyer_credit,"
                       "buyer_credit_str,userclass,price,amount,buytime,sku,sellamount,AddTime) "
                       "values (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &stmt, nullptr);
    const auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRowsPerThread; ++i) {
            const std::string item = std::to_string(1000 + t), buyer = "买家" + std::to_string(i);
            sqlite3_bind_text(stmt, 1, "20261215103000123", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, item.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, buyer.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 4, 1);
            sqlite3_bind_text(stmt, 5, "s_red_3.gif", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 6, "3颗心", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 7, "普通会员", -1, SQLITE_STATIC);
            sqlite3_bind_double(stmt, 8, 12.5);
            sqlite3_bind_int(stmt, 9, 2);
            sqlite3_bind_text(stmt, 10, "2025-12-09 06:00:00.000", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 11, "颜色分类:红色", -1, SQLITE_STATIC);
            sqlite3_bind_double(stmt, 12, 25.0);
            sqlite3_bind_text(stmt, 13, "2025-12-09 12:00:00.000", -1, SQLITE_STATIC);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    RemoveDatabase(path);
    return kThreads * kRowsPerThread / seconds;
}

}  // namespace

int main() {
    const double store = PostThroughStore();
    const double pages = PostPagesThroughSnapshotStore();
    const double plain = PlainSqliteOneTransaction();
    std::printf("store, %d threads, one commit per row: %.0f rows/s (target >= 20000)\n", kThreads,
                store);
    std::printf("snapshot store, %d threads, one commit per page of 15: %.0f rows/s\n", kThreads,
                pages);
    std::printf("plain SQLite, one thread, one transaction: %.0f rows/s\n", plain);
    std::printf("store rate / plain rate: %.2f\n", store / plain);
    return 0;
}
