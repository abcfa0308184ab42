// Counts the heap allocations made through operator new by the calling thread: linking this
// library replaces the global allocation functions of the benchmark.
#pragma once

namespace glintry::bench {

// Allocations made so far by the calling thread.
long ThreadAllocations();

}  // namespace glintry::bench
