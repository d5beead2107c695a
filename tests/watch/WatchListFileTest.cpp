// The watch list in a file: export and import give the same list in csv and
// xlsx, importing twice adds nothing, a listed shop takes the file's
// settings, bad rows refuse the whole file with their line or row, and
// workbooks as spreadsheet programs write them (shared and inline strings,
// numbers, times, Booleans) are read.

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "store/Database.h"
#include "store/DateTime.h"
#include "store/WatchStore.h"
#include "text/Gbk.h"
#include "watch/WatchListFile.h"
#include "watch/WatchListImport.h"

namespace vekt::testing {
namespace {

// The settings a file carries, for comparing two lists.
struct Settings {
    // The order of the fields matters: SettingsOf and the expected values below fill them by
    // position, and two swapped int fields would still compile.
    std::string shopUrl, group, schedule;
    int threads, maxBuyers, maxReviews;
    bool enabled;
    // Compares the fields one by one, so a field added to the struct takes part in the comparisons
    // without a change here.
    bool operator==(const Settings&) const = default;
};

// Drops the IDs, run times and results, which differ between databases, and keeps the order of the
// entries. Comparing two of these vectors therefore checks the order of the list too.
std::vector<Settings> SettingsOf(const std::vector<WatchEntry>& entries) {
    std::vector<Settings> out;
    for (const WatchEntry& e : entries)
        out.push_back(
            {e.shopUrl, e.groupName, e.schedule, e.threads, e.maxBuyers, e.maxReviews, e.enabled});
    return out;
}

// GoogleTest finds this function through the namespace of Settings, and a failed comparison then
// prints readable fields instead of raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << s.shopUrl << "|" << s.group << "|" << s.schedule << "|" << s.threads << "|"
        << s.maxBuyers << "|" << s.maxReviews << "|" << s.enabled;
}

// Writes a zip of the given parts, as a spreadsheet program saves an .xlsx.
void WriteZip(const std::string& path, const std::map<std::string, std::string>& parts) {
    // Mode 0 creates the file anew, so a second call with the same path replaces the workbook. The
    // ASSERT macros need a function returning void, and a failure leaves this helper but not the
    // test that called it.
    zipFile zip = zipOpen64(path.c_str(), 0);
    ASSERT_TRUE(zip);
    for (const auto& [name, text] : parts) {
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size()));
        zipCloseFileInZip(zip);
    }
    // Writes the zip's central directory; without it the file is not a complete archive.
    zipClose(zip, nullptr);
}

// The default namespace covers the sheet elements, and the prefix r is needed for the r:id
// attribute in workbook.xml. The space at the end of the first piece separates the two attributes
// once the literals are joined.
constexpr const char* kSheetNs =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// A workbook whose one sheet is `part` with `rows` (<row> elements), and shared strings.
std::map<std::string, std::string> Workbook(const std::string& rows,
                                            const std::string& sharedItems = {},
                                            const std::string& part = "worksheets/sheet1.xml") {
    // A reader gets to the sheet in steps: the r:id "rId7" in workbook.xml leads to the
    // relationship of that name, whose target is relative to xl/ and names the part. The rows are
    // inserted as they are, so the caller must pass XML that is already escaped.
    std::map<std::string, std::string> parts = {
        {"xl/workbook.xml",
         std::string("<workbook ") + kSheetNs +
             R"(><sheets><sheet name="店铺" sheetId="1" r:id="rId7"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId7" Type="worksheet" Target=")" +
             part + R"("/></Relationships>)"},
        {"xl/" + part, std::string("<worksheet ") + kSheetNs + "><sheetData>" + rows +
                           "</sheetData></worksheet>"}};
    // The part is added when there are strings to share, and no relationship points to it: the
    // reader has to find it by its usual name.
    if (!sharedItems.empty())
        parts["xl/sharedStrings.xml"] =
            std::string("<sst ") + kSheetNs + ">" + sharedItems + "</sst>";
    return parts;
}

