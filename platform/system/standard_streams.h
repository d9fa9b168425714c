#pragma once
// A launcher may start the program with standard input, output or error closed. The next file
// opened would then take descriptor 0, 1 or 2: the trace, or an X connection, into which the
// start-up line would be written. /dev/null goes onto each closed one first, as daemons do.

// Call first thing in main.
void openClosedStandardStreams();
