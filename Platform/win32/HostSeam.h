// Test seam of the host layer: makes chosen host operations fail on purpose, so that every failure
// path of a caller can be walked one step at a time ("fail the 3rd write", "fail every write from the
// 5th on", "fail the 1st open for writing").
//
// The seam is off unless a test arms it. Its state lives once per process (in a small shared library),
// so code linked into other shared libraries, Arkive among them, sees the same settings as the test.
// Steps are counted all the time; the counts start again at HostSeamReset.
#pragma once

#include <cstdint>

namespace Zint {

enum class HostStep {
    Write,        // HostWrite, HostSync, HostTruncate, HostRename, the safe-save writes and commit
    OpenForWrite, // HostOpen with a writing mode, HostCreateExclusive, SafeSaveFile::Open
    Allocation,   // buffers of callers that ask through HostSeamStep (Arkive's work buffers)
};

// Steps of `kind` numbered nth .. nth + count - 1 (the first step after the reset is 1) fail.
// A count of 0 fails every step from nth on.
void HostSeamFail(HostStep kind, uint64_t nth, uint64_t count = 1);

// Disarms every kind and restarts every count.
void HostSeamReset();

// Steps of `kind` since the last reset.
uint64_t HostSeamCount(HostStep kind);

// Counts one step of `kind`; false when that step has to fail.
bool HostSeamStep(HostStep kind);

} // namespace Zint
