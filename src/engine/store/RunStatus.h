#pragma once

#include <string_view>

namespace vekt {

// How a harvest run stands, or how it ended: the states of RunInfo.Status.
enum class RunStatus {
    Running,     // under way (or cut off by a kill, until the next open)
    Complete,    // the shop was read in full
    Stopped,     // the user stopped it; what was read stays
    Incomplete,  // a list page, the shop page, a host or the database server was lost
    Blocked,     // the marketplace kept answering as to a robot
};

// The RunInfo.Status text of a state ("running", "complete", ...): what the
// database holds and what the reports' csv and json fields show.
const char* RunStatusName(RunStatus status);
// The state a RunInfo.Status text names. A text that names none (another
// program's value) reads as incomplete, so that it is never taken for a
// complete run.
RunStatus RunStatusFromName(std::string_view name);

// How a listed item of a run was not read in full: the kinds of ItemIssue.Kind.
enum class IssueKind {
    Partial,  // stored, with a default or a cut list
    Failed,   // not stored: its page could not be read, or storing failed
    Blocked,  // not stored: its page, counters or sales service stayed blocked
    Stopped,  // not stored: Stop or quitting came first
};

// The ItemIssue.Kind text of a kind ("partial", "failed", ...).
const char* IssueKindName(IssueKind kind);
// The kind an ItemIssue.Kind text names; a text that names none reads as failed.
IssueKind IssueKindFromName(std::string_view name);

// Why the reading of an item's list of pages ended early, as the
// ItemIssue.Detail of a partial item says it ("review_pages (blocked)").
enum class CutReason { Stopped, Blocked, Failed, Refused };
const char* CutReasonName(CutReason reason);

}  // namespace vekt
