// Hostile input against the harvester's text and fetch layers, each case in
// a process of its own so that its peak memory can be read: markup that
// once made HtmlToText quadratic, and servers that trickle, send without
// end (at 30 fetchers at once), or redirect in a loop. Prints the time and
// the peak memory each case took against its target.
//   bench_hostile            every case
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/PageFetcher.h"
#include "net/RawServer.h"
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
                 html += "<div class=\"item\"><a href=\"#\">2024新款 女装 &amp; 连衣裙</a>"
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
                    "trickle, 1 byte / 150 ms, read time-out 1 s", s,
                    s < 2.5 ? "MET" : "MISSED", outcome.c_str());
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
        std::printf("  %-44s %6.3f s, %zu requests\n    -> %s\n", "redirect loop",
                    Seconds(start), server.Requests().size(), outcome.c_str());
    });
}

}  // namespace

int main() {
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("load average %.1f\n", load[0]);
    std::printf("HtmlToText (targets: under 50 ms of CPU and 20 MB up to 1 MB of input)\n");
    for (const Markup& markup : HostileMarkup()) MarkupCase(markup);
    std::printf("PageFetcher against hostile servers on 127.0.0.1\n");
    TrickleCase();
    AbortCase();
    EndlessCase(30);
    RedirectCase();
    return 0;
}
