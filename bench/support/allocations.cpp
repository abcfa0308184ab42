// Counting replacements of the global allocation functions.
#include "support/allocations.h"

#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Per thread, so counting needs no lock and other threads' allocations stay out.
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  // malloc(0) may return null, which would throw below, so size 0 asks for 1 byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Pairs with the malloc above; frees never lower the count.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace glintry::bench {

long ThreadAllocations() { return allocations; }

}  // namespace glintry::bench
