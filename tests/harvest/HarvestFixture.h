#pragma once

// A harvest run over a database in a temporary folder and a fake marketplace.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "FakeMarket.h"
#include "common/SpinUntil.h"
#include "harvest/HarvestRun.h"
#include "store/Database.h"
#include "store/Query.h"

namespace vekt::testing {

class HarvestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const std::string path = QDir(dir_.path()).filePath("harvest.hdb").toStdString();
        Database::CreateFile(path);
        db_ = std::make_unique<Database>(path);
    }
    void TearDown() override { run_.reset(); }

    HarvestRun& Run() {
        if (!run_) {
            run_ = std::make_unique<HarvestRun>(*db_, market_.Hosts());
            run_->SetPauses(RunPauses::None());
            QObject::connect(run_.get(), &HarvestRun::runCompleted,
                             [this](const QString& sid) { completedSids_.push_back(sid); });
            QObject::connect(run_.get(), &HarvestRun::shopReaderDone,
                             [this](ShopReaderResult code) { readerResult_ = code; });
        }
        return *run_;
    }

    std::string ShopAddress(const std::string& userId) const {
        return market_.Address("shop" + userId + ".taobao") + "/";
    }

    // Spins the event loop until `done` holds (a generous guard stops a hung
    // run from hanging the test program).
    template <typename Pred>
    bool SpinUntil(Pred done, int guardMs = 120000) {
        return testing::SpinUntil(done, guardMs);
    }

    // Until the current run is complete and every worker thread has ended.
    bool RunToEnd() {
        return SpinUntil([&] { return !Run().Running() && Run().ActiveWorkers() == 0; });
    }

    bool LogHas(const QString& text) const {
        for (const auto& line : run_->LogLines())
            if (line.endsWith(text)) return true;
        return false;
    }
    int LogCount(const QString& text) const {
        int n = 0;
        for (const auto& line : run_->LogLines())
            if (line.endsWith(text)) ++n;
        return n;
    }

    std::int64_t Count(const std::string& sql, const std::string& param = {}) {
        Query q(*db_);
        if (param.empty())
            q.Open(sql);
        else
            q.Open(sql, {Value(param)});
        return q.Eof() ? -1 : Query::ToInteger(q.FieldAt(0, 0));
    }

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    FakeMarket market_;
    std::unique_ptr<HarvestRun> run_;
    std::vector<QString> completedSids_;
    std::optional<ShopReaderResult> readerResult_;
};

}  // namespace vekt::testing
