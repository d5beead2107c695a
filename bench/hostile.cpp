// Hostile input against the harvester's text and fetch layers, each case in
// a process of its own so that its peak memory can be read: markup that
// once made HtmlToText quadratic, and servers that trickle, send without
// end (at 30 fetchers at once), or redirect in a loop. Then whole harvest
// runs against a shop on 127.0.0.1 that answers in those ways: deep nesting
// and 100,000 rows in a deal-record answer, control characters in every
// field, trickling pages stopped by the user, item pages without end at 30
// threads and item pages that redirect in a loop. Prints the time and the
// peak memory each case took against its target. Last, the table of
// hostile hosts (HostileHosts.h): every stalling shape on every service of
// a 20-item shop, at 6 and 30 threads, through vekt-harvest with the real
// time-outs (it takes a while: rows run side by side).
//   bench_hostile [--jobs N] [--rows TEXT] [--hosts-only | --no-hosts] [PATH-TO-vekt-harvest]
//     --jobs N      table rows run at once (12)
//     --rows TEXT   only the table rows whose "shape | service | threads" holds TEXT
//   bench_hostile --serve TEXT
//     serves the shop of the first such row until ended, and prints the VEKT_*
//     settings (to source) that point vekt and vekt-harvest at it
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HostileHosts.h"
#include "common/SpinUntil.h"
#include "harvest/HarvestRun.h"
#include "net/PageFetcher.h"
#include "net/RawServer.h"
#include "readers/MarketAnswers.h"
#include "store/Database.h"
#include "store/Query.h"
#include "text/Gbk.h"
#include "text/TBTools.h"

