#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::nrbf {

// Reads little-endian values from a byte block. Every read checks the remaining length first
// and reports failure instead of reading past the end.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }

    bool u8(uint8_t& out);
    bool i32(int32_t& out);
    // Up to 8 bytes as an unsigned little-endian number.
    bool uint(size_t size, uint64_t& out);
    // The format's LengthPrefixedString: a 7-bit-per-byte length (at most 5 bytes) and UTF-8 bytes.
    bool lengthPrefixedString(std::string& out);
    // One UTF-8 encoded character, as its code point.
    bool utf8Char(uint32_t& codePoint);

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace qv::nrbf
