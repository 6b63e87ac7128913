// Out-of-memory on demand: while a FailingAllocation lives, the next
// allocation of its thread through operator new throws std::bad_alloc (the
// test program replaces the global operator new for this). Other threads
// and later allocations are not touched.
#pragma once

namespace qortest {

class FailingAllocation {
 public:
  FailingAllocation();
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the failure has been given out.
  bool spent() const;
};

}  // namespace qortest
