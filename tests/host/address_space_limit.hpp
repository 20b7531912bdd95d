// Makes large allocations fail for a while, to test what happens when memory
// runs out: caps the process's address space a little above what it uses now
// and restores the old limit when it goes. Address sanitizer reserves far more
// address space than it uses and aborts on a failed allocation, so under it the
// cap is not set and the tests that need it skip.
#pragma once

#include <cstdint>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace zarn::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kCanLimitAddressSpace = false;
#else
inline constexpr bool kCanLimitAddressSpace = true;
#endif
#else
inline constexpr bool kCanLimitAddressSpace = true;
#endif

class AddressSpaceLimit {
  public:
    // Room for allocations below headroom bytes; larger ones fail.
    explicit AddressSpaceLimit(uint64_t headroom) {
        if (!kCanLimitAddressSpace || getrlimit(RLIMIT_AS, &saved_) != 0) {
            return;
        }
        uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const uint64_t in_use = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        rlimit capped = saved_;
        capped.rlim_cur = in_use + headroom;
        active_ = pages != 0 && capped.rlim_cur < saved_.rlim_cur && setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceLimit() {
        if (active_) {
            setrlimit(RLIMIT_AS, &saved_);
        }
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool active() const { return active_; }

  private:
    rlimit saved_{};
    bool active_ = false;
};

} // namespace zarn::test
