#pragma once

// Running vekt-harvest and vekt-report as programs against the private
// cluster, and a database file with two harvested days of the demo shop.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "demo/DemoMarket.h"

namespace vekt::test {

inline const QString kHarvestProgram = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-harvest");
inline const QString kReportProgram = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-report");

struct Outcome {
    int code = -1;
    QByteArray out, err;
};

// The environment of a program: this process's, without VEKT_DATABASE_URL
// (a test sets it where it means to), plus `extra`.
QProcessEnvironment ProgramEnvironment(const QProcessEnvironment& extra = {});

std::unique_ptr<QProcess> StartProgram(const QString& program, const QStringList& args,
                                       const QProcessEnvironment& extra = {});
Outcome FinishProgram(QProcess& process);
Outcome RunProgram(const QString& program, const QStringList& args,
                   const QProcessEnvironment& extra = {});

// The environment that points the programs' marketplace hosts at `market`.
QProcessEnvironment MarketEnvironment(const demo::DemoMarket& market);

// A database file holding two watched runs of the demo shop (day 0 and day
// 3, so the second raises alerts), its watch list (with an ID gap: the first
// entry was removed) and alert rules for one shop and for every shop. Made
// once per test program; tests only read it.
class HarvestedFile {
public:
    static const HarvestedFile& Shared();
    const QString& Path() const { return path_; }
    const std::string& OldSid() const { return oldSid_; }
    const std::string& NewSid() const { return newSid_; }
    const std::string& Seller() const { return seller_; }
    const std::string& ItemId() const { return itemId_; }

private:
    HarvestedFile();
    Outcome Harvest(const QStringList& args);
    void StartMarket(int day);

    QTemporaryDir dir_;
    QString path_;
    QProcessEnvironment market_env_;
    std::unique_ptr<demo::DemoMarket> market_;
    std::string oldSid_, newSid_, seller_, itemId_;
};

}  // namespace vekt::test
