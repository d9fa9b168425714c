#pragma once

#include "panel/labels.h"


[[noreturn]] void startUp();
[[noreturn]] void enterIdle();
[[noreturn]] void shutDown();
// The error handler of every run-time failure: the failing step is skipped by its caller;
// a missing file also gets the default settings file written.
void handleError(int code);
// True while handleError runs; no hot-key handler starts then.
bool errorHandlerActive();

// The caption images, built once at start-up and kept for the run.
const LabelSet& panelLabels();
