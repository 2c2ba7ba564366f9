#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "game/profile/nrbf/ByteCursor.h"
#include "game/profile/nrbf/Stream.h"

namespace qv::nrbf {

// Decodes any well-formed [MS-NRBF] stream into its records. Bad input gives an empty result:
// every count is checked against the bytes left before anything is reserved, nesting is capped,
// and each step consumes input, so decoding always ends.
class Reader {
public:
    // Reads from the header up to MessageEnd; bytes after MessageEnd are ignored.
    static std::optional<Stream> decode(std::span<const uint8_t> bytes);

    // Objects written in place inside others (structs) nest no deeper than this.
    static constexpr int kMaxDepth = 64;
    // The format allows at most 32 array dimensions.
    static constexpr int32_t kMaxRank = 32;

private:
    explicit Reader(std::span<const uint8_t> bytes) : in_(bytes) {}

    bool readStream();
    bool readLibrary();
    bool readObject(RecordType type, int depth, int32_t& id);
    bool readClass(RecordType type, int depth, int32_t& id);
    bool readClassInfo(ClassLayout& layout, int32_t& id);
    bool readMemberTypes(ClassLayout& layout);
    bool readAdditionalInfo(MemberType& type);
    bool readString(int32_t& id);
    bool readArraySingle(RecordType type, int depth, int32_t& id);
    bool readBinaryArray(int depth, int32_t& id);
    bool readElements(const MemberType& elementType, int64_t count, int depth, std::vector<Value>& out);
    bool readValueRecord(bool inArray, int depth, Value& out);
    bool readPrimitive(PrimitiveType type, Value& out);
    bool readPrimitiveType(PrimitiveType& out);
    // Claims a slot for a new object; fails on a repeated id.
    bool claim(int32_t id, RecordType type, size_t& slot);

    ByteCursor in_;
    Stream stream_;
    std::unordered_map<int32_t, std::shared_ptr<const ClassLayout>> layouts_;
    std::vector<int32_t> references_;
};

}  // namespace qv::nrbf
