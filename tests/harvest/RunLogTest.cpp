// The run log's rules: the time prefix, blank lines, and emptying at 3000 lines.

#include <QRegularExpression>
#include <QSignalSpy>

#include "HarvestFixture.h"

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

}  // namespace
}  // namespace vekt::testing
