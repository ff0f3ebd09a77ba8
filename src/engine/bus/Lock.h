#pragma once
#include <cstdint>
#include <initializer_list>

namespace ravset {

// Every control a run may lock, by the control's own name. A feature whose run locks a
// control of its own adds the name here (before `Count`) and binds the control to it.
enum class Lock : std::uint8_t {
    // the meter table page and the table's menu
    Butt_readall,
    Butt_readonce,
    Readselected1,
    Fullread1,
    Readallmeters1,
    Butt_load_data,
    Butt_save_data,
    Check_broadcast,
    // the search group
    Group_search,
    Butt_find_primary,
    Butt_find_id,
    Butt_find_all,
    Edit_id,
    // configuration
    Group_advanced,
    // custom command
    Butt_command_send,
    // automatic addressing, beside the configuration group
    BitBtn22,
    // Tamrix receiver
    BitBtn26,
    BitBtn30,
    BitBtn31,
    BitBtn33,
    BitBtn34,
    BitBtn35,
    BitBtn36,
    BitBtn37,
    Button2,
    Button3,
    Button4,
    Button5,
    Group_encryption,
    Group_programming,
    // Ravelin receiver
    BitBtn51, // "Get meters from Ravelin memory"
    BitBtn54, // "Send table with meters in Ravelin"
    BitBtn52, // "Read status of Orvo"
    BitBtn53, // "Set": the receiver's clock
    GroupBox_single, // the single-meter Ravelin commands
    // the main menu's Tools items, denied by the user's rights
    Users1,
    Settings1,
    Count
};

// A set of locks, as a run declares what it locks and as the arbiter sums them up.
class LockSet {
public:
    constexpr LockSet() = default;
    constexpr LockSet(std::initializer_list<Lock> locks)
    {
        for (Lock lock : locks)
            m_bits |= bit(lock);
    }

    constexpr bool contains(Lock lock) const { return (m_bits & bit(lock)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr LockSet &operator|=(LockSet other)
    {
        m_bits |= other.m_bits;
        return *this;
    }
    friend constexpr LockSet operator|(LockSet a, LockSet b) { return a |= b; }
    friend constexpr bool operator==(LockSet a, LockSet b) { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(LockSet a, LockSet b) { return a.m_bits != b.m_bits; }

private:
    static constexpr std::uint64_t bit(Lock lock) { return std::uint64_t(1) << unsigned(lock); }
    std::uint64_t m_bits = 0;
};

static_assert(unsigned(Lock::Count) <= 64, "LockSet holds 64 locks");

// The controls that start a command on the bus (a read, a find, a configuration telegram,
// the custom command, a receiver's one-shot command): a running command locks them all,
// so a second one waits until the first has ended.
inline constexpr LockSet CommandControls{
    Lock::Butt_readonce, Lock::Readselected1, Lock::Fullread1,  Lock::Butt_find_id,
    Lock::Group_advanced, Lock::Butt_command_send, Lock::BitBtn52, Lock::BitBtn53, Lock::GroupBox_single,
    Lock::BitBtn30,      Lock::BitBtn31,      Lock::BitBtn33,  Lock::BitBtn34,     Lock::BitBtn35,
    Lock::BitBtn36,      Lock::BitBtn37,      Lock::Button2,   Lock::Button3,      Lock::Button4,
    Lock::Button5,       Lock::Group_encryption};

} // namespace ravset
