#include "store/RowReader.h"

#include "store/Database.h"
#include "store/StoreBackend.h"
#include "store/StoreError.h"

namespace vekt {

RowReader::RowReader(Database& db, std::string_view sql, const std::vector<Value>& params)
    : cursor_(db.Backend().OpenRows(sql, params)), columns_(cursor_->Columns()) {}

RowReader::~RowReader() = default;

bool RowReader::Next() {
    if (done_) return false;
    bool more = false;
    try {
        more = cursor_->Next();
    } catch (...) {
        done_ = true;
        throw;
    }
    if (!more) {
        done_ = true;
        return false;
    }
    onRow_ = true;
    return true;
}

void RowReader::CheckColumn(int column) const {
    if (done_ || !onRow_) throw StoreError("no current row");
    if (column < 0 || column >= columns_) throw StoreError("no such column number");
}

bool RowReader::IsNull(int column) const {
    CheckColumn(column);
    return cursor_->IsNull(column);
}

std::int64_t RowReader::Integer(int column) const {
    CheckColumn(column);
    return cursor_->Integer(column);
}

double RowReader::Float(int column) const {
    CheckColumn(column);
    return cursor_->Float(column);
}

std::string_view RowReader::TextView(int column) const {
    CheckColumn(column);
    return cursor_->TextView(column);
}

}  // namespace vekt