// Works on the library directly, without the program: each test starts with an empty database
// a.hdb in a temporary folder of its own, and files and further databases go next to it.
class WatchListFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = OpenFresh("a.hdb");
    }
    // The file has to be created before it is opened. Within a test each name is used once, which
    // is what makes the database empty.
    std::unique_ptr<Database> OpenFresh(const QString& name) {
        const std::string path = Path(name);
        Database::CreateFile(path);
        return std::make_unique<Database>(path);
    }
    std::string Path(const QString& name) const {
        return QDir(dir_.path()).filePath(name).toStdString();
    }
    // Opened without text mode, so bytes and line ends reach the file unchanged; the GBK and
    // line-number tests depend on that. An existing file is cut to nothing first, and the file is
    // closed by the time the caller has the path.
    std::string WriteText(const QString& name, const std::string& text) {
        QFile file(QString::fromStdString(Path(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return Path(name);
    }
    // What vekt-harvest --watch-import does: read, then import unless a row is bad.
    WatchImportResult Import(Database& db, const std::string& path) {
        const WatchListRead read = ReadWatchListFile(path);
        // Returns before the database is touched, with zero added, updated and unchanged, so one
        // bad row keeps back the good ones too.
        if (!read.problems.empty()) return {0, 0, 0, read.problems};
        return ImportWatchList(db, read.rows, NowDateTime());
    }
    // Stores three shops, which get the IDs 1 to 3 in an empty database. They cover the awkward
    // values: Chinese text, commas and quotes, an empty group, a disabled entry, limits of 0 and
    // the top thread count of 30.
    void AddSample(Database& db) {
        WatchStore store(db);
        const auto add = [&](std::string url, std::string group, std::string schedule, int threads,
                             int buyers, int reviews, bool enabled) {
            WatchEntry e;
            e.shopUrl = std::move(url);
            e.groupName = std::move(group);
            e.schedule = std::move(schedule);
            e.threads = threads;
            e.maxBuyers = buyers;
            e.maxReviews = reviews;
            e.enabled = enabled;
            // The same fixed time for all three, so a test can tell whether an import left the
            // next run alone or worked it out again.
            e.nextRunAt = "2026-12-16 08:00:00.000";
            store.AddEntry(e);
        };
        add("shop1.taobao.com/", "客户甲", "daily 08:30", 6, 300, 300, true);
        add("http://shop2.taobao.com/?a=1,b=\"2\"", "客户乙, \"VIP\"", "every 6 hours", 3, 0, 50,
            false);
        add("http://shop3.tmall.com/", "", "every 1 hour", 30, 1000000000, 0, true);
    }

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
};

TEST_F(WatchListFileTest, ExportThenImportGivesTheSameListAndASecondImportAddsNothing) {
    AddSample(*db_);
    const std::vector<Settings> original = SettingsOf(WatchStore(*db_).Entries());
    for (const QString& name : {QStringLiteral("list.csv"), QStringLiteral("list.xlsx")}) {
        SCOPED_TRACE(name.toStdString());
        WriteWatchListFile(Path(name), WatchStore(*db_).Entries());
        // A separate database for each format, such as fresh-list.csv.hdb, so the xlsx round does
        // not find the shops of the csv round.
        auto fresh = OpenFresh("fresh-" + name + ".hdb");
        const WatchImportResult first = Import(*fresh, Path(name));
        ASSERT_TRUE(first.problems.empty()) << first.problems.front();
        EXPECT_EQ(first.added, 3);
        EXPECT_EQ(SettingsOf(WatchStore(*fresh).Entries()), original);

        // An import that changes no setting must not move the next run either; otherwise importing
        // the same file again and again would keep putting off the runs.
        const std::vector<WatchEntry> before = WatchStore(*fresh).Entries();
        const WatchImportResult second = Import(*fresh, Path(name));
        EXPECT_EQ(second.added + second.updated, 0);
        EXPECT_EQ(second.unchanged, 3);
        const std::vector<WatchEntry> after = WatchStore(*fresh).Entries();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].nextRunAt, before[i].nextRunAt);
    }
    // The csv is UTF-8 with a byte-order mark and a header, quoted as RFC 4180 says.
    QFile csv(QString::fromStdString(Path("list.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    const QString text = QString::fromUtf8(bytes);
    // The mark is checked on the raw bytes because QString::fromUtf8 drops it, which is also why
    // the text below starts directly with the header.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("shop_url,group,schedule,threads,max_buyers,max_reviews,enabled\r\n")));
    // A field with a comma or quote is put in quotes and its own quotes are doubled: b="2" becomes
    // b=""2"", and the closing quote of the field makes three in a row.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\"http://shop2.taobao.com/?a=1,b=\"\"2\"\"\",\"客户乙, \"\"VIP\"\"\",every 6 hours,3,0,50,"
        "false\r\n")))
        << text.toStdString();
}

TEST_F(WatchListFileTest, AListedShopTakesTheFileSettingsAndTheRestStays) {
    AddSample(*db_);
    WatchStore store(*db_);
    WatchEntry ran = *store.Entry(3);
    // Gives shop 3 a past run at 07:00 but keeps its next run at 08:00, so the changed schedule
    // below has a last run to count from.
    ran.lastRunAt = "2026-12-16 07:00:00.000";
    store.Finish(3, "", {"", "", WatchStatus::Complete, 0, ran.lastRunAt, ran.nextRunAt});
    // Another spelling of shops 1 and 3; no threads column: the threads stay.
    const std::string file = WriteText("edit.csv",
                                       "group,shop_url,schedule,enabled\n"
                                       "客户丙,HTTP://Shop1.Taobao.com,daily 08:30,true\n"
                                       ",http://shop3.tmall.com,every 2 hours,false\n"
                                       "新客户,shop4.taobao.com,,\n");
    const WatchImportResult result = Import(*db_, file);
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    // shop4 is new, and shops 1 and 3 are matched despite the different spelling of their
    // addresses. shop2 is not in the file and counts as neither updated nor removed.
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.updated, 2);
    const std::vector<WatchEntry> entries = store.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].shopUrl, "shop1.taobao.com/");  // the address as it was typed first
    EXPECT_EQ(entries[0].groupName, "客户丙");
    EXPECT_EQ(entries[0].nextRunAt, "2026-12-16 08:00:00.000");  // the schedule is the same
    EXPECT_EQ(entries[1].groupName, "客户乙, \"VIP\"");          // not in the file
    // The 30 from AddSample and not the default of 6: a column missing from the file leaves the
    // stored value alone.
    EXPECT_EQ(entries[2].threads, 30);
    EXPECT_EQ(entries[2].schedule, "every 2 hours");
    EXPECT_FALSE(entries[2].enabled);
    // 07:00 plus the new two hours gives 09:00, in place of the 08:00 that was stored.
    EXPECT_EQ(entries[2].nextRunAt, "2026-12-16 09:00:00.000");  // counted from the last run
    EXPECT_EQ(entries[3].groupName, "新客户");
    EXPECT_EQ(entries[3].schedule, "every 24 hours");  // an empty cell: the default
    EXPECT_TRUE(entries[3].enabled);
}

