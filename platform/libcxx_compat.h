// What Debian's emscripten (3.1.6, libc++ 13) lacks of C++20 and the library uses:
// std::bit_cast and the loads and stores of std::atomic_ref. Included ahead of every source
// of an emscripten build only; a newer libc++ has both and this adds nothing.
#pragma once

#include <atomic>
#include <bit>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>);
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_atomic_ref)
namespace std {
template <class T>
class atomic_ref {
public:
    explicit atomic_ref(T& object) noexcept : object_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const noexcept {
        T value;
        __atomic_load(object_, &value, static_cast<int>(order));
        return value;
    }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
        __atomic_store(object_, &value, static_cast<int>(order));
    }

private:
    T* object_;
};
}  // namespace std
#endif
