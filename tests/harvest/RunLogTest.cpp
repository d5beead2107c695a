// The run log's rules: the time prefix, blank lines, and emptying at 3000 lines.

#include <QRegularExpression>
#include <QSignalSpy>

#include "HarvestFixture.h"
#include "harvest/ShopReaderResult.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

TEST_F(HarvestFixture, LogLinesCarryTheTimeAndBlankTextsStayEmpty) {
    QSignalSpy lines(&Run(), &HarvestRun::logLine);
    Run().AddLog("读取");
    Run().AddLog("  \t ");
    Run().AddRawLine("as it stands");
    ASSERT_EQ(Run().LogLines().size(), 3);
    EXPECT_TRUE(QRegularExpression("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d 读取$")
                    .match(Run().LogLines()[0])
                    .hasMatch());
    EXPECT_EQ(Run().LogLines()[1], "");
    EXPECT_EQ(Run().LogLines()[2], "as it stands");
    EXPECT_EQ(lines.count(), 3);
}

TEST_F(HarvestFixture, TheLogIsEmptiedWhenItHolds3000Lines) {
    QSignalSpy cleared(&Run(), &HarvestRun::logCleared);
    for (int i = 0; i < 2999; ++i) Run().AddLog(QString::number(i));
    EXPECT_EQ(Run().LogLines().size(), 2999);
    Run().AddLog("line 3000");
    EXPECT_EQ(Run().LogLines().size(), 3000);
    EXPECT_EQ(cleared.count(), 0);
    Run().AddLog("line 3001");
    ASSERT_EQ(Run().LogLines().size(), 1);
    EXPECT_TRUE(Run().LogLines()[0].endsWith(" line 3001"));
    EXPECT_EQ(cleared.count(), 1);
}

// A typed address with a line break is refused, and neither its log lines
// nor the run's Note carry the break: it shows as "\r\n". Any other line
// with control characters (a page's text, a server's message) is one line too.
TEST_F(HarvestFixture, LogLinesNeverCarryControlCharactersFromInput) {
    const QString typed = QString::fromStdString(ShopAddress("42")) + "\r\nX-Evil: 1";
    ASSERT_TRUE(Run().Start(typed, 3, 300, 300));
    const std::string sid = Run().RunSID().toStdString();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(readerResult_, ShopReaderResult::AddressInvalid);
    Run().AddLog("第一行\n第二行\x1b[0m");
    Run().AddRawLine("raw\rline");
    const QString shown = QString::fromStdString(ShopAddress("42")) + "\\r\\nX-Evil: 1";
    EXPECT_TRUE(LogHas("开始读 " + shown + " 的数据..."));
    EXPECT_TRUE(LogHas("输入的不是网址: " + shown + ",采集结束."));
    EXPECT_TRUE(LogHas("第一行\\n第二行\\x1b[0m"));
    EXPECT_EQ(Run().LogLines().last(), "raw\\rline");
    for (const QString& line : Run().LogLines())
        for (const QChar c : line) EXPECT_GE(c.unicode(), 0x20) << line.toStdString();
    const auto run = RunInfoStore(*db_).Run(sid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->note.find_first_of("\r\n"), std::string::npos) << run->note;
}

}  // namespace
}  // namespace vekt::testing