namespace {

using Clock = std::chrono::steady_clock;
using vekt::test::RawServer;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The peak resident memory of this process so far, in MB.
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// CPU time of this process: on a busy machine the wall time says more
// about the other processes than about the code measured.
double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs `body` in a child process and prints its line there; false when the
// child did not end normally (killed, or out of memory).
bool InChild(const char* name, const std::function<void()>& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        body();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::printf("  %-44s DID NOT END NORMALLY (status %d)\n", name, status);
    return false;
}

std::string Repeat(std::string_view part, size_t times) {
    std::string text;
    text.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

// --- HtmlToText -----------------------------------------------------------

struct Markup {
    const char* name;
    std::function<std::string()> make;
};

std::vector<Markup> HostileMarkup() {
    return {
        {"100,000 unclosed <span> in a cell",
         [] { return "颜色分类：" + Repeat("<span>", 100000) + "红色"; }},
        {"20,000 unclosed <span> (120 KB)", [] { return Repeat("<span>", 20000) + "x"; }},
        {"100,000 closed <div> (1.1 MB)",
         [] { return Repeat("<div>", 100000) + "x" + Repeat("</div>", 100000); }},
        {"128 tags, formatting rebuilt (parsed)",
         [] {
             // The worst the parser is still given: 63 distinct formatting
             // elements that each of 64 later blocks makes it rebuild.
             std::string html = "<p>";
             for (int i = 0; i < 63; ++i) html += "<b class=c" + std::to_string(i) + ">";
             return html + "</p>" + Repeat("<div>x</div>", 64);
         }},
        {"formatting rebuilt, 1 MB",
         [] {
             std::string html = "<p>" + Repeat("<b class=a><i class=b>", 200) + "</p>";
             while (html.size() < (1u << 20)) html += "<div>x</div>";
             return html;
         }},
        {"ordinary markup, 1 MB",
         [] {
             std::string html;
             while (html.size() < (1u << 20))
                 html +=
                     "<div class=\"item\"><a href=\"#\">2024新款 女装 &amp; 连衣裙</a>"
                     "<span class=\"price\">128.00</span></div>\n";
             return html;
         }},
        {"random bytes, 1 MB",
         [] {
             std::mt19937 random(7);
             std::string bytes(1u << 20, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             return bytes;
         }},
        {"unclosed tags and comments, 1 MB",
         [] { return Repeat("<a href=\"x<!--", 1u << 20 >> 4); }},
    };
}

void MarkupCase(const Markup& markup) {
    InChild(markup.name, [&] {
        const std::string html = markup.make();
        const double before = PeakMb();
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        const std::string text = vekt::HtmlToText(html);
        const double ms = Seconds(start) * 1000;
        const double cpu = CpuMs() - cpuStart;
        const double mb = PeakMb() - before;
        std::printf("  %-40s %5zu KB %7.1f ms (CPU %5.1f ms) %5.1f MB  %s\n", markup.name,
                    html.size() >> 10, ms, cpu, mb, cpu < 50 && mb < 20 ? "MET" : "MISSED");
    });
}

// --- Fetching -------------------------------------------------------------

RawServer::Answer Trickle() {
    RawServer::Answer answer;
    answer.parts.push_back({0, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"});
    answer.parts.push_back({150, "x", 100000});
    return answer;
}

RawServer::Answer Endless() {
    RawServer::Answer answer;
    answer.parts.push_back({0, "HTTP/1.0 200 OK\r\n\r\n"});
    answer.parts.push_back({0, std::string(64 << 10, 'x'), std::numeric_limits<int>::max()});
    return answer;
}

RawServer::Answer Redirect(int number) {
    const std::string body = "moved";
    return RawServer::Reply("HTTP/1.1 302 Found\r\nLocation: /hop" + std::to_string(number + 1) +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                            body);
}

std::string Outcome(vekt::PageFetcher& fetcher, const std::string& address) {
    try {
        return "a page of " + std::to_string(fetcher.Get(address).size()) + " bytes";
    } catch (const vekt::FetchError& error) {
        return error.what();
    }
}

void TrickleCase() {
    InChild("trickle, 1 byte / 150 ms, read time-out 1 s", [] {
        RawServer server([](const std::string&, int) { return Trickle(); });
        vekt::PageFetcher fetcher(1000, true);
        const auto start = Clock::now();
        const std::string outcome = Outcome(fetcher, server.Base() + "/");
        const double s = Seconds(start);
        std::printf("  %-44s %6.2f s (target 2 s)  %s\n    -> %s\n",
                    "trickle, 1 byte / 150 ms, read time-out 1 s", s, s < 2.5 ? "MET" : "MISSED",
                    outcome.c_str());
    });
}

void AbortCase() {
    InChild("abort during a trickle", [] {
        RawServer server([](const std::string&, int) { return Trickle(); });
        auto flag = std::make_shared<std::atomic<bool>>(false);
        vekt::PageFetcher fetcher(60000, true);
        fetcher.SetAbortFlag(flag);
        Clock::time_point raised;
        std::thread quitter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            raised = Clock::now();
            *flag = true;
        });
        const std::string outcome = Outcome(fetcher, server.Base() + "/");
        const double s = Seconds(raised);
        quitter.join();
        std::printf("  %-44s %6.3f s after the flag (target 1 s)  %s\n    -> %s\n",
                    "abort during a trickle", s, s < 1 ? "MET" : "MISSED", outcome.c_str());
    });
}

void EndlessCase(int threads) {
    const std::string name = "endless body at " + std::to_string(threads) + " fetchers";
    InChild(name.c_str(), [&] {
        RawServer server([](const std::string&, int) { return Endless(); });
        const double before = PeakMb();
        const auto start = Clock::now();
        std::vector<std::string> outcomes(static_cast<size_t>(threads));
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&, i] {
                vekt::PageFetcher fetcher(60000, true);
                outcomes[static_cast<size_t>(i)] = Outcome(fetcher, server.Base() + "/");
            });
        for (std::thread& worker : workers) worker.join();
        const double s = Seconds(start);
        const double peak = PeakMb();
        int capped = 0, budget = 0, other = 0;
        for (const std::string& outcome : outcomes) {
            if (outcome.find("longer than") != std::string::npos)
                ++capped;
            else if (outcome.find("answer memory") != std::string::npos)
                ++budget;
            else
                ++other;
        }
        std::printf(
            "  %-44s %6.2f s, peak %.0f MB (%.0f MB before; target 300 MB)  %s\n"
            "    -> %d at the 16 MiB answer cap, %d at the 128 MiB budget, %d otherwise\n",
            name.c_str(), s, peak, before, peak < 300 ? "MET" : "MISSED", capped, budget, other);
    });
}

void RedirectCase() {
    InChild("redirect loop", [] {
        RawServer server([](const std::string&, int number) { return Redirect(number); });
        vekt::PageFetcher fetcher(60000, true);
        const auto start = Clock::now();
        const std::string outcome = Outcome(fetcher, server.Base() + "/hop0");
        std::printf("  %-44s %6.3f s, %zu requests\n    -> %s\n", "redirect loop", Seconds(start),
                    server.Requests().size(), outcome.c_str());
    });
}

// --- Whole runs -----------------------------------------------------------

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

RawServer::Answer Page(const std::string& gbk) {
    return RawServer::Reply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(gbk.size()) + "\r\n\r\n" + gbk);
}

