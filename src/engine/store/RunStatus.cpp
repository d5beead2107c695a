#include "store/RunStatus.h"

namespace vekt {

// The one place that spells the stored state texts.

const char* RunStatusName(RunStatus status) {
    switch (status) {
        case RunStatus::Running:
            return "running";
        case RunStatus::Complete:
            return "complete";
        case RunStatus::Stopped:
            return "stopped";
        case RunStatus::Incomplete:
            return "incomplete";
        case RunStatus::Blocked:
            return "blocked";
    }
    return "incomplete";
}

RunStatus RunStatusFromName(std::string_view name) {
    for (const RunStatus status : {RunStatus::Running, RunStatus::Complete, RunStatus::Stopped,
                                   RunStatus::Incomplete, RunStatus::Blocked})
        if (name == RunStatusName(status)) return status;
    return RunStatus::Incomplete;
}

const char* IssueKindName(IssueKind kind) {
    switch (kind) {
        case IssueKind::Partial:
            return "partial";
        case IssueKind::Failed:
            return "failed";
        case IssueKind::Blocked:
            return "blocked";
        case IssueKind::Stopped:
            return "stopped";
    }
    return "failed";
}

IssueKind IssueKindFromName(std::string_view name) {
    for (const IssueKind kind :
         {IssueKind::Partial, IssueKind::Failed, IssueKind::Blocked, IssueKind::Stopped})
        if (name == IssueKindName(kind)) return kind;
    return IssueKind::Failed;
}

const char* CutReasonName(CutReason reason) {
    switch (reason) {
        case CutReason::Stopped:
            return "stopped";
        case CutReason::Blocked:
            return "blocked";
        case CutReason::Failed:
            return "failed";
        case CutReason::Refused:
            return "refused";
    }
    return "failed";
}

}  // namespace vekt
