#pragma once

// Ctrl-C (SIGINT) and SIGTERM end the engine in order. They are blocked in
// every thread from the start and taken by the main thread alone.
void BlockStopSignals();
// Waits up to `milliseconds`; true when a stop signal has arrived.
bool WaitForStopSignal(int milliseconds);