// A shop of `items` items (ids 1001 on) on one list page; every *.localhost
// host reaches the server, told apart by the Host header. The item pages,
// deal records and reviews are the case's own.
struct HostileShop {
    int items = 1;
    std::string nick = "店";
    std::function<RawServer::Answer(const Request&)> itemPage;
    std::function<RawServer::Answer(const Request&)> deals;
    std::function<RawServer::Answer(const Request&)> reviews;
};

class ShopServer {
public:
    explicit ShopServer(HostileShop shop)
        : shop_(std::move(shop)),
          server_([this](const std::string& head, int) { return Answer(ParseHead(head)); }) {}

    int Port() const { return server_.Port(); }
    std::string Address(const std::string& host) const {
        return "http://" + host + ".localhost:" + std::to_string(Port());
    }
    size_t Requests(std::string_view prefix) const {
        size_t n = 0;
        for (const std::string& head : server_.Requests()) n += head.find(prefix) != head.npos;
        return n;
    }

    // An ordinary item page with every service of the shop's host.
    std::string ItemPage(const std::string& id, const std::string& title) const {
        return vekt::Utf8ToGbk(
            "<html><input type=\"hidden\" name=\"title\" value=\"" + title +
            "\"><input type=\"hidden\" name=\"current_price\" value= \"12.50\">"
            "<input type=\"hidden\" name=\"allow_quantity\" value=\"7\">"
            "<li class=\"tb-sold-out\"><em>4</em></li><script>counterApi:\"" +
            Address("count.taobao") + "/counter?keys=" + id + "\", rateCounterApi:\"" +
            Address("count.taobao") + "/counter3?keys=ICE_" + id +
            "\"</script><div class=\"J_TAjaxTrigger hidden J_TAjaxTriggerButton\" "
            "data-params=\"" +
            Address("deal.taobao") + "/list?bid_page=1&item_id=" + id +
            ",showBuyerList\">more</div><div data-reviewApi=\"" + Address("rate.taobao") +
            "/feedRateList.htm?auctionNumId=" + id +
            "&currentPage=1&showContent=1&ismore=0\"></div></html>");
    }

private:
    RawServer::Answer Answer(const Request& r) {
        if (StartsWith(r.host, "shop")) {
            if (r.target.find("pageNum=") == std::string::npos)
                return Page(vekt::Utf8ToGbk("<html><script>var shop = {\"user_nick\": \"" +
                                            shop_.nick +
                                            "\", \"shopId\":\"7\", \"userId\":\"42\"};"
                                            "</script></html>"));
            std::string list =
                "<html><span class=\"page-info\">1/1</span><div "
                "class=\"search-result\">";
            for (int i = 0; i < shop_.items; ++i) {
                const std::string id = std::to_string(1001 + i);
                list += "<dl class=\"item \" data-id=\"" + id +
                        "\"><dt><a href=\"http://item.taobao.com/item.htm?id=" + id +
                        "\">x</a></dt></dl>\n";
            }
            return Page(list + "</div><div class=\"pagination\"></div></html>");
        }
        if (r.host == "item.taobao") return shop_.itemPage(r);
        if (r.host == "count.taobao")
            return Page(
                "DT.mods.SKU.CountCenter.saveCounts({\"ICVT_7_1\":345,\"ICCP_1_1\":6,"
                "\"DFX_1\":7,\"ICE_3_feedcount\":3,\"SCCP_2_1\":8})");
        if (r.host == "deal.taobao" && shop_.deals) return shop_.deals(r);
        if (r.host == "rate.taobao" && shop_.reviews) return shop_.reviews(r);
        return RawServer::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }

    HostileShop shop_;
    RawServer server_;
};

struct RunResult {
    bool ended = false;
    double seconds = 0;
    double stopToEnd = -1;  // seconds from Stop to the end; -1 without Stop
    QStringList log;
};

