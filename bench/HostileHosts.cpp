#include "HostileHosts.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "net/HostSettings.h"
#include "net/RawServer.h"
#include "readers/MarketAnswers.h"
#include "store/Database.h"
#include "store/Query.h"
#include "text/Gbk.h"

namespace vekt::bench {
namespace {

using Clock = std::chrono::steady_clock;
using vekt::test::RawServer;

constexpr int kItems = 20;
constexpr int kItemsPerPage = 10;
constexpr int kFirstItemId = 1001;
// Long past any run: a stall that only the client can end.
constexpr int kForeverMs = 3600 * 1000;
constexpr double kGoalSeconds = 150;
constexpr double kGoalMb = 300;
// A run still going after this is killed and reported as such.
constexpr int kGuardSeconds = 600;

// How a hostile answer goes wrong.
enum class Shape {
    Trickle,           // whole headers, then the body a byte every 5 s
    Silence,           // accepted, never answered
    HeadersThenStall,  // whole headers, then nothing
    HugeLength,        // "Content-Length: 2147483648", 4 KB of body, then nothing
    // The status line, then a header line a byte a second: the fetcher
    // hears of a header only once its line is whole.
    HeaderBytePerSec,
    NotAPage8Mb,  // 8 MB of X({"html":"<tbody><tr><tr>…"}) at once
};

// Which of the shop's services answers so. The review count comes from the
// counter service, so it goes wrong with the counters.
enum class Target { ShopPage, FirstListPage, ListPage, ItemPage, Counters, Sales, Deals, Reviews };

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::Trickle:
            return "trickle 1 B / 5 s";
        case Shape::Silence:
            return "silence";
        case Shape::HeadersThenStall:
            return "headers, then stall";
        case Shape::HugeLength:
            return "2 GB length, stall";
        case Shape::HeaderBytePerSec:
            return "header byte / s";
        case Shape::NotAPage8Mb:
            return "8 MB not a page";
    }
    return "?";
}

const char* TargetName(Target target) {
    switch (target) {
        case Target::ShopPage:
            return "shop page";
        case Target::FirstListPage:
            return "list page 1";
        case Target::ListPage:
            return "list page 2";
        case Target::ItemPage:
            return "item page";
        case Target::Counters:
            return "counters";
        case Target::Sales:
            return "sales";
        case Target::Deals:
            return "deal records";
        case Target::Reviews:
            return "reviews";
    }
    return "?";
}

bool ItemLevel(Target target) {
    return target != Target::ShopPage && target != Target::FirstListPage &&
           target != Target::ListPage;
}

struct Row {
    Shape shape;
    Target target;
    int threads;
    std::string Name() const {
        return std::string(ShapeName(shape)) + " | " + TargetName(target) + " | " +
               std::to_string(threads);
    }
};

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (const int threads : {6, 30}) {
        for (const Shape shape : {Shape::Trickle, Shape::Silence, Shape::HeadersThenStall,
                                  Shape::HugeLength, Shape::HeaderBytePerSec})
            for (const Target target :
                 {Target::ShopPage, Target::FirstListPage, Target::ListPage, Target::ItemPage,
                  Target::Counters, Target::Sales, Target::Deals, Target::Reviews})
                rows.push_back({shape, target, threads});
        for (const Target target : {Target::Deals, Target::Reviews})
            rows.push_back({Shape::NotAPage8Mb, target, threads});
    }
    return rows;
}

RawServer::Answer Page(const std::string& gbk) {
    return RawServer::Reply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(gbk.size()) + "\r\n\r\n" + gbk);
}

