#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/RegexMatcher.h"

#include <pcre2.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vekt {
namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// The interpreter's settings: its backtracking room capped (PCRE2's own cap
// is 20 GB), so that one hostile subject cannot take the machine's memory.
pcre2_match_context* InterpreterContext() {
    static const std::unique_ptr<pcre2_match_context, MatchContextFree> context = [] {
        std::unique_ptr<pcre2_match_context, MatchContextFree> made(
            pcre2_match_context_create(nullptr));
        if (made) pcre2_set_heap_limit(made.get(), RegexMatcher::kInterpreterHeapKib);
        return made;
    }();
    return context.get();
}

using SharedCode = std::shared_ptr<const pcre2_code>;

// Compiled patterns of the whole process, by options and text. The readers
// of every item run the same few patterns, and compiling (JIT included)
// costs far more than matching a page, so each is compiled once. A compiled
// pattern is read-only and may be matched from several threads at once.
class PatternCache {
public:
    SharedCode Find(uint32_t options, const std::string& pattern) {
        std::lock_guard lock(mutex_);
        auto found = codes_.find({options, pattern});
        return found == codes_.end() ? nullptr : found->second;
    }
    void Keep(uint32_t options, const std::string& pattern, SharedCode code) {
        std::lock_guard lock(mutex_);
        // Bounded: a caller building patterns from data cannot fill memory.
        // Matchers hold their own reference, so dropping entries is safe.
        if (codes_.size() >= kMaxPatterns) codes_.clear();
        codes_.emplace(std::make_pair(options, pattern), std::move(code));
    }

private:
    static constexpr std::size_t kMaxPatterns = 64;
    std::mutex mutex_;
    std::map<std::pair<uint32_t, std::string>, SharedCode> codes_;
};

PatternCache& Patterns() {
    static PatternCache cache;
    return cache;
}

SharedCode CompilePattern(uint32_t options, const std::string& pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                      &errorCode, &errorOffset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        throw std::runtime_error("Regular expression \"" + pattern + "\" does not compile at " +
                                 std::to_string(errorOffset) + ": " +
                                 reinterpret_cast<const char*>(message));
    }
    // The readers run a few patterns over long pages; JIT makes that cheap.
    // Where JIT is not available the interpreter does the same work.
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    return SharedCode(compiled, CodeFree{});
}

}  // namespace

struct RegexMatcher::Impl {
    uint32_t options = PCRE2_DOTALL;
    std::string pattern;
    std::string owned;         // the subject's copy, when SetSubject made one
    std::string_view subject;  // what is searched: `owned`, or the caller's text
    SharedCode code;           // null until the pattern is compiled
    std::unique_ptr<pcre2_match_data, MatchDataFree> matchData;
    size_t nextStart = 0;  // where the next search begins
    bool exhausted = false;
    bool limitReached = false;
    size_t matchBegin = 0;
    size_t matchEnd = 0;

    // Moves on past the match whose offsets are set; returns true.
    bool TookMatch() {
        if (matchEnd < matchBegin) matchEnd = matchBegin;  // \K tricks; keep it sane
        nextStart = matchEnd > matchBegin ? matchEnd : matchEnd + 1;
        return true;
    }
    void StartOver() {
        nextStart = 0;
        exhausted = false;
        limitReached = false;
        matchBegin = matchEnd = 0;
    }
    // A fresh match data block: the interpreter keeps the backtracking room
    // of its last search in the block, and a deep search must not leave it
    // with the matcher.
    void RenewMatchData() {
        matchData.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        if (!matchData) throw std::bad_alloc();
    }

    // The pattern's compiled form, from the process's cache when another
    // matcher compiled it already.
    void Compile() {
        SharedCode found = Patterns().Find(options, pattern);
        if (!found) {
            found = CompilePattern(options, pattern);
            Patterns().Keep(options, pattern, found);
        }
        code = std::move(found);
        RenewMatchData();
    }
};

RegexMatcher::RegexMatcher(bool multiLine) : impl_(std::make_unique<Impl>()) {
    if (multiLine) impl_->options |= PCRE2_MULTILINE;
}

RegexMatcher::~RegexMatcher() = default;

void RegexMatcher::SetPattern(std::string pattern) {
    // The same text again (a reader sets its pattern for every page) keeps
    // the compiled pattern and its match data.
    if (pattern != impl_->pattern) {
        impl_->pattern = std::move(pattern);
        impl_->code.reset();
        impl_->matchData.reset();
    }
    impl_->StartOver();
}

void RegexMatcher::SetSubject(std::string subject) {
    impl_->owned = std::move(subject);
    impl_->subject = impl_->owned;
    impl_->StartOver();
}

void RegexMatcher::SetSubjectView(std::string_view subject) {
    // A copy left by SetSubject goes now, with its memory.
    std::string().swap(impl_->owned);
    impl_->subject = subject;
    impl_->StartOver();
}

void RegexMatcher::ClearSubject() {
    SetSubjectView({});
}

bool RegexMatcher::Next() {
    Impl& d = *impl_;
    if (!d.code) d.Compile();
    if (d.exhausted || d.nextStart > d.subject.size()) {
        d.exhausted = true;
        return false;
    }
    // An empty view may have no address, which PCRE2 takes for an error.
    const auto text = reinterpret_cast<PCRE2_SPTR>(d.subject.empty() ? "" : d.subject.data());
    int rc = pcre2_match(d.code.get(), text, d.subject.size(), d.nextStart, 0, d.matchData.get(),
                         nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {  // the interpreter has no such small stack
        rc = pcre2_match(d.code.get(), text, d.subject.size(), d.nextStart, PCRE2_NO_JIT,
                         d.matchData.get(), InterpreterContext());
        if (rc >= 0) {
            // The match's offsets are taken before the block goes.
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(d.matchData.get());
            d.matchBegin = ovector[0];
            d.matchEnd = ovector[1];
        }
        d.RenewMatchData();
        if (rc >= 0) return d.TookMatch();
    }
    if (rc < 0) {
        // No match, or a limit of the engine reached: either way the loop
        // ends, and the caller can tell which.
        d.exhausted = true;
        d.limitReached = rc != PCRE2_ERROR_NOMATCH;
        d.matchBegin = d.matchEnd = 0;
        return false;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(d.matchData.get());
    d.matchBegin = ovector[0];
    d.matchEnd = ovector[1];
    return d.TookMatch();
}

std::string_view RegexMatcher::Match() const {
    return impl_->subject.substr(impl_->matchBegin, impl_->matchEnd - impl_->matchBegin);
}

bool RegexMatcher::LimitReached() const {
    return impl_->limitReached;
}

}  // namespace vekt