// One harvest run of the shop into `db` with no fixed waits. `stopWhen`,
// polled while the run goes on, presses Stop once it holds. The run must
// end on its own within `guardMs`.
RunResult HarvestShop(ShopServer& server, vekt::Database& db, int threads,
                      const std::function<bool()>& stopWhen = {}, int guardMs = 90000) {
    vekt::HarvestRun run(db, vekt::HostSettings::ForLocalMarket(server.Port()));
    run.SetPauses(vekt::RunPauses::None());
    RunResult result;
    const auto start = Clock::now();
    Clock::time_point stopped{};
    run.Start(QString::fromStdString(server.Address("shop42.taobao") + "/"), threads, 300, 300);
    result.ended = vekt::testing::SpinUntil(
        [&] {
            if (stopWhen && stopped == Clock::time_point{} && stopWhen()) {
                stopped = Clock::now();
                run.Stop();
            }
            return !run.Running() && run.ActiveWorkers() == 0;
        },
        guardMs);
    result.seconds = Seconds(start);
    if (stopped != Clock::time_point{}) result.stopToEnd = Seconds(stopped);
    result.log = run.LogLines();
    return result;
}

long long CountRows(vekt::Database& db, const std::string& sql) {
    vekt::Query q(db);
    q.Open(sql);
    return q.Eof() ? -1 : vekt::Query::ToInteger(q.FieldAt(0, 0));
}

// Texts of `column` in `table` that hold a control character (tab, CR and
// LF count only where `breaksAllowed` is false).
long long TextsWithControls(vekt::Database& db, const std::string& table, const std::string& column,
                            bool breaksAllowed) {
    vekt::Query q(db);
    q.Open("select " + column + " from " + table);
    long long found = 0;
    for (; !q.Eof(); q.Next()) {
        const std::string text = q.AsText(column);
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            const bool isBreak = c == '\t' || c == '\r' || c == '\n';
            if ((u < 0x20 && !(breaksAllowed && isBreak)) || u == 0x7F) {
                ++found;
                break;
            }
        }
    }
    return found;
}

bool LogHolds(const RunResult& result, const char* text) {
    for (const QString& line : result.log)
        if (line.contains(QString::fromUtf8(text))) return true;
    return false;
}

// Runs `body` in a child with an application object and a fresh database.
void RunCase(const char* name,
             const std::function<void(vekt::Database&, const std::string&)>& body) {
    InChild(name, [&] {
        int argc = 1;
        char program[] = "bench_hostile";
        char* argv[] = {program, nullptr};
        QCoreApplication app(argc, argv);
        const std::string path = "/tmp/vekt-bench-hostile-" + std::to_string(::getpid()) + ".hdb";
        vekt::Database::CreateFile(path);
        {
            vekt::Database db(path);
            body(db, path);
        }
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    });
}

double FileMb(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<double>(file.tellg()) / (1 << 20) : 0;
}

void PrintRun(const char* name, const RunResult& run, double peakBefore, bool ok,
              const std::string& detail) {
    const double peak = PeakMb();
    std::printf("  %-44s %6.2f s, peak %.0f MB (%.0f MB before; target 300 MB)  %s\n    -> %s\n",
                name, run.seconds, peak, peakBefore,
                run.ended && ok && peak < 300 ? "MET" : "MISSED", detail.c_str());
}

// The deal-record answer of one row whose variant cell opens 100,000 <span>.
void DeepNestingRun() {
    const char* name = "run: 100,000 unclosed <span> in a deal row";
    RunCase(name, [&](vekt::Database& db, const std::string&) {
        vekt::HostSettings hosts;
        vekt::test::DealRowText row;
        row.sku = "颜色分类：" + Repeat("<span>", 100000) + "红色";
        const std::string answer = vekt::Utf8ToGbk(vekt::test::TabledDealAnswer(hosts, {row}));
        HostileShop shop;
        ShopServer* self = nullptr;
        shop.itemPage = [&](const Request& r) {
            return Page(self->ItemPage(r.target.substr(r.target.find("id=") + 3), "宝贝"));
        };
        shop.deals = [&](const Request&) { return Page(answer); };
        ShopServer server(shop);
        self = &server;
        const double before = PeakMb();
        const RunResult run = HarvestShop(server, db, 1);
        const long long rows = CountRows(db, "select count(*) from BuyerList");
        PrintRun(name, run, before, rows == 1,
                 std::to_string(answer.size() >> 10) + " KB answer, " + std::to_string(rows) +
                     " deal record stored, " +
                     std::to_string(CountRows(db, "select count(*) from ItemList")) + " item");
    });
}

