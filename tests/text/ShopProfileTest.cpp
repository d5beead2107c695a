#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "net/PageFetcher.h"
#include "text/Gbk.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

// Serves fixed GBK pages by path on 127.0.0.1 for the test's lifetime.
class PageServer {
public:
    explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests_;
            const auto page = pages_.find(request.path);
            if (page == pages_.end()) {
                response.status = 404;
                response.set_content("<html>missing</html>", "text/html");
                return;
            }
            response.set_content(page->second, "text/html; charset=gbk");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string Address(const std::string& path) const {
        return "http://shop1.taobao.localhost:" + std::to_string(port_) + path;
    }
    int Requests() const { return requests_; }

private:
    std::map<std::string, std::string> pages_;
    httplib::Server server_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

struct Profile {
    bool ok;
    std::string nick, userId, shopId;
    bool operator==(const Profile&) const = default;
};

Profile Read(PageFetcher& fetcher, const std::string& address) {
    Profile p{false, "unset", "unset", "unset"};
    p.ok = ReadShopProfile(fetcher, address, p.nick, p.userId, p.shopId);
    return p;
}

TEST(ReadShopProfile, FindsEachMarkerForm) {
    PageServer server({
        {"/first",
         "<script>var g = {\"user_nick\": \" %E5%BA%97%E4%B8%BB \", \"shopId\":\"12345\","
         "\"userId\":\"678\"};</script>"},
        {"/second", "<A HREF=\"#\" CLASS=\"hCard fn\">\n" + Utf8ToGbk("小店") +
                        " </a> collect_item_relation---555-x \"userId\": \"999\""},
        {"/third", "<a href=\"/s?user_id=4242&amp;x\">shop</a>"},
        {"/none", "<html><body>nothing here</body></html>"},
    });
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(Read(fetcher, server.Address("/first")),
              (Profile{true, Utf8ToGbk("店主"), "678", "12345"}));
    EXPECT_EQ(Read(fetcher, server.Address("/second")),
              (Profile{true, Utf8ToGbk("小店"), "999", "555"}));
    EXPECT_EQ(Read(fetcher, server.Address("/third")), (Profile{true, "", "4242", ""}));
    EXPECT_EQ(Read(fetcher, server.Address("/none")), (Profile{true, "", "", ""}));
}

TEST(ReadShopProfile, FailsWithoutTouchingTheOutputs) {
    PageServer server({});
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(Read(fetcher, server.Address("/gone")), (Profile{false, "unset", "unset", "unset"}));
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(Read(fetcher, "  \t"), (Profile{false, "unset", "unset", "unset"}));
    EXPECT_EQ(Read(fetcher, ""), (Profile{false, "unset", "unset", "unset"}));
    EXPECT_EQ(server.Requests(), 1);
}

}  // namespace
}  // namespace vekt
