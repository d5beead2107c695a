#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vekt {

// A PCRE2 matcher over byte strings (no UTF mode), with the dot matching line
// breaks. Matches are taken one after another: each search starts where the
// previous match ended (one byte further after an empty match); the first
// search that finds nothing ends the loop. Never share one between threads.
//
// Memory: the compiled pattern is shared by the process, and its match data
// holds one pair of offsets. A search that needs more backtracking room than
// the JIT's stack runs again in the interpreter, whose room is capped at
// kInterpreterHeapKib; that room goes back as soon as the search ends, so a
// matcher kept for a whole item never holds it.
class RegexMatcher {
public:
    explicit RegexMatcher(bool multiLine = false);
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    // The backtracking room the interpreter may take for one search.
    static constexpr unsigned kInterpreterHeapKib = 64 * 1024;

    // The pattern is compiled at the first search after it changes; a
    // pattern that does not compile makes the search throw std::runtime_error.
    void SetPattern(std::string pattern);
    // The subject is copied; the next search starts at its first byte.
    void SetSubject(std::string subject);
    // The subject is the caller's text, read where it lies (an answer of
    // megabytes is not copied): it must stay unchanged until the next
    // SetSubject, SetSubjectView or ClearSubject. The next search starts at
    // its first byte.
    void SetSubjectView(std::string_view subject);
    // Lets go of the subject (and of its copy), so that no view outlives the
    // caller's text.
    void ClearSubject();

    // Finds the next match; false when there is none.
    bool Next();
    // The whole text of the last match.
    std::string_view Match() const;
    // True when the last search ended on a limit of the engine (its
    // backtracking room or its match limit) rather than on finding no
    // match: the subject was not searched to its end.
    bool LimitReached() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Clears a matcher's subject when it goes out of scope, so that a view set
// for one parse never outlives the text it points into.
class SubjectRelease {
public:
    explicit SubjectRelease(RegexMatcher& regex) : regex_(regex) {}
    ~SubjectRelease() { regex_.ClearSubject(); }
    SubjectRelease(const SubjectRelease&) = delete;
    SubjectRelease& operator=(const SubjectRelease&) = delete;

private:
    RegexMatcher& regex_;
};

}  // namespace vekt