// One deal-record answer of 100,000 rows (an item limited to 300 buyers).
void FloodRun() {
    const char* name = "run: 100,000 rows in one deal answer";
    RunCase(name, [&](vekt::Database& db, const std::string& path) {
        std::string html = R"(<table class=\"tb-list\"><tbody>)";
        for (int i = 0; i < 100000; ++i)
            html += R"(<tr><td class=\"tb-buyer\"><a href=\"#\">b)" + std::to_string(i) +
                    R"(</a></td><td class=\"tb-price\">1</td></tr>)";
        const std::string answer =
            R"(TShop.mods.DealRecord.reload({"html":")" + html + R"(</tbody></table>"}))";
        HostileShop shop;
        ShopServer* self = nullptr;
        shop.itemPage = [&](const Request& r) {
            return Page(self->ItemPage(r.target.substr(r.target.find("id=") + 3), "宝贝"));
        };
        shop.deals = [&](const Request&) { return Page(answer); };
        ShopServer server(shop);
        self = &server;
        const double before = PeakMb();
        const RunResult run = HarvestShop(server, db, 1);
        const long long rows = CountRows(db, "select count(*) from BuyerList");
        const bool logged = LogHolds(run, "答复超过1000行");
        PrintRun(name, run, before, rows == 0 && logged,
                 std::to_string(answer.size() >> 20) + " MB answer, " + std::to_string(rows) +
                     " deal records stored, refusal logged: " + (logged ? "yes" : "NO") +
                     ", database " + std::to_string(FileMb(path)).substr(0, 4) + " MB");
    });
}

// Control characters in the nick, the title, every deal-record and review field.
void ControlCharacterRun() {
    const char* name = "run: NUL and control characters everywhere";
    RunCase(name, [&](vekt::Database& db, const std::string&) {
        std::string controls;
        for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
        controls += '\x7f';
        std::vector<vekt::test::DealRowText> rows = vekt::test::NumberedDealRows(10);
        for (auto& row : rows) {
            row.buyer += controls;
            row.userClass = "VIP" + controls;
            row.creditTitle = controls + "3个心";
            row.sku = "红" + controls;
        }
        std::vector<vekt::test::ReviewText> reviews = vekt::test::NumberedReviews(10);
        for (auto& review : reviews) {
            review.text = "好" + controls + "用";
            review.nick = "t" + controls;
            review.ratePic = controls;
        }
        const std::string reviewAnswer = vekt::Utf8ToGbk(vekt::test::ReviewListAnswer(1, reviews));
        std::string dealAnswer;  // names the server's own hosts: made once it runs
        HostileShop shop;
        shop.nick = "好" + controls + "店";
        ShopServer* self = nullptr;
        shop.itemPage = [&](const Request& r) {
            return Page(
                self->ItemPage(r.target.substr(r.target.find("id=") + 3), "宝" + controls + "贝"));
        };
        shop.deals = [&](const Request&) { return Page(dealAnswer); };
        shop.reviews = [&](const Request&) { return Page(reviewAnswer); };
        ShopServer server(shop);
        self = &server;
        dealAnswer = vekt::Utf8ToGbk(
            vekt::test::TabledDealAnswer(vekt::HostSettings::ForLocalMarket(server.Port()), rows));
        const double before = PeakMb();
        const RunResult run = HarvestShop(server, db, 1);
        long long dirty = TextsWithControls(db, "ShopList", "WWName", false) +
                          TextsWithControls(db, "ItemList", "title", false) +
                          TextsWithControls(db, "RateList", "rateContent", true);
        for (const char* column : {"Buyer", "sku", "buyer_credit_str", "userclass"})
            dirty += TextsWithControls(db, "BuyerList", column, false);
        for (const char* column : {"displayUserNick", "displayRatePic"})
            dirty += TextsWithControls(db, "RateList", column, false);
        const long long stored = CountRows(db, "select count(*) from BuyerList") +
                                 CountRows(db, "select count(*) from RateList");
        PrintRun(name, run, before, dirty == 0 && stored == 20,
                 std::to_string(stored) + " rows stored, " + std::to_string(dirty) +
                     " texts with a control character");
    });
}

