#include "CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <stdexcept>

#include "store/Database.h"
#include "store/Query.h"

namespace vekt::test {

QProcessEnvironment ProgramEnvironment(const QProcessEnvironment& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VEKT_DATABASE_URL"));
    for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
    return env;
}

std::unique_ptr<QProcess> StartProgram(const QString& program, const QStringList& args,
                                       const QProcessEnvironment& extra) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(ProgramEnvironment(extra));
    process->start(program, args);
    EXPECT_TRUE(process->waitForStarted()) << program.toStdString();
    return process;
}

Outcome FinishProgram(QProcess& process) {
    Outcome o;
    EXPECT_TRUE(process.waitForFinished(180000));
    o.out = process.readAllStandardOutput();
    o.err = process.readAllStandardError();
    o.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return o;
}

Outcome RunProgram(const QString& program, const QStringList& args,
                   const QProcessEnvironment& extra) {
    return FinishProgram(*StartProgram(program, args, extra));
}

QProcessEnvironment MarketEnvironment(const demo::DemoMarket& market) {
    QProcessEnvironment env;
    const HostSettings h = market.Hosts();
    for (const HostVariable& v : HostVariables())
        if (v.address) env.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    return env;
}

const HarvestedFile& HarvestedFile::Shared() {
    static const HarvestedFile file;
    return file;
}

void HarvestedFile::StartMarket(int day) {
    demo::DemoOptions options;
    options.items = 12;
    options.seed = 9;
    options.day = day;
    if (market_) {
        options.port = market_->Port();
        market_.reset();
    }
    market_ = std::make_unique<demo::DemoMarket>(options);
    market_->Start();
    market_env_ = MarketEnvironment(*market_);
}

Outcome HarvestedFile::Harvest(const QStringList& args) {
    const Outcome o = RunProgram(kHarvestProgram, QStringList{"--db", path_} + args, market_env_);
    if (o.code != 0)
        throw std::runtime_error("vekt-harvest " + args.join(' ').toStdString() +
                                 " failed: " + o.err.toStdString());
    return o;
}

HarvestedFile::HarvestedFile() {
    if (!dir_.isValid()) throw std::runtime_error("cannot make a temporary folder");
    path_ = QDir(dir_.path()).filePath("two-days.hdb");
    Database::CreateFile(path_.toStdString());
    StartMarket(0);
    const QString shop = QString::fromStdString(market_->ShopAddress());
    Harvest({"--watch-add", "http://shop1.taobao.com/"});  // removed below: an ID gap
    Harvest({"--watch-add", shop, "--threads", "4", "--max-buyers", "15"});
    Harvest({"--alert-add", "new_item"});
    Harvest({"--alert-add", "price_drop", "--watch", "2"});
    Harvest({"--alert-add", "sold_out", "--watch", "1"});  // goes with its shop
    Harvest({"--watch-remove", "1"});
    Harvest({"--watch-due", "--all"});
    StartMarket(3);
    Harvest({"--watch-due", "--all"});
    market_.reset();

    Database db(path_.toStdString());
    Query q(db);
    q.Open("select SID, WWName from ShopList order by ID");
    if (q.RecordCount() != 2) throw std::runtime_error("the two runs did not make two snapshots");
    oldSid_ = Query::ToText(q.FieldAt(0, 0));
    newSid_ = Query::ToText(q.FieldAt(1, 0));
    seller_ = Query::ToText(q.FieldAt(0, 1));
    q.Open("select ItemID from ItemList where sid=? order by ID limit 1", {newSid_});
    itemId_ = Query::ToText(q.FieldAt(0, 0));
    q.Open("select count(*) from AlertLog");
    if (Query::ToInteger(q.FieldAt(0, 0)) == 0)
        throw std::runtime_error("the second day raised no alert");
}

}  // namespace vekt::test
