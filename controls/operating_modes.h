#pragma once

void toggleAuto();
void toggleManual();
void runRunningLight();