// Item pages trickle one byte every 150 ms; the user presses Stop once every
// downloader is waiting on one.
void StopDuringTrickleRun() {
    const char* name = "run: Stop during trickling item pages";
    RunCase(name, [&](vekt::Database& db, const std::string&) {
        HostileShop shop;
        shop.items = 6;
        shop.itemPage = [](const Request&) { return Trickle(); };
        ShopServer server(shop);
        const double before = PeakMb();
        const RunResult run =
            HarvestShop(server, db, 6, [&] { return server.Requests("GET /item.htm") >= 6; });
        PrintRun(name, run, before, run.stopToEnd >= 0 && run.stopToEnd < 1.0,
                 "ended " + std::to_string(run.stopToEnd).substr(0, 5) +
                     " s after Stop (target 1 s), " +
                     std::to_string(CountRows(db,
                                              "select count(*) from ItemIssue where "
                                              "Kind='stopped'")) +
                     " items stopped");
    });
}

// 30 items whose pages never end, read by 30 downloaders at once.
void EndlessItemsRun() {
    const char* name = "run: 30 endless item pages at 30 threads";
    RunCase(name, [&](vekt::Database& db, const std::string&) {
        HostileShop shop;
        shop.items = 30;
        shop.itemPage = [](const Request&) { return Endless(); };
        ShopServer server(shop);
        const double before = PeakMb();
        const RunResult run = HarvestShop(server, db, 30);
        const long long failed =
            CountRows(db, "select count(*) from ItemIssue where Kind='failed'");
        PrintRun(name, run, before, failed == 30,
                 std::to_string(failed) + " items failed, none stored: " +
                     std::to_string(CountRows(db, "select count(*) from ItemList")) + " rows");
    });
}

// Item pages that redirect to the next address without end.
void RedirectLoopRun() {
    const char* name = "run: item pages redirecting in a loop";
    RunCase(name, [&](vekt::Database& db, const std::string&) {
        HostileShop shop;
        shop.items = 3;
        auto hops = std::make_shared<std::atomic<int>>(0);
        shop.itemPage = [hops](const Request&) { return Redirect((*hops)++); };
        ShopServer server(shop);
        const double before = PeakMb();
        const RunResult run = HarvestShop(server, db, 3);
        const long long failed =
            CountRows(db, "select count(*) from ItemIssue where Kind='failed'");
        PrintRun(name, run, before,
                 failed == 3 && CountRows(db, "select count(*) from ItemList") == 0,
                 std::to_string(failed) + " items failed after " + std::to_string(hops->load()) +
                     " requests, none stored");
    });
}

// The vekt-harvest built beside this program.
std::string HarvestProgram() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    dir.resize(dir.rfind('/'));
    return dir + "/../src/cli/vekt-harvest";
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = 12;
    std::string rows, program = HarvestProgram();
    bool cases = true, hosts = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--jobs" && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rows" && i + 1 < argc)
            rows = argv[++i];
        else if (arg == "--hosts-only")
            cases = false;
        else if (arg == "--no-hosts")
            hosts = false;
        else if (arg == "--serve" && i + 1 < argc)
            return vekt::bench::ServeHostileShop(argv[i + 1]);
        else
            program = arg;
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("load average %.1f\n", load[0]);
    if (!cases) {
        std::printf("Hostile hosts: every shape on every service, through vekt-harvest\n");
        return vekt::bench::RunHostileHostTable(program, jobs, rows) == 0 ? 0 : 1;
    }
    std::printf("HtmlToText (targets: under 50 ms of CPU and 20 MB up to 1 MB of input)\n");
    for (const Markup& markup : HostileMarkup()) MarkupCase(markup);
    std::printf("PageFetcher against hostile servers on 127.0.0.1\n");
    TrickleCase();
    AbortCase();
    EndlessCase(30);
    RedirectCase();
    std::printf("Whole harvest runs against a hostile shop on 127.0.0.1 (no fixed waits)\n");
    DeepNestingRun();
    FloodRun();
    ControlCharacterRun();
    StopDuringTrickleRun();
    EndlessItemsRun();
    RedirectLoopRun();
    if (!hosts) return 0;
    std::printf("Hostile hosts: every shape on every service, through vekt-harvest\n");
    return vekt::bench::RunHostileHostTable(program, jobs, rows) == 0 ? 0 : 1;
}
