#pragma once

// vekt-report run as a program by the tests: its exit code and its output.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vekt::testing {

inline const QString kReportProgram = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-report");

struct ReportOutcome {
    int code = -1;  // -1: it did not start, crashed or did not end within a minute
    QByteArray out, err;
};

// Runs `program` (vekt-report unless told) with `before` and then `args`.
inline ReportOutcome RunReport(const QStringList& args, const QString& program = kReportProgram,
                               const QStringList& before = {}) {
    QProcess p;
    p.start(program, before + args);
    ReportOutcome o;
    if (!p.waitForStarted() || !p.waitForFinished(60000)) return o;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return o;
}

}  // namespace vekt::testing