TEST_F(WatchListFileTest, ABadRowRefusesTheWholeFileWithItsLine) {
    AddSample(*db_);
    const std::vector<Settings> before = SettingsOf(WatchStore(*db_).Entries());
    const std::string good = "shop_url,group,schedule,threads\nshop7.taobao.com,A,6h,2\n";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"shop_url,colour\nshop7.taobao.com,red\n",
         "line 1 (the header): unknown column \"colour\""},
        {"group\nA\n", "no shop_url column"},
        {"shop_url,threads,threads\nshop7.taobao.com,1,2\n", "threads is there twice"},
        {good + "shop8.taobao.com,B,6h,abc\n", "line 3: threads must be a whole number"},
        {good + "shop8.taobao.com,B,6h,31\n",
         "line 3: threads must be a whole number from 1 to 30"},
        {good + "shop8.taobao.com,B,sometimes,2\n",
         "line 3: schedule: \"sometimes\" is not a schedule"},
        {good + "shop8.taobao.com,B,daily 24:00,2\n", "line 3: schedule:"},
        {good + ",B,6h,2\n", "line 3: shop_url is empty"},
        {good + "https://shop8.taobao.com,B,6h,2\n",
         "line 3: shop_url \"https://shop8.taobao.com\" is not an http:// address"},
        {good + "ftp://shop8.taobao.com,B,6h,2\n", "is not an http:// address"},
        {good + "shop8.taobao.com,B,6h,2,extra\n",
         "line 3: a value in column 5, which has no name"},
        {"shop_url,enabled\nshop8.taobao.com,maybe\n", "line 2: enabled must be true or false"},
        {"shop_url,max_buyers\nshop8.taobao.com,-1\n", "line 2: max_buyers must be a whole number"},
        // A quoted line break: the bad row is on line 4.
        {"shop_url,group\nshop7.taobao.com,\"two\nlines\"\nshop8.taobao.com,\"a\"b\n",
         "line 4 has text after the closing quote"},
        {"shop_url\n\"shop7.taobao.com\n", "line 2 has a quote that is never closed"},
        {good + "http://SHOP7.taobao.com/,B,6h,2\n",
         "line 3: the shop http://SHOP7.taobao.com/ is in the file already, at line 2"},
        {"", "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WatchImportResult result = Import(*db_, WriteText("bad.csv", c.text));
        ASSERT_FALSE(result.problems.empty());
        // A file can have several problems, so the fragment is looked for in all of them joined
        // together.
        std::string all;
        for (const std::string& p : result.problems) all += p + "\n";
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
        // Checked after each case, as most files also hold a good row for shop7 that must not have
        // been stored.
        EXPECT_EQ(SettingsOf(WatchStore(*db_).Entries()), before);
    }
}

TEST_F(WatchListFileTest, FilesThatAreNotAListOfShopsGetAMessage) {
    // The file does not exist, but its ending is refused before anything is opened; missing.csv
    // below has a fitting ending and so gets as far as the reading.
    EXPECT_EQ(ReadWatchListFile(Path("list.txt")).problems,
              std::vector<std::string>{"not a .csv or .xlsx file"});
    EXPECT_NE(ReadWatchListFile(Path("missing.csv")).problems.front().find("cannot read the file"),
              std::string::npos);
    // The ending decides how a file is read: this is good csv text, but as .xlsx it has to be a
    // zip archive.
    const std::string notZip = WriteText("text.xlsx", "shop_url\nshop1.taobao.com\n");
    EXPECT_NE(ReadWatchListFile(notZip).problems.front().find("not a zip archive"),
              std::string::npos);
    WriteZip(Path("nosheet.xlsx"), {{"readme.txt", "hello"}});
    EXPECT_NE(ReadWatchListFile(Path("nosheet.xlsx")).problems.front().find("holds no worksheet"),
              std::string::npos);
    auto broken = Workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>shop_url</t></is></c>");
    // The two closing tags that Workbook adds take up 24 characters, so cutting 30 also removes
    // the last 6 of the cell, and the sheet ends in the middle of the tag that closes "is".
    broken["xl/worksheets/sheet1.xml"].resize(broken["xl/worksheets/sheet1.xml"].size() - 30);
    WriteZip(Path("broken.xlsx"), broken);
    EXPECT_NE(ReadWatchListFile(Path("broken.xlsx")).problems.front().find("not well-formed XML"),
              std::string::npos);
}

