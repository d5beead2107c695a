#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vekt {

// A PCRE2 matcher over byte strings (no UTF mode), with the dot matching line
// breaks. Matches are taken one after another: each search starts where the
// previous match ended (one byte further after an empty match); the first
// search that finds nothing ends the loop. Never share one between threads.
class RegexMatcher {
public:
    explicit RegexMatcher(bool multiLine = false);
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    // The pattern is compiled at the first search after it changes; a
    // pattern that does not compile makes the search throw std::runtime_error.
    void SetPattern(std::string pattern);
    // The subject is copied; the next search starts at its first byte.
    void SetSubject(std::string subject);

    // Finds the next match; false when there is none.
    bool Next();
    // The whole text of the last match.
    std::string_view Match() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekt
