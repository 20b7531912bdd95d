/*
 * Keeps one global countdown that the replaced allocation operators consult and a guard object
 * arms. Constructing the guard resets the countdown, and from then on each replaced form of new
 * passes through allocate_or_null, which counts the request and may refuse it. The throwing forms
 * turn that null into std::bad_alloc. The state is a plain global without locking, and the guard
 * object itself holds nothing.
 */
#include "support/fail_alloc.hpp"

#include <cstdlib>
#include <new>

namespace zarn::test {

namespace {

struct AllocCountdown {
    bool armed = false;
    int64_t fail_index = 0;
    int64_t seen = 0;
    bool failed = false;
};

AllocCountdown countdown;

// True when this allocation is the one chosen to fail.
bool next_allocation_fails() {
    if (!countdown.armed) {
        return false;
    }
    // Compared before counting, so index 2 lets requests 0 and 1 through and refuses the third.
    // Later requests go on being counted but no longer match.
    const bool fail = countdown.seen == countdown.fail_index;
    ++countdown.seen;
    if (fail) {
        countdown.failed = true;
    }
    return fail;
}

void* allocate_or_null(std::size_t size) noexcept {
    if (next_allocation_fails()) {
        return nullptr;
    }
    // malloc(0) may return null, which the throwing forms would take for a failure, so an empty
    // request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
    void* block = allocate_or_null(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

FailAllocAfter::FailAllocAfter(int64_t fail_index) {
    countdown = AllocCountdown{true, fail_index, 0, false};
}

FailAllocAfter::~FailAllocAfter() {
    // Disarming stops both counting and refusing; the totals stay until the next guard resets
    // them.
    countdown.armed = false;
}

int64_t FailAllocAfter::allocations_seen() const {
    return countdown.seen;
}

bool FailAllocAfter::failed() const {
    return countdown.failed;
}

} // namespace zarn::test

// The replaced global operators. Every form allocates with malloc, so every
// form of delete may release with free.
void* operator new(std::size_t size) {
    return zarn::test::allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
    return zarn::test::allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return zarn::test::allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return zarn::test::allocate_or_null(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