TEST_F(WatchListFileTest, ReadsWorkbooksAndCsvAsSpreadsheetProgramsSaveThem) {
    // Shared strings (one in rich-text runs with a phonetic guide), an inline
    // string, numbers for the limits, 08:30 as the fraction of a day it becomes
    // when typed into a cell, a Boolean, a row number that skips empty rows,
    // and a sheet part of another name.
    const std::string shared =
        "<si><t>shop_url</t></si><si><t>group</t></si><si><t>schedule</t></si>"
        "<si><t>threads</t></si><si><t>enabled</t></si><si><t>max_buyers</t></si>"
        "<si><r><t>客户</t></r><r><rPh><t>kehu</t></rPh><t>甲</t></r></si>"
        "<si><t>shop1.taobao.com/</t></si>";
    // A cell with t="s" holds an index into the shared strings, counted from 0: A2 with 7 is
    // shop1.taobao.com/ and B2 with 6 is the group in two runs. E2 is the Boolean 0, and D5 has a
    // formula whose stored result 2 is what gets read.
    const std::string rows =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
        R"(<c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c>)"
        R"(<c r="F1" t="s"><v>5</v></c></row>)"
        R"(<row r="2"><c r="A2" t="s"><v>7</v></c><c r="B2" t="s"><v>6</v></c>)"
        R"(<c r="C2" s="3"><v>0.35416666666666669</v></c><c r="D2"><v>4</v></c>)"
        R"(<c r="E2" t="b"><v>0</v></c><c r="F2"><v>0</v></c></row>)"
        R"(<row r="5"><c r="A5" t="inlineStr"><is><t>http://shop2.taobao.com/</t></is></c>)"
        R"(<c r="C5"><v>12</v></c><c r="D5" t="str"><f>1+1</f><v>2</v></c></row>)"
        R"(<row r="6"><c r="A6" t="inlineStr"><is><t>shop3.taobao.com</t></is></c>)"
        R"(<c r="D6"><v>2.5</v></c></row>)";
    // The Chinese part name means the sheet cannot be found by guessing sheet1.xml; the
    // relationship has to be followed.
    WriteZip(Path("typed.xlsx"), Workbook(rows, shared, "worksheets/店铺.xml"));
    const WatchListRead bad = ReadWatchListFile(Path("typed.xlsx"));
    // One problem, so the rows above were read without complaint. The message says row 6, from the
    // row's r attribute, although it is the fourth row element in the sheet.
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_EQ(bad.problems.front(),
              "row 6: threads must be a whole number from 1 to 30, not \"2.5\"");

    // Writes the same file again without row 6, so that the rest can be imported.
    WriteZip(Path("typed.xlsx"),
             Workbook(rows.substr(0, rows.find("<row r=\"6\">")), shared, "worksheets/店铺.xml"));
    const WatchImportResult result = Import(*db_, Path("typed.xlsx"));
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    const std::vector<WatchEntry> entries = WatchStore(*db_).Entries();
    ASSERT_EQ(entries.size(), 2u);
    // 0.35416666666666669 of a day is 8.5 hours, hence daily 08:30. The phonetic text kehu is not
    // part of the group name, and max_reviews, which has no column, takes the default 300.
    EXPECT_EQ(SettingsOf(entries).front(),
              (Settings{"shop1.taobao.com/", "客户甲", "daily 08:30", 4, 0, 300, false}));
    // The plain number 12 in the schedule column means hours. The row has no cells for group,
    // enabled and max_buyers, so they become empty, true and 300.
    EXPECT_EQ(SettingsOf(entries).back(),
              (Settings{"http://shop2.taobao.com/", "", "every 12 hours", 2, 300, 300, true}));

    // A csv saved by a Chinese spreadsheet program: GBK, LF line ends, the
    // schedule as people write it, rows of empty cells below the last.
    const std::string gbk = Utf8ToGbk(
        "shop_url,group,schedule,enabled\nshop5.taobao.com,客户乙,每天 ０８：００,是\n"
        "shop6.taobao.com,客户乙,每6小时,否\n,,,\n,,,\n");
    // The bytes carry no mark of their encoding, so the reader itself has to tell GBK from UTF-8.
    ASSERT_TRUE(Import(*db_, WriteText("gbk.csv", gbk)).problems.empty());
    const std::vector<WatchEntry> all = WatchStore(*db_).Entries();
    // Two shops from the workbook and two from this csv; the rows of bare commas are skipped
    // instead of being reported as having an empty shop_url.
    ASSERT_EQ(all.size(), 4u);
    // The full-width digits and colon become a plain 08:00, and 是 is read as true. The address is
    // stored as typed, without a scheme or slash, and the missing columns give 6 threads and
    // limits of 300.
    EXPECT_EQ(SettingsOf(all)[2],
              (Settings{"shop5.taobao.com", "客户乙", "daily 08:00", 6, 300, 300, true}));
    EXPECT_EQ(all[3].schedule, "every 6 hours");
    EXPECT_FALSE(all[3].enabled);
}

}  // namespace
}  // namespace vekt::testing