RawServer::Answer HostileAnswer(Shape shape) {
    RawServer::Answer answer;
    switch (shape) {
        case Shape::Trickle:
            answer.parts.push_back(
                {0,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"});
            answer.parts.push_back({5000, "x", 100000});
            break;
        case Shape::Silence:
            answer.parts.push_back({kForeverMs, ""});
            break;
        case Shape::HeadersThenStall:
            answer.parts.push_back(
                {0, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n"});
            answer.parts.push_back({kForeverMs, ""});
            break;
        case Shape::HugeLength:
            answer.parts.push_back({0,
                                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                    "Content-Length: 2147483648\r\n\r\n" +
                                        std::string(4096, 'x')});
            answer.parts.push_back({kForeverMs, ""});
            break;
        case Shape::HeaderBytePerSec:
            answer.parts.push_back({0, "HTTP/1.1 200 OK\r\nX-Slow: "});
            answer.parts.push_back({1000, "a", 1000000});
            break;
        case Shape::NotAPage8Mb: {
            std::string body = R"(X({"html":"<tbody>)";
            body.reserve(std::size_t{8} << 20);
            while (body.size() < (std::size_t{8} << 20)) body += "<tr>";
            return Page(body + R"("}))");
        }
    }
    return answer;
}

// The host (without ".localhost:port") and target of a request head.
struct Request {
    std::string host, target;
};

Request ParseHead(const std::string& head) {
    Request request;
    const size_t space = head.find(' ');
    if (space != std::string::npos)
        request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    const size_t host = head.find("\r\nHost: ");
    if (host != std::string::npos) {
        request.host = head.substr(host + 8, head.find("\r\n", host + 8) - host - 8);
        request.host.resize(std::min(request.host.size(), request.host.find(".localhost")));
    }
    return request;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Which service a request asks, laid out as the demo marketplace lays it
// out: one host serves both the sales and the deal records, another the
// counters and the review count.
std::optional<Target> TargetOf(const Request& r) {
    if (StartsWith(r.host, "shop")) {
        const size_t page = r.target.find("pageNum=");
        if (page == std::string::npos) return Target::ShopPage;
        return r.target.compare(page + 8, std::string::npos, "1") == 0 ? Target::FirstListPage
                                                                       : Target::ListPage;
    }
    if (r.host == "item.taobao") return Target::ItemPage;
    if (r.host == "count.taobao") return Target::Counters;
    if (r.host == "tbskip.taobao" && StartsWith(r.target, "/json/sib.htm")) return Target::Sales;
    if (r.host == "tbskip.taobao") return Target::Deals;
    if (r.host == "rate.taobao") return Target::Reviews;
    return std::nullopt;
}

// A shop of kItems items on two list pages; every *.localhost host reaches
// the server, told apart by the Host header. One service answers `shape`.
class HostileShop {
public:
    HostileShop(Shape shape, Target target)
        : hostile_(HostileAnswer(shape)),
          target_(target),
          server_([this](const std::string& head, int) { return Answer(ParseHead(head)); }) {
        const HostSettings hosts = HostSettings::ForLocalMarket(server_.Port());
        deals_ = Utf8ToGbk(test::TabledDealAnswer(hosts, test::NumberedDealRows(3)));
        reviews_ = Utf8ToGbk(test::ReviewListAnswer(1, test::NumberedReviews(3)));
    }

    int Port() const { return server_.Port(); }
    std::string Address(const std::string& host) const {
        return "http://" + host + ".localhost:" + std::to_string(Port());
    }

private:
    RawServer::Answer Answer(const Request& r) const {
        const std::optional<Target> target = TargetOf(r);
        if (target == target_) return hostile_;
        if (!target) return RawServer::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        switch (*target) {
            case Target::ShopPage:
                return Page(
                    Utf8ToGbk("<html><script>var shop = {\"user_nick\": \"店\", \"shopId\":\"7\", "
                              "\"userId\":\"42\"};</script></html>"));
            case Target::FirstListPage:
                return Page(ListPage(0));
            case Target::ListPage:
                return Page(ListPage(1));
            case Target::ItemPage: {
                const size_t id = r.target.find("id=");
                return Page(ItemPage(id == std::string::npos ? "0" : r.target.substr(id + 3)));
            }
            case Target::Counters:
                return Page(
                    "DT.mods.SKU.CountCenter.saveCounts({\"ICVT_7_1\":345,\"ICCP_1_1\":6,"
                    "\"DFX_1\":7,\"ICE_3_feedcount\":3,\"SCCP_2_1\":8})");
            case Target::Sales:
                return Page("{quanity:4,confirmGoods:4}");
            case Target::Deals:
                return Page(deals_);
            case Target::Reviews:
                return Page(reviews_);
        }
        return RawServer::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }

    static std::string ListPage(int page) {
        std::string list = "<html><span class=\"page-info\">" + std::to_string(page + 1) +
                           "/2</span><div class=\"search-result\">";
        for (int i = 0; i < kItemsPerPage; ++i) {
            const std::string id = std::to_string(kFirstItemId + page * kItemsPerPage + i);
            list += "<dl class=\"item \" data-id=\"" + id +
                    "\"><dt><a href=\"http://item.taobao.com/item.htm?id=" + id +
                    "\">x</a></dt></dl>\n";
        }
        return list + "</div><div class=\"pagination\"></div></html>";
    }

    // An item page without a sold block, so that the sales service is
    // asked, with every service of the shop.
    std::string ItemPage(const std::string& id) const {
        const std::string skip = Address("tbskip.taobao");
        return Utf8ToGbk(
            "<html><input type=\"hidden\" name=\"title\" value=\"宝贝" + id +
            "\"><input type=\"hidden\" name=\"current_price\" value= \"12.50\">"
            "<input type=\"hidden\" name=\"allow_quantity\" value=\"7\"><script>var g_config = "
            "{\"apiItemInfo\":\"" +
            skip + "/json/sib.htm?itemId=" + id + "&sellerId=42\"};\ncounterApi:\"" +
            Address("count.taobao") + "/counter?keys=" + id + "\", rateCounterApi:\"" +
            Address("count.taobao") + "/counter3?keys=ICE_" + id +
            "\"</script><div class=\"J_TAjaxTrigger hidden J_TAjaxTriggerButton\" params=\"" +
            skip + "/json/show_buyer_list.htm?bid_page=1&item_id=" + id +
            ",showBuyerList\"></div><div data-reviewApi=\"" + Address("rate.taobao") +
            "/feedRateList.htm?auctionNumId=" + id +
            "&currentPage=1&showContent=1&ismore=0\"></div></html>");
    }

    const RawServer::Answer hostile_;
    const Target target_;
    std::string deals_, reviews_;
    RawServer server_;
};

struct Outcome {
    bool ran = false;  // the harvest ended by itself (not killed by the guard)
    double seconds = 0;
    double peakMb = 0;
    int exitCode = -1;
    std::string status;
    long long listed = 0, read = 0, failed = 0, stopped = 0;
    long long partial = 0;  // stored items marked partial
    long long clean = 0;    // stored items without any issue
    std::string note;
};

std::string Text(vekt::Database& db, const std::string& sql) {
    vekt::Query q(db);
    q.Open(sql);
    return q.Eof() ? std::string() : vekt::Query::ToText(q.FieldAt(0, 0));
}

long long Number(vekt::Database& db, const std::string& sql) {
    vekt::Query q(db);
    q.Open(sql);
    return q.Eof() ? -1 : vekt::Query::ToInteger(q.FieldAt(0, 0));
}

// Starts vekt-harvest at the shop; its output goes to `logPath`.
pid_t StartHarvest(const std::string& program, const std::string& db, int threads,
                   const std::string& address, const std::string& logPath) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
    }
    const std::string threadText = std::to_string(threads);
    execl(program.c_str(), program.c_str(), "--db", db.c_str(), "--threads", threadText.c_str(),
          address.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// One row: the shop, then vekt-harvest against it, then what it stored.
Outcome RunRow(const Row& row, const std::string& program, const std::string& dir, int number) {
    Outcome outcome;
    const std::string path = dir + "/row" + std::to_string(number) + ".hdb";
    vekt::Database::CreateFile(path);
    HostileShop shop(row.shape, row.target);
    // Set before the fork: the child only execs.
    ::unsetenv("VEKT_DATABASE_URL");
    const HostSettings hosts = HostSettings::ForLocalMarket(shop.Port());
    for (const HostVariable& variable : HostVariables())
        if (variable.address) ::setenv(variable.name, (hosts.*variable.field).c_str(), 1);

    const auto start = Clock::now();
    const pid_t pid = StartHarvest(program, path, row.threads, shop.Address("shop42.taobao") + "/",
                                   dir + "/row" + std::to_string(number) + ".log");
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() - start > std::chrono::seconds(kGuardSeconds)) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    outcome.ran = WIFEXITED(status);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);

    vekt::Database db(path);
    const std::string run = "(select SID from RunInfo order by SID desc limit 1)";
    outcome.status = Text(db, "select Status from RunInfo where SID=" + run);
    outcome.note = Text(db, "select Note from RunInfo where SID=" + run);
    outcome.listed = Number(db, "select ItemsListed from RunInfo where SID=" + run);
    outcome.read = Number(db, "select ItemsRead from RunInfo where SID=" + run);
    outcome.failed = Number(db, "select ItemsFailed from RunInfo where SID=" + run);
    outcome.stopped = Number(db, "select ItemsStopped from RunInfo where SID=" + run);
    outcome.partial = Number(db, "select count(*) from ItemIssue where Kind='partial'");
    outcome.clean = Number(db,
                           "select count(*) from ItemList i where not exists (select 1 from "
                           "ItemIssue s where s.SID=i.SID and s.ItemID=i.ItemID)");
    return outcome;
}

