// CSV records: any bytes parse or give a problem with its line, and the
// records written back with RFC 4180 quoting parse to the same fields.
#include "FuzzInput.h"
#include "text/CsvRecords.h"

namespace {

std::string Quoted(const std::vector<vekt::CsvRecord>& records) {
    std::string out;
    for (const vekt::CsvRecord& record : records) {
        for (std::size_t f = 0; f < record.fields.size(); ++f) {
            if (f) out += ',';
            out += '"';
            for (char c : record.fields[f])
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vekt::CsvParse parsed = vekt::ParseCsv(vekt::fuzz::AsText(data, size));
    if (!parsed.problem.empty()) {
        vekt::fuzz::Require(parsed.records.empty() && parsed.problemLine >= 1,
                            "a problem comes with its line and no records");
        return 0;
    }
    const vekt::CsvParse again = vekt::ParseCsv(Quoted(parsed.records));
    vekt::fuzz::Require(again.problem.empty(), "quoted records parse");
    vekt::fuzz::Require(again.records.size() == parsed.records.size(), "as many records");
    for (std::size_t r = 0; r < again.records.size(); ++r)
        vekt::fuzz::Require(again.records[r].fields == parsed.records[r].fields, "the same fields");
    return 0;
}
