// A text of at most N characters stored inside the record that owns it, so
// that buffers and screens are single allocations from the reclaiming
// allocator and every name limit is enforced by the type itself.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kelva {

template <std::size_t N>
class BoundedString {
public:
    static constexpr std::size_t max_length = N;

    BoundedString() { text_[0] = '\0'; }
    BoundedString(std::string_view s) { assign(s); }

    // Stores at most N characters of s; returns false when s had to be cut.
    bool assign(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        if (n > 0) std::memcpy(text_, s.data(), n);
        text_[n] = '\0';
        length_ = n;
        return n == s.size();
    }
    BoundedString& operator=(std::string_view s) {
        assign(s);
        return *this;
    }

    void clear() {
        text_[0] = '\0';
        length_ = 0;
    }
    const char* c_str() const { return text_; }
    std::string_view view() const { return {text_, length_}; }
    std::string str() const { return std::string(text_, length_); }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    char operator[](std::size_t i) const { return text_[i]; }

    operator std::string_view() const { return view(); }
    friend bool operator==(const BoundedString& a, std::string_view b) { return a.view() == b; }

private:
    char text_[N + 1];
    std::size_t length_ = 0;
};

}  // namespace kelva
