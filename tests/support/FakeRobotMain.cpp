// vekt-fake-robot: the tests' fake chat robot (FakeRobot.h) started by hand,
// to try channels without a real group. Prints every post it takes.
//   vekt-fake-robot [--port N] [--dingtalk-secret S] [--keyword K] [--feishu-secret S]

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "FakeRobot.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vekt::testing::FakeRobot::Settings settings;
    settings.port = 18090;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--port") settings.port = std::stoi(value);
        if (option == "--dingtalk-secret") settings.dingtalkSecret = value;
        if (option == "--keyword") settings.dingtalkKeyword = value;
        if (option == "--feishu-secret") settings.feishuSecret = value;
    }
    vekt::testing::FakeRobot robot(settings);
    std::printf("fake robot on %s: %s  %s  %s  %s\n", robot.Base().c_str(),
                robot.DingTalkUrl().c_str(), robot.WeComUrl().c_str(), robot.FeishuUrl().c_str(),
                robot.WebhookUrl().c_str());
    std::fflush(stdout);
    std::size_t shown = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto posts = robot.Posts();
        for (; shown < posts.size(); ++shown) {
            const auto& p = posts[shown];
            const QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(p.body)).object();
            QString text = body["markdown"].toObject()["text"].toString();
            if (text.isEmpty()) text = body["markdown"].toObject()["content"].toString();
            if (text.isEmpty()) text = QString::fromStdString(p.body);
            std::printf("=== %s %s -> %s\n%s\n\n", p.service.c_str(), p.taken ? "TAKEN" : "REFUSED",
                        p.answer.c_str(), text.toUtf8().constData());
            std::fflush(stdout);
        }
    }
}
