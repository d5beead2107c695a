#include "store/ColumnNames.h"

#include "text/AsciiCase.h"

namespace vekt {

ColumnNames::ColumnNames(std::vector<std::string> names) : names_(std::move(names)) {
    index_.reserve(names_.size());
    // emplace keeps the first of equal names.
    for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], static_cast<int>(i));
}

int ColumnNames::IndexOf(std::string_view name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? -1 : found->second;
}

std::size_t ColumnNames::FoldedHash::operator()(std::string_view name) const {
    // FNV-1a over the lower-cased bytes.
    std::size_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= AsciiLower(static_cast<unsigned char>(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool ColumnNames::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return EqualsIgnoringAsciiCase(a, b);
}

}  // namespace vekt
