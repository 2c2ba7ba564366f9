/*
 * Turns stored bits into signed integers and looks up members by name and objects by id.
 */
#include "game/profile/nrbf/Stream.h"

namespace qv::nrbf {

// The bits are stored zero-extended, so signed types are first narrowed to their own width to
// recover the sign: an SByte held as 255 becomes -1.
int64_t Value::asInt64() const {
    switch (type) {
    case PrimitiveType::SByte: return static_cast<int8_t>(bits);
    case PrimitiveType::Int16: return static_cast<int16_t>(bits);
    case PrimitiveType::Int32: return static_cast<int32_t>(bits);
    default: return static_cast<int64_t>(bits);
    }
}

// With duplicate names the first one wins.
int ClassLayout::memberIndex(std::string_view member) const {
    for (size_t i = 0; i < memberNames.size(); ++i)
        if (memberNames[i] == member) return static_cast<int>(i);
    return -1;
}

bool Object::isArray() const {
    return record == RecordType::BinaryArray || record == RecordType::ArraySinglePrimitive ||
           record == RecordType::ArraySingleObject || record == RecordType::ArraySingleString;
}

const Value* Object::member(std::string_view name) const {
    if (!layout) return nullptr;
    int i = layout->memberIndex(name);
    if (i < 0 || static_cast<size_t>(i) >= values.size()) return nullptr;
    return &values[static_cast<size_t>(i)];
}

const Object* Stream::find(int32_t id) const {
    auto it = indexById.find(id);
    // The pointer goes into the objects vector, so adding objects can invalidate it.
    return it == indexById.end() ? nullptr : &objects[it->second];
}

}  // namespace qv::nrbf
