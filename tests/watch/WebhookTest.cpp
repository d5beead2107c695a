// The alert webhook's addresses. Its body, failures and hanging servers are
// the channels' (ChannelTest, DeliveryQueueTest): VEKT_ALERT_WEBHOOK is the
// unnamed webhook channel.

#include <gtest/gtest.h>

#include "watch/AlertWebhook.h"

namespace vekt::testing {
namespace {

TEST(AlertWebhook, RefusesAddressesThatAreNotHttp) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/hook", true},
        {"HTTPS://qyapi.example/cgi-bin/webhook/send?key=abc", true},
        {"ftp://example.com/hook", false},
        {"file:///etc/passwd", false},
        {"example.com/hook", false},
        {"http://", false},
        {"http://exa mple.com/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlertWebhook::CheckAddress(c.address).empty(), c.ok) << c.address;
}

}  // namespace
}  // namespace vekt::testing
