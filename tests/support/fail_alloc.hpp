// Fault injection for out-of-memory paths: while a guard lives, the global
// operator new (plain, array and nothrow forms) counts every allocation and
// makes exactly one of them fail: a nothrow form returns null, a throwing form
// throws std::bad_alloc. Every other allocation succeeds as usual.
//
// Linking this file replaces the global allocation operators of the whole test
// program; outside a guard they behave like the standard ones. The forms with
// an alignment argument are not replaced and never fail. One guard at a time,
// one thread.
#pragma once

#include <cstdint>

namespace zarn::test {

class FailAllocAfter {
  public:
    // The allocation with index fail_index (0 for the very next one) fails.
    explicit FailAllocAfter(int64_t fail_index);
    ~FailAllocAfter();

    FailAllocAfter(const FailAllocAfter&) = delete;
    FailAllocAfter& operator=(const FailAllocAfter&) = delete;

    // Allocations attempted since the guard was made, the failed one included.
    int64_t allocations_seen() const;
    // True once the chosen allocation has been refused.
    bool failed() const;
};

// Runs action with the allocation numbered fail_index refused and returns how
// many allocations it attempted. Keep test assertions out of action: they
// allocate too.
template <typename Action> int64_t with_failing_allocation(int64_t fail_index, Action&& action) {
    FailAllocAfter guard(fail_index);
    action();
    return guard.allocations_seen();
}

} // namespace zarn::test
