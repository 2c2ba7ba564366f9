#pragma once
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::nrbf {

// Appends little-endian values in the format's encodings to a growing byte block.
class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void i32(int32_t v) { uint(static_cast<uint32_t>(v), 4); }
    void i64(int64_t v) { uint(static_cast<uint64_t>(v), 8); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void uint(uint64_t v, int size);
    // Length (7 bits a byte, high bit set while more follow) then the UTF-8 bytes.
    void lengthPrefixedString(std::string_view text);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qv::nrbf
