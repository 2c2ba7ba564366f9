/*
 * Walks a byte span with one moving position, on which the reads build: i32 goes through uint, and
 * strings and characters take their bytes through u8. The fixed-size reads leave the position and
 * the output alone on failure. The variable-length ones may already have consumed bytes, so a
 * caller should give up the decode after a failure.
 */
#include "game/profile/nrbf/ByteCursor.h"

namespace qv::nrbf {

bool ByteCursor::u8(uint8_t& out) {
    if (remaining() < 1) return false;
    out = bytes_[pos_++];
    return true;
}

bool ByteCursor::uint(size_t size, uint64_t& out) {
    if (size > 8 || remaining() < size) return false;
    uint64_t v = 0;
    // The first byte is the lowest: 2C 01 gives 0x2C + (0x01 << 8) = 300.
    for (size_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += size;
    out = v;
    return true;
}

bool ByteCursor::i32(int32_t& out) {
    uint64_t v = 0;
    if (!uint(4, v)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool ByteCursor::lengthPrefixedString(std::string& out) {
    uint32_t length = 0;
    for (int i = 0;; ++i) {
        uint8_t b = 0;
        if (!u8(b)) return false;
        if (i == 4) {
            // The fifth byte holds the top 3 bits of a 31-bit length; anything more is malformed.
            if (b > 0x07) return false;
            length |= static_cast<uint32_t>(b) << 28;
            break;
        }
        // Lower groups come first: AC 02 gives 0x2C + (2 << 7) = 300.
        length |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) break;
    }
    // Checked before the copy, so a huge claimed length allocates nothing.
    if (length > remaining()) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    return true;
}

bool ByteCursor::utf8Char(uint32_t& codePoint) {
    uint8_t lead = 0;
    if (!u8(lead)) return false;
    size_t extra = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return false;
    }
    for (size_t i = 0; i < extra; ++i) {
        uint8_t b = 0;
        if (!u8(b) || (b & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    codePoint = cp;
    return true;
}

}  // namespace qv::nrbf
