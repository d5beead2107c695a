#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vekt {

// The columns of a result or a table, in order, with their indexes found by
// name without regard to ASCII letter case. A name is hashed and compared
// as it is written: no lower-case copy is made to look it up.
class ColumnNames {
public:
    ColumnNames() = default;
    explicit ColumnNames(std::vector<std::string> names);

    const std::vector<std::string>& Names() const { return names_; }
    std::size_t Size() const { return names_.size(); }
    const std::string& operator[](std::size_t i) const { return names_[i]; }
    // The first column of that name; -1 when there is none.
    int IndexOf(std::string_view name) const;

private:
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::vector<std::string> names_;
    std::unordered_map<std::string, int, FoldedHash, FoldedEqual> index_;
};

}  // namespace vekt
