#pragma once

#include <QDialog>

namespace vekt {

class Database;

// The harvest window: an address, three limits, Start and Stop, and the run
// log. Created at its first use and kept; shown modally from the main
// window's "分析店铺". Closing it does not stop a run.
class TFmReadData : public QDialog {
    Q_OBJECT
public:
    TFmReadData(Database* db, QWidget* parent = nullptr);
    ~TFmReadData() override;

private:
    Database* db_;
};

}  // namespace vekt
