/*
 * Keeps one board, built on first use, and sets its lampsLost flag from reports that carry a
 * change.
 */
#include "app/rig_reports.h"

RigStatusBoard& rigStatus()
{
    static RigStatusBoard board;
    return board;
}

void noteLampReport(RigStatusBoard& board, const DeviceReport& report)
{
    if (report.change == DeviceReport::Change::None) return;
    const bool lost = report.change == DeviceReport::Change::Lost;
    board.report([lost](RigStatus& s) { s.lampsLost = lost; });
}
