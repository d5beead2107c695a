/*
 * Reads and writes named text values in the Setting table, with a checked number on top for the
 * retention days. KeepDetailsDays and SetKeepDetailsDays go through Get and Set and share one
 * range, but a bad value is read as 0 and refused with an exception on writing.
 */
#include "store/DatabaseSetting.h"

#include <charconv>
#include <stdexcept>

#include "store/Database.h"
#include "store/Query.h"

namespace vekt {

std::optional<std::string> SettingStore::Get(const std::string& name) {
    // Asking for the table first makes a missing table look the same as a missing row; the select
    // would fail without it.
    if (!db_.HasTable("Setting")) return std::nullopt;
    Query q(db_);
    q.Open("select Value from Setting where Name=?", {Value(name)});
    if (q.Eof()) return std::nullopt;
    return q.AsText("Value");
}

void SettingStore::Set(const std::string& name, const std::string& value) {
    Query q(db_);
    q.ExecSQL(
        "insert into Setting (Name, Value) values (?, ?) "
        "on conflict (Name) do update set Value=excluded.Value",
        {Value(name), Value(value)});
}

void SettingStore::Remove(const std::string& name) {
    Query q(db_);
    q.ExecSQL("delete from Setting where Name=?", {Value(name)});
}

int SettingStore::KeepDetailsDays() {
    const std::optional<std::string> text = Get(kKeepDetailsDaysSetting);
    if (!text) return 0;
    int days = 0;
    const char* end = text->data() + text->size();
    // The whole text must be a number in range: "90 days" stops at the blank and "36501" is too
    // large, so both give 0 and are not cut to fit.
    const auto [rest, error] = std::from_chars(text->data(), end, days);
    // A value some other program wrote badly keeps everything.
    if (error != std::errc() || rest != end || days < 0 || days > kMaxKeepDetailsDays) return 0;
    return days;
}

void SettingStore::SetKeepDetailsDays(int days) {
    if (days < 0 || days > kMaxKeepDetailsDays)
        throw std::invalid_argument("the days to keep deal records and reviews are 0 to " +
                                    std::to_string(kMaxKeepDetailsDays));
    Set(kKeepDetailsDaysSetting, std::to_string(days));
}

// A plain insert, meant for a Setting table that does not hold these names yet. The days are
// written as text, the form in which Set stores them.
std::string NewDatabaseSettingsSql() {
    return std::string("insert into Setting (Name, Value) values ('") + kKeepDetailsDaysSetting +
           "', '" + std::to_string(kKeepDetailsDaysForNewDatabase) + "'), ('" +
           kItemSalesFilledSetting + "', 'done')";
}

}  // namespace vekt
