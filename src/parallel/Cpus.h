#pragma once

#include <cstddef>
#include <string>

namespace korvani {

// The CPUs this process may keep busy: those its affinity mask allows, cut to the CPU quota of
// its control group when one is set. At least 1. Either may be changed while the program runs;
// a change is seen within a second.
unsigned usableCpus();

// The CPU quota of the control group this process is in (or of any group above it), in whole
// CPUs rounded up, or 0 when none is set. The files are read below root ("" for this system);
// both cgroup versions are understood.
unsigned cgroupCpuLimit(const std::string& root = "");

// How many threads a job of `items` is worth spreading over: one per `perThread` items, no more
// than there are usable CPUs, and 1 for a small job.
unsigned threadsFor(std::size_t items, std::size_t perThread);

}  // namespace korvani
