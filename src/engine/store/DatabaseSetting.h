#pragma once

#include <optional>
#include <string>

namespace vekt {

class Database;

// Settings that belong to the database rather than to one desk: every program
// and machine that uses the database reads the same value (the Setting table).
//  - KeepDetailsDays: how many days the deal records and reviews of a
//    snapshot are kept ("数据保留"); 0 keeps them for ever. A database made
//    before the setting existed has none, which reads as 0; a new one starts
//    at 90.
//  - ItemSalesFilled / ItemSalesFilledTo: how far the one-time fill of
//    ItemSales from the snapshots already stored has come (ItemSalesStore.h).
inline constexpr const char* kKeepDetailsDaysSetting = "KeepDetailsDays";
inline constexpr int kKeepDetailsDaysForNewDatabase = 90;
inline constexpr int kMaxKeepDetailsDays = 36500;
inline constexpr const char* kItemSalesFilledSetting = "ItemSalesFilled";
inline constexpr const char* kItemSalesFilledToSetting = "ItemSalesFilledTo";

// The named reads and writes of the Setting table. A database that lacks the
// table (a file opened read-only from before it) reads as holding nothing.
class SettingStore {
public:
    explicit SettingStore(Database& db) : db_(db) {}

    std::optional<std::string> Get(const std::string& name);
    void Set(const std::string& name, const std::string& value);
    void Remove(const std::string& name);

    // KeepDetailsDays as a number of days, 0 (for ever) when it is unset or
    // unreadable; SetKeepDetailsDays takes 0 to kMaxKeepDetailsDays.
    int KeepDetailsDays();
    void SetKeepDetailsDays(int days);

private:
    Database& db_;
};

// The rows a new database starts with: retention of 90 days, and no fill of
// ItemSales to do (there is nothing stored yet). In the file's SQL dialect.
std::string NewDatabaseSettingsSql();

}  // namespace vekt
