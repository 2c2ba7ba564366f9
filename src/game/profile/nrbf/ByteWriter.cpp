/*
 * Builds the encoded block by appending, low-order parts first, mirroring what ByteCursor reads
 * back.
 */
#include "game/profile/nrbf/ByteWriter.h"

namespace qv::nrbf {

void ByteWriter::uint(uint64_t v, int size) {
    // Size must not exceed 8, since shifting a 64-bit value by 64 is undefined.
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::lengthPrefixedString(std::string_view text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    while (length >= 0x80) {
        // The cast keeps the low seven bits plus the flag: 300 is written as AC, then 02.
        bytes_.push_back(static_cast<uint8_t>(length | 0x80));
        length >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(length));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

}  // namespace qv::nrbf
