#include "app/rig_reports.h"

RigStatusBoard& rigStatus()
{
    static RigStatusBoard board;
    return board;
}

void noteLampLine(RigStatusBoard& board, const std::string& line)
{
    if (line.starts_with("lamps: lost ")) board.report([](RigStatus& s) { s.lampsLost = true; });
    else if (line.starts_with("lamps: ") && line.ends_with(" is back")) board.report([](RigStatus& s) { s.lampsLost = false; });
}
