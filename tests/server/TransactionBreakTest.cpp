// A page of deal records posted while the connection to the server breaks at
// each point of its transaction is stored exactly once, without an error; a
// transaction whose first statement fails reports the server's own error and
// leaves the connection ready for the next one.
//
// The breaks come from a relay on 127.0.0.1 between the store and the test
// cluster, which ends one connection at a chosen answer of the server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/Query.h"
#include "store/SnapshotStore.h"
#include "store/StoreError.h"
#include "store/WriteTransaction.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;

// Passes bytes both ways between its clients and the server's port. Armed,
// it ends the first connection whose server answers carry a command's
// completion tag ("COMMIT", "INSERT 0 20"): it either drops that answer, so
// the server has acted but the store never hears of it, or passes it on and
// closes right after. Later connections are passed through untouched.
class BreakingRelay {
public:
    enum class Cut { DropAnswer, AfterAnswer };

    explicit BreakingRelay(int serverPort) : serverPort_(serverPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the relay cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~BreakingRelay() {
        stop_ = true;
        acceptor_.join();
        for (auto& pump : pumps_) pump.join();
        ::close(listener_);
    }

    int Port() const { return port_; }

    void Arm(const std::string& tag, Cut cut) {
        std::lock_guard<std::mutex> guard(mutex_);
        // A completion tag ends with a NUL byte in the server's answer.
        tag_ = tag + '\0';
        cut_ = cut;
        fired_ = false;
    }
    bool Fired() {
        std::lock_guard<std::mutex> guard(mutex_);
        return fired_;
    }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void AcceptLoop() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = Loopback(serverPort_);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0) {
                ::close(client);
                ::close(server);
                continue;
            }
            pumps_.emplace_back([this, client, server] { Pump(client, server); });
        }
    }

    // True when this answer ends the connection; `pass` tells whether it
    // still goes to the client first.
    bool Breaks(const std::string& answer, bool& pass) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (tag_.empty() || answer.find(tag_) == std::string::npos) return false;
        pass = cut_ == Cut::AfterAnswer;
        tag_.clear();
        fired_ = true;
        return true;
    }

    void Pump(int client, int server) {
        char buffer[65536];
        for (bool open = true; open && !stop_;) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(ends, 2, 50) <= 0) continue;
            for (int side = 0; side < 2 && open; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = ends[side].fd, to = side == 0 ? server : client;
                const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    open = false;
                    break;
                }
                bool pass = true;
                const bool cut =
                    side == 1 && Breaks(std::string(buffer, static_cast<std::size_t>(got)), pass);
                if (pass && ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                    open = false;
                if (cut) open = false;
            }
        }
        ::close(client);
        ::close(server);
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;  // touched by the acceptor only, until it has ended
    std::mutex mutex_;
    std::string tag_;
    Cut cut_ = Cut::DropAnswer;
    bool fired_ = false;
};

std::vector<DealRow> Page(int rows) {
    std::vector<DealRow> page;
    for (int i = 0; i < rows; ++i) {
        DealRow row;
        row.buyer = "买家" + std::to_string(i);
        row.price = 9.9;
        row.amount = 1;
        row.buyTime = 46000.0 + i * 0.01;
        page.push_back(row);
    }
    return page;
}

struct BreakCase {
    const char* name;
    const char* tag;  // the answer at which the connection ends
    BreakingRelay::Cut cut;
};

void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << c.name;
}

class BrokenTransaction : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BrokenTransaction, StoresThePageExactlyOnce) {
    PgCluster& cluster = PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    BreakingRelay relay(cluster.Port());
    Database db("postgresql://vekt@127.0.0.1:" + std::to_string(relay.Port()) + "/" + name);
    SnapshotStore store(db);
    int stored = 0;
    store.PostDealRecords("300", "warm-up", Page(1), stored);  // statements and columns known

    relay.Arm(GetParam().tag, GetParam().cut);
    store.PostDealRecords("300", "a1", Page(20), stored);
    EXPECT_TRUE(relay.Fired());
    EXPECT_EQ(stored, 20);
    EXPECT_EQ(cluster.Psql(name,
                           "select count(*), count(distinct buyer) from buyerlist "
                           "where itemid='a1'"),
              "20|20");
    // The store goes on on its new connection.
    store.PostDealRecords("300", "a2", Page(20), stored);
    EXPECT_EQ(cluster.Psql(name, "select count(*) from buyerlist where itemid='a2'"), "20");
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BrokenTransaction,
    ::testing::Values(
        // The transaction's start and its rows went in, their answers were lost:
        // nothing was committed, so it is all sent again.
        BreakCase{"RowsAnswerLost", "INSERT 0 20", BreakingRelay::Cut::DropAnswer},
        // The rows' answer came, the connection ended before the commit: the
        // server rolled back, the page is posted again from its first row.
        BreakCase{"BeforeCommit", "INSERT 0 20", BreakingRelay::Cut::AfterAnswer},
        // The server committed, its answer was lost: the transaction's number
        // shows it was committed, and it is not posted twice.
        BreakCase{"CommitAnswerLost", "COMMIT", BreakingRelay::Cut::DropAnswer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerTransaction, AFailedFirstStatementReportsTheServersErrorAndRollsBack) {
    PgCluster& cluster = PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    Database db(cluster.Address(name));
    Query q(db);
    q.ExecSQL("insert into BuyerList (ID, Buyer) values (7, 'first')");
    // A transaction with nothing in it sends nothing and leaves nothing open.
    InWriteTransaction(db, q, [] {});
    const char* insert = "insert into BuyerList (ID, Buyer) values (?, ?)";
    try {
        InWriteTransaction(db, q, [&] {
            q.ExecSQL(insert, {Value(std::int64_t{7}), Value("again")});
        });
        ADD_FAILURE() << "the duplicate ID was taken";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("duplicate key"), std::string::npos) << e.what();
    }
    // The statement prepared on the way stays prepared: the next transaction
    // uses it again.
    InWriteTransaction(db, q, [&] {
        q.ExecSQL(insert, {Value(std::int64_t{8}), Value("next")});
        q.ExecSQL(insert, {Value(std::int64_t{9}), Value("next")});
    });
    EXPECT_EQ(cluster.Psql(name,
                           "select string_agg(ID || ':' || Buyer, ',' order by ID) "
                           "from buyerlist"),
              "7:first,8:next,9:next");
}

}  // namespace
}  // namespace vekt::testing
