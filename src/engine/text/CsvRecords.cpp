#include "text/CsvRecords.h"

namespace vekt {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Walks the text once, a character at a time, and keeps the line count for
// messages (a quoted line break counts too).
class CsvScanner {
public:
    explicit CsvScanner(std::string_view text) : text_(text) {
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
    }

    CsvParse Run() {
        CsvParse out;
        while (pos_ < text_.size()) {
            CsvRecord record;
            record.line = line_;
            if (!ReadRecord(record.fields)) {
                out.problem = problem_;
                out.problemLine = problemLine_;
                out.records.clear();
                return out;
            }
            const bool blank = record.fields.size() == 1 && record.fields.front().empty();
            if (!blank) out.records.push_back(std::move(record));
        }
        return out;
    }

private:
    // One record, up to and past its line end.
    bool ReadRecord(std::vector<std::string>& fields) {
        for (;;) {
            std::string field;
            if (!ReadField(field)) return false;
            fields.push_back(std::move(field));
            if (pos_ >= text_.size()) return true;
            const char c = text_[pos_];
            if (c == ',') {
                ++pos_;
                continue;
            }
            SkipLineEnd();
            return true;
        }
    }

    bool ReadField(std::string& field) {
        if (pos_ < text_.size() && text_[pos_] == '"') return ReadQuoted(field);
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ',' || c == '\n' || c == '\r') break;
            if (c == '"') return Fail("a quote inside a field that does not start with one");
            field += c;
            ++pos_;
        }
        return true;
    }

    bool ReadQuoted(std::string& field) {
        const int opened = line_;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) {
                line_ = opened;
                return Fail("a quote that is never closed");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (c == '\n') ++line_;
            field += c;
        }
        if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r')
            return Fail("text after the closing quote of a field");
        return true;
    }

    void SkipLineEnd() {
        if (text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++line_;
    }

    bool Fail(const char* why) {
        problem_ = why;
        problemLine_ = line_;
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::string problem_;
    int problemLine_ = 0;
};

}  // namespace

CsvParse ParseCsv(std::string_view text) {
    return CsvScanner(text).Run();
}

}  // namespace vekt
