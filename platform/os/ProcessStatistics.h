#pragma once

#include <chrono>
#include <cstdint>

namespace kelvane::os {

// Processor time the current process has used, all of its threads together.
struct ProcessorTimes {
    std::chrono::microseconds UserTime{0};
    std::chrono::microseconds KernelTime{0};
};
ProcessorTimes CurrentProcessorTimes();

// Memory figures of the current process.
struct MemoryStatistics {
    std::uint64_t PeakWorkingSetBytes = 0;
    std::uint64_t PeakVirtualBytes = 0;
    // Heap bytes handed out and not yet freed.
    std::uint64_t HeapInUseBytes = 0;
    // Bytes the heap holds from the system.
    std::uint64_t HeapSizeBytes = 0;
};
MemoryStatistics CurrentMemoryStatistics();

// When the current process started.
std::chrono::system_clock::time_point ProcessStartTime();

}  // namespace kelvane::os
