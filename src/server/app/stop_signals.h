#pragma once
// SIGTERM and SIGINT as a request to stop: blocked in every thread (call
// before starting any), then waited for on the main thread alone, so a
// stop never interrupts a write halfway.

namespace lanbeam::server::app {

void block_stop_signals();
// Waits for SIGTERM or SIGINT; returns its number.
int wait_for_stop_signal();

}  // namespace lanbeam::server::app
