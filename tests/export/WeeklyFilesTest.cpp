// The weekly report's two files as their readers see them: the .xlsx read
// back (a sheet per seller, each with its own native chart over its own
// weekly figures, a missing week an empty cell), and the .html opened in a
// real browser (headless Chromium, started here, without network): the
// title and every seller's chart are there, and the page is not blank.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "export/WeeklyExport.h"
#include "export/WeeklyHtml.h"
#include "export/WorkbookReader.h"
#include "report/WeeklyFixture.h"

namespace vekt::testing {
namespace {

class WeeklyFiles : public ::testing::Test {
protected:
    void SetUp() override { FillWeeklyDb(f); }
    QString Save(WeeklyFormat format) {
        ReportStore store(f.Db());
        const QString path =
            QDir(out.path()).filePath(QStringLiteral("周报.") + WeeklyFormatName(format));
        WriteWeeklyReport(store, WeeklySelection::Group("女装"), 4, format, path.toStdString());
        return path;
    }
    ReportDb f;
    QTemporaryDir out;
};

// The target of the relationship `id` in a .rels part.
QString RelTarget(const QByteArray& rels, const QString& id) {
    const QRegularExpression re(
        QStringLiteral("<Relationship [^>]*Id=\"%1\"[^>]*Target=\"([^\"]+)\"").arg(id));
    const QRegularExpression reversed(
        QStringLiteral("<Relationship [^>]*Target=\"([^\"]+)\"[^>]*Id=\"%1\"").arg(id));
    auto m = re.match(QString::fromUtf8(rels));
    if (!m.hasMatch()) m = reversed.match(QString::fromUtf8(rels));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString Attribute(const QByteArray& xml, const QString& element, const QString& attribute) {
    const QRegularExpression re(QStringLiteral("<%1 [^>]*%2=\"([^\"]+)\"")
                                    .arg(element, QRegularExpression::escape(attribute)));
    const auto m = re.match(QString::fromUtf8(xml));
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST_F(WeeklyFiles, WorkbookHasASheetAndItsOwnChartPerSeller) {
    const QString file = Save(WeeklyFormat::Xlsx);
    const QString workbook = QString::fromUtf8(UnzipEntry(file, "xl/workbook.xml"));
    ASSERT_FALSE(workbook.isEmpty()) << "unzip could not read " << file.toStdString();
    // By seller name; a name with quotes and brackets keeps them (escaped in
    // the XML), but loses the apostrophe at its end, which a sheet name may not have.
    const QStringList sheets = {"云裳小铺", "单&quot;次&quot;&lt;店&gt;&amp;"};
    for (int i = 0; i < sheets.size(); ++i) {
        SCOPED_TRACE(sheets[i].toStdString());
        EXPECT_TRUE(workbook.contains("<sheet name=\"" + sheets[i] + "\" sheetId=\"" +
                                      QString::number(i + 1) + "\""))
            << workbook.toStdString();
        // sheet -> drawing -> chart, each part present and referenced.
        const QString n = QString::number(i + 1);
        const QByteArray sheetXml = UnzipEntry(file, "xl/worksheets/sheet" + n + ".xml");
        const QString drawingId = Attribute(sheetXml, "drawing", "r:id");
        ASSERT_FALSE(drawingId.isEmpty());
        const QString drawing =
            RelTarget(UnzipEntry(file, "xl/worksheets/_rels/sheet" + n + ".xml.rels"), drawingId);
        ASSERT_TRUE(drawing.startsWith("../drawings/")) << drawing.toStdString();
        const QString drawingName = drawing.mid(QStringLiteral("../drawings/").size());
        const QByteArray drawingXml = UnzipEntry(file, "xl/drawings/" + drawingName);
        const QString chartId = Attribute(drawingXml, "c:chart", "r:id");
        ASSERT_FALSE(chartId.isEmpty());
        const QString chart =
            RelTarget(UnzipEntry(file, "xl/drawings/_rels/" + drawingName + ".rels"), chartId);
        ASSERT_TRUE(QRegularExpression("^\\.\\./charts/chart\\d+\\.xml$").match(chart).hasMatch())
            << chart.toStdString();
        const QString chartXml = QString::fromUtf8(UnzipEntry(file, "xl/" + chart.mid(3)));
        EXPECT_TRUE(chartXml.contains("<c:barChart>")) << chart.toStdString();
        // Its values are this sheet's four weeks of 30-day revenue.
        EXPECT_TRUE(chartXml.contains("!$E$10:$E$13</c:f>")) << chartXml.toStdString();
    }
    // 云裳小铺's weeks: 120, missing (an empty cell, never 0), 160, 216.
    const auto cells = ReadSheetCells(file, "xl/worksheets/sheet1.xml");
    const auto value = [&](const char* ref) {
        auto it = cells.find(ref);
        return it == cells.end() ? QString("(empty)") : it->second.value;
    };
    EXPECT_EQ(value("E10"), "120");
    EXPECT_EQ(value("E11"), "(empty)");
    EXPECT_EQ(value("D11"), "(empty)");
    EXPECT_EQ(value("E12"), "160");
    EXPECT_EQ(value("E13"), "216");
    EXPECT_EQ(value("C13"), "3");
}

// Runs headless Chromium on a file: no sandbox as root (it refuses to start
// otherwise), no GPU, a user folder of its own, and every network request
// sent to a closed port.
QByteArray RunChromium(const QString& chromium, const QStringList& what, const QString& page,
                       const QString& profile) {
    QStringList args = {"--headless",
                        "--disable-gpu",
                        "--user-data-dir=" + profile,
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--disable-extensions",
                        "--proxy-server=socks5://127.0.0.1:9",
                        "--hide-scrollbars"};
    if (::geteuid() == 0) args << "--no-sandbox";
    args << what << QUrl::fromLocalFile(page).toString();
    QProcess p;
    p.start(chromium, args);
    if (!p.waitForStarted(10000)) return {};
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

// The vertical bands of the image whose rows hold at least `least` pixels of `colour`.
int BandsOf(const QImage& image, QRgb colour, int least) {
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= 2 &&
                std::abs(qGreen(p) - qGreen(colour)) <= 2 &&
                std::abs(qBlue(p) - qBlue(colour)) <= 2)
                ++count;
        }
        const bool hit = count >= least;
        if (hit && !inBand) ++bands;
        inBand = hit;
    }
    return bands;
}

TEST_F(WeeklyFiles, PageRendersInABrowserWithTitleAndEverySellersChart) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium); the page "
                        "is not opened in a browser";
    const QString page = Save(WeeklyFormat::Html);
    QTemporaryDir profile;
    const QString dom =
        QString::fromUtf8(RunChromium(chromium, {"--dump-dom"}, page, profile.filePath("dom")));
    ASSERT_FALSE(dom.isEmpty()) << "chromium printed no page";
    EXPECT_TRUE(dom.contains("<h1>店铺周报：分组“女装”</h1>")) << dom.left(2000).toStdString();
    EXPECT_EQ(dom.count("<section class=\"seller\">"), 2);
    EXPECT_EQ(dom.count("<svg class=\"chart\""), 2);
    EXPECT_EQ(dom.count("class=\"bar\""), 4);

    const QString shot = QDir(out.path()).filePath("page.png");
    RunChromium(chromium, {"--screenshot=" + shot, "--window-size=820,3000"}, page,
                profile.filePath("shot"));
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no screenshot at " << shot.toStdString();
    int inked = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) inked += qGray(image.pixel(x, y)) < 200;
    EXPECT_GT(inked, 500) << "the page looks blank";
    // A band of bar colour per seller: each seller's chart was drawn.
    const QColor bar(kWeeklyBarColour);
    EXPECT_EQ(BandsOf(image, bar.rgb(), 8), 2);
}

}  // namespace
}  // namespace vekt::testing