// Whether the run says what it read: a stalled service leaves the run
// incomplete (the shop or a list page unread, or a host cut) and no item
// stored as if read in full; an answer that is no page leaves every item
// marked.
bool Honest(const Row& row, const Outcome& o) {
    if (!o.ran || o.status.empty() || o.status == "running") return false;
    if (row.shape == Shape::NotAPage8Mb) return o.clean == 0 && o.listed == kItems;
    if (o.status != "incomplete") return false;
    if (row.target == Target::ListPage) return o.listed == kItemsPerPage;
    return !ItemLevel(row.target) || (o.listed == kItems && o.clean == 0);
}

// The note without the host's port, cut to fit a column.
std::string ShortNote(std::string note) {
    for (size_t at; (at = note.find(".localhost:")) != std::string::npos;) {
        size_t end = at + 11;
        while (end < note.size() && std::isdigit(static_cast<unsigned char>(note[end]))) ++end;
        note.erase(at, end - at);
    }
    if (note.size() > 60) {
        size_t cut = 60;
        while (cut > 0 && (static_cast<unsigned char>(note[cut]) & 0xC0) == 0x80) --cut;
        note = note.substr(0, cut) + "…";
    }
    return note;
}

std::string ResultLine(const Row& row, const Outcome& o) {
    const bool met = o.ran && o.seconds < kGoalSeconds && o.peakMb < kGoalMb && Honest(row, o);
    char line[512];
    std::snprintf(
        line, sizeof line,
        "%-22s %-13s %3d %7.1f %6.0f %4d  %-10s %3lld %3lld %3lld %3lld %3lld %3lld  %-6s  "
        "%s",
        ShapeName(row.shape), TargetName(row.target), row.threads, o.seconds, o.peakMb, o.exitCode,
        o.status.c_str(), o.listed, o.read, o.partial, o.clean, o.failed, o.stopped,
        met ? "MET" : "MISSED", ShortNote(o.note).c_str());
    return line;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

double LoadAverage() {
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

}  // namespace

int ServeHostileShop(const std::string& filter) {
    for (const Row& row : AllRows()) {
        if (row.Name().find(filter) == std::string::npos) continue;
        HostileShop shop(row.shape, row.target);
        const HostSettings hosts = HostSettings::ForLocalMarket(shop.Port());
        std::printf("# %s\n", row.Name().c_str());
        for (const HostVariable& variable : HostVariables())
            if (variable.address)
                std::printf("export %s=%s\n", variable.name, (hosts.*variable.field).c_str());
        std::printf("export VEKT_HOSTILE_SHOP=%s/\n", shop.Address("shop42.taobao").c_str());
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::printf("no row holds \"%s\"\n", filter.c_str());
    return 2;
}

int RunHostileHostTable(const std::string& program, int jobs, const std::string& filter) {
    if (::access(program.c_str(), X_OK) != 0) {
        std::printf("  cannot run %s: the table needs vekt-harvest\n", program.c_str());
        return 1;
    }
    char pattern[] = "/tmp/vekt-hostile-hosts-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    std::vector<Row> rows;
    for (const Row& row : AllRows())
        if (filter.empty() || row.Name().find(filter) != std::string::npos) rows.push_back(row);
    std::printf(
        "  %zu rows, %d at once, each vekt-harvest of a %d-item shop with the real "
        "time-outs and pauses (goal: %.0f s, %.0f MB, an honest state); load %.1f; "
        "logs in %s\n",
        rows.size(), jobs, kItems, kGoalSeconds, kGoalMb, LoadAverage(), dir.c_str());
    std::fflush(stdout);

    // Each row runs in a child of its own (its server's threads and the
    // harvest's process are its own), `jobs` at once.
    std::map<pid_t, size_t> running;
    double maxLoad = LoadAverage();
    size_t next = 0;
    while (next < rows.size() || !running.empty()) {
        while (next < rows.size() && static_cast<int>(running.size()) < jobs) {
            const size_t index = next++;
            const pid_t pid = fork();
            if (pid == 0) {
                const Outcome outcome = RunRow(rows[index], program, dir, static_cast<int>(index));
                std::ofstream(dir + "/row" + std::to_string(index) + ".txt")
                    << ResultLine(rows[index], outcome);
                _exit(0);
            }
            running[pid] = index;
        }
        int status = 0;
        const pid_t ended = wait(&status);
        if (ended > 0) running.erase(ended);
        maxLoad = std::max(maxLoad, LoadAverage());
    }

    std::printf("  %-22s %-13s %3s %7s %6s %4s  %-10s %3s %3s %3s %3s %3s %3s  %-6s  %s\n", "shape",
                "service", "thr", "wall s", "MB", "exit", "state", "lst", "rd", "prt", "cln", "fai",
                "stp", "goal", "note");
    int missed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string line = ReadFile(dir + "/row" + std::to_string(i) + ".txt");
        if (line.empty()) line = rows[i].Name() + ": DID NOT END NORMALLY";
        if (line.find(" MET ") == std::string::npos) ++missed;
        std::printf("  %s\n", line.c_str());
    }
    std::printf(
        "  %d of %zu rows missed the goal; load %.1f at most while they ran (lst listed, "
        "rd read, prt partial, cln stored without an issue, fai failed, stp stopped)\n",
        missed, rows.size(), maxLoad);
    return missed;
}

}  // namespace vekt::bench
