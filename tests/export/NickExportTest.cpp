#include <gtest/gtest.h>

#include <QFile>

#include "itemlist/ItemFixture.h"
#include "report/ExportReviewers.h"
#include "text/Gbk.h"

namespace vekt {
namespace {

using testing::At;

const std::string kSid = "20240515090000000";

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

class NickExportTest : public testing::ViewFixture {
protected:
    // Query order pear, apple, fig; displayed apple, fig, pear.
    void SetUpShop() {
        shop_ = data_.AddShop(kSid, "n", At(2024, 5, 15));
        data_.AddItem(kSid, {"1", "pear", 1, 1, 0, 0, 0, 0, 0, At(2024, 5, 14), At(2024, 5, 14)});
        data_.AddItem(kSid, {"2", "apple", 1, 1, 0, 0, 0, 0, 0, At(2024, 5, 14), At(2024, 5, 14)});
        data_.AddItem(kSid, {"3", "fig", 1, 1, 0, 0, 0, 0, 0, At(2024, 5, 14), At(2024, 5, 14)});
        data_.AddRate(kSid, "1", "Pearl", At(2024, 5, 1));
        data_.AddRate(kSid, "1", "zoe", At(2024, 5, 3));
        data_.AddRate(kSid, "2", "ANNA", At(2024, 5, 1));
        data_.AddRate(kSid, "2", "anna", At(2024, 5, 2));  // newer: met first
        data_.AddRate(kSid, "2", "b**y", At(2024, 5, 5));  // masked: skipped
        data_.AddRate(kSid, "2", "张三😀", At(2024, 4, 1));
        data_.AddRate(kSid, "9", "other item", At(2024, 5, 1));
        data_.AddRate("other", "2", "other snapshot", At(2024, 5, 1));
        view_->ShowShop(&shop_);
    }
    QString File(const char* name) const { return data_.Folder() + "/" + name; }

    TShop shop_;
};

TEST_F(NickExportTest, TickedItemsInDisplayedOrderNewestFirstCaseFoldedGbkCrLf) {
    SetUpShop();
    window_.Click("btnWeek");  // the period of the list does not limit the reviews
    ASSERT_EQ(Model().rowCount(), 3);
    ui::SetNextFileName(File("nicks.txt"));
    window_.Click("btnExportBuyer");
    EXPECT_EQ(ui::LastShown().text, "成功导出 4 个用户.");
    EXPECT_FALSE(QFile::exists(File("nicks.txt")));
    const QByteArray bytes = ReadFile(File("nicks.txt.txt"));
    EXPECT_EQ(bytes.toStdString(), Utf8ToGbk("anna\r\n张三😀\r\nzoe\r\nPearl\r\n"));
    EXPECT_EQ(GbkToUtf8(bytes.toStdString()), "anna\r\n张三😀\r\nzoe\r\nPearl\r\n");
}

TEST_F(NickExportTest, OnlyTickedItemsAndAnEmptyFileWhenNoneIs) {
    SetUpShop();
    window_.Click("btnSelectNone");
    ui::SetNextFileName(File("none"));
    window_.Click("btnExportBuyer");
    EXPECT_EQ(ui::LastShown().text, "成功导出 0 个用户.");
    EXPECT_EQ(ReadFile(File("none.txt")), QByteArray());

    window_.Click("btnSelectOther");
    EXPECT_EQ(CollectReviewerNicks(data_.Db(), {{kSid, "1"}, {kSid, "3"}}),
              (QStringList{"zoe", "Pearl"}));
}

TEST_F(NickExportTest, CancelWritesNothingAndErrorsWriteNoFile) {
    SetUpShop();
    ui::SetNextFileName("");
    window_.Click("btnExportBuyer");
    EXPECT_EQ(ui::ShownCount(), 0);

    ui::SetNextFileName(File("missing/nicks"));
    window_.Click("btnExportBuyer");
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);

    Query(data_.Db()).ExecSQL("drop table RateList");
    ui::SetNextFileName(File("broken"));
    window_.Click("btnExportBuyer");
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_FALSE(QFile::exists(File("broken.txt")));
}

}  // namespace
}  // namespace vekt
