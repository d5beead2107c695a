#include "harvest/window/FmReadData.h"

// Placeholder until the harvest window lands.
namespace vekt {

TFmReadData::TFmReadData(Database* db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("FmReadData");
}

TFmReadData::~TFmReadData() = default;

}  // namespace vekt
