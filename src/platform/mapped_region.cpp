/*
 * Maps files read-only and keeps reads alive when a file shrinks underneath. map_read_only
 * installs the SIGBUS handler once, claims a slot in a global table and publishes the mapping's
 * address range there. On a fault the handler searches the table, puts zero pages over the rest of
 * the range and flags the slot, which truncated() reads back. The region owns both its mapping and
 * its slot, and release() gives them up in an order that keeps the handler away from memory no
 * longer owned.
 */
#include "src/platform/mapped_region.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace scrivlet::platform {
namespace {

// The signal handler can neither allocate nor lock, so the guarded regions
// live in a fixed table of atomics that it scans.
struct GuardSlot {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> in_use{false};
    std::atomic<bool> truncated{false};
};

constexpr std::size_t guard_slot_count = 256;
std::array<GuardSlot, guard_slot_count> guard_slots;
struct sigaction previous_sigbus_action;
std::uintptr_t page_size = 4096;

bool replace_with_zero_pages(std::uintptr_t fault_address)
{
    for (GuardSlot& slot : guard_slots) {
        // A start of 0 marks a slot with no mapping published. The subtraction form of the range
        // test cannot overflow.
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        const std::size_t length = slot.length.load(std::memory_order_acquire);
        if (start == 0 || fault_address < start || fault_address - start >= length)
            continue;
        // With 4096-byte pages, a region at 0x10000 of length 0x4000 and a fault at 0x12345, page
        // is 0x12000 and 0x2000 bytes are replaced; the two pages before it keep showing the file.
        const std::uintptr_t page = fault_address & ~(page_size - 1);
        // Everything from the faulting page on lies past the file's new end.
        void* replaced = ::mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (replaced == MAP_FAILED)
            return false;
        // Set before the handler returns, so the thread that faulted sees the flag as soon as its
        // read completes.
        slot.truncated.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

void forward_to_previous_handler(int signal_number, siginfo_t* info, void* context)
{
    const struct sigaction& previous = previous_sigbus_action;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal_number, info, context);
        return;
    }
    // SIG_DFL and SIG_IGN are markers, not callable functions. An ignored signal also takes the
    // default ending below, since returning would repeat the faulting read without end.
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal_number);
        return;
    }
    // Not our fault: end the process as the default action would. The
    // signal stays blocked until the handler returns, then it is delivered.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void on_sigbus(int signal_number, siginfo_t* info, void* context)
{
    // The fault can strike between a failed call and its errno check, so the mmap in the handler
    // must leave errno as it was.
    const int saved_errno = errno;
    const bool handled = replace_with_zero_pages(reinterpret_cast<std::uintptr_t>(info->si_addr));
    errno = saved_errno;
    if (!handled)
        forward_to_previous_handler(signal_number, info, context);
}

void install_sigbus_guard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Must precede the handler's installation and the first mapping, as the handler and the
        // rounding code read page_size without a lock.
        page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous_sigbus_action);
    });
}

// The compare-and-exchange lets just one thread win a free slot. Returns -1 when all 256 are
// taken.
int claim_slot()
{
    for (std::size_t i = 0; i < guard_slots.size(); ++i) {
        bool expected = false;
        if (guard_slots[i].in_use.compare_exchange_strong(expected, true))
            return static_cast<int>(i);
    }
    return -1;
}

std::size_t rounded_to_pages(std::size_t length)
{
    // Rounds up to whole pages: 5000 becomes 8192 with 4096-byte pages. The guard must cover the
    // full last page, because a fault can hit any address in it.
    return (length + page_size - 1) & ~(page_size - 1);
}

} // namespace

tl::expected<MappedRegion, std::error_code> MappedRegion::map_read_only(int fd, std::uint64_t length)
{
    if (length == 0)
        return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
    // The limit also leaves room for the rounding in rounded_to_pages, which would wrap near the
    // top of the unsigned range.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return tl::unexpected(std::make_error_code(std::errc::value_too_large));
    install_sigbus_guard();
    const int slot = claim_slot();
    if (slot < 0)
        return tl::unexpected(std::make_error_code(std::errc::too_many_files_open));
    const auto size = static_cast<std::size_t>(length);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        const int error = errno;
        // A claimed slot goes back on failure; otherwise each failed map would use up one of the
        // table's entries.
        guard_slots[slot].in_use.store(false);
        return tl::unexpected(std::error_code(error, std::system_category()));
    }
    GuardSlot& guard = guard_slots[slot];
    // Clears the flag left by the slot's former user. start is stored last, so the handler skips
    // the slot until its length is valid.
    guard.truncated.store(false);
    guard.length.store(rounded_to_pages(size), std::memory_order_release);
    guard.start.store(reinterpret_cast<std::uintptr_t>(address), std::memory_order_release);
    return MappedRegion(static_cast<const char*>(address), size, slot);
}

MappedRegion::MappedRegion(const char* data, std::size_t size, int slot) : data_(data), size_(size), slot_(slot)
{
}

MappedRegion::~MappedRegion()
{
    release();
}

MappedRegion::MappedRegion(MappedRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1))
{
}

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void MappedRegion::prefetch(std::size_t offset, std::size_t length) const
{
    if (data_ == nullptr || offset >= size_)
        return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data_) + offset;
    // madvise wants a page-aligned address, so the range grows downwards: for offset 5000 and
    // length 100 it starts at 4096 and spans 1004 bytes.
    const std::uintptr_t aligned = start & ~(page_size - 1);
    const std::size_t span = std::min(length, size_ - offset) + (start - aligned);
    ::madvise(reinterpret_cast<void*>(aligned), span, MADV_WILLNEED);
}

void MappedRegion::drop_pages(std::size_t offset, std::size_t length) const
{
    if (data_ == nullptr || offset >= size_)
        return;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data_);
    // Rounds inwards, so neighbouring data sharing a page stays loaded: offset 100 and length
    // 10000 drop only bytes 4096 to 8191. A range without a whole page drops nothing.
    const std::uintptr_t first = (base + offset + page_size - 1) & ~(page_size - 1);
    const std::uintptr_t last = (base + offset + std::min(length, size_ - offset)) & ~(page_size - 1);
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool MappedRegion::truncated() const
{
    return slot_ >= 0 && guard_slots[slot_].truncated.load(std::memory_order_acquire);
}

void MappedRegion::release()
{
    if (slot_ < 0)
        return;
    GuardSlot& guard = guard_slots[slot_];
    // The guard is withdrawn before munmap, since the kernel may reuse the address for another
    // mapping that the handler must not overwrite. in_use is cleared last, so a new owner cannot
    // have its values zeroed here.
    guard.start.store(0, std::memory_order_release);
    guard.length.store(0, std::memory_order_release);
    ::munmap(const_cast<char*>(data_), size_);
    guard.in_use.store(false, std::memory_order_release);
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

} // namespace scrivlet::platform
