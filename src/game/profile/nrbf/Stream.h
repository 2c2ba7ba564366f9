#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/profile/nrbf/Enums.h"

namespace qv::nrbf {

// One class member or array element as it stood in the stream.
struct Value {
    enum class Kind : uint8_t {
        Null,       // ObjectNull
        Primitive,  // a raw or MemberPrimitiveTyped value
        Reference,  // an object by id: a MemberReference, or an object record written in place
        NullRun,    // ObjectNullMultiple(256): `bits` consecutive null elements
    };
    Kind kind = Kind::Null;
    PrimitiveType type = PrimitiveType::Null;
    // Primitive: the value's little-endian bits zero-extended (Char: its code point; Decimal: an
    // index into Stream::decimals). Reference: the object id. NullRun: the count.
    uint64_t bits = 0;

    static Value null() { return {}; }
    static Value primitive(PrimitiveType t, uint64_t b) { return {Kind::Primitive, t, b}; }
    static Value reference(int32_t id) {
        return {Kind::Reference, PrimitiveType::Null, static_cast<uint32_t>(id)};
    }
    static Value nullRun(uint32_t count) { return {Kind::NullRun, PrimitiveType::Null, count}; }

    int32_t id() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
    bool isPrimitive(PrimitiveType t) const { return kind == Kind::Primitive && type == t; }
    // Integer types sign- or zero-extended as their type says; Boolean as 0 or 1.
    int64_t asInt64() const;
};

// A member's declared type: BinaryTypeEnum plus its additional info.
struct MemberType {
    BinaryType binaryType = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::Null;  // Primitive and PrimitiveArray
    std::string className;                          // SystemClass and Class
    int32_t libraryId = 0;                          // Class
};

// The metadata of a class: written once, shared by later ClassWithId records.
struct ClassLayout {
    std::string name;
    std::vector<std::string> memberNames;
    bool hasTypes = false;
    std::vector<MemberType> memberTypes;  // parallel to memberNames when hasTypes
    bool isSystem = false;
    int32_t libraryId = 0;  // 0 for system classes

    // Position of the member, or -1.
    int memberIndex(std::string_view member) const;
};

// One object record: a class instance, a string or an array.
struct Object {
    RecordType record = RecordType::ObjectNull;  // the record that defined it
    int32_t id = 0;

    std::shared_ptr<const ClassLayout> layout;  // class records
    int32_t metadataId = 0;                     // ClassWithId: the object whose record holds the layout
    std::vector<Value> values;                  // class members in order, or array elements

    std::string text;  // BinaryObjectString

    BinaryArrayType arrayType = BinaryArrayType::Single;
    std::vector<int32_t> lengths;      // one per rank
    std::vector<int32_t> lowerBounds;  // offset array kinds only
    MemberType elementType;

    bool isClass() const { return layout != nullptr; }
    bool isString() const { return record == RecordType::BinaryObjectString; }
    bool isArray() const;
    // The named member's value, or null when the class has no such member.
    const Value* member(std::string_view name) const;
};

// A decoded stream: every object record, in stream order (objects written in place inside others
// come right after their parent's slot), reachable by id.
struct Stream {
    int32_t rootId = 0;
    int32_t headerId = 0;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    std::map<int32_t, std::string> libraries;
    std::vector<Object> objects;
    std::vector<std::string> decimals;
    size_t consumed = 0;  // bytes up to and including MessageEnd

    const Object* find(int32_t id) const;
    const Object* root() const { return find(rootId); }
    const Object* resolve(const Value& v) const {
        return v.kind == Value::Kind::Reference ? find(v.id()) : nullptr;
    }

    std::unordered_map<int32_t, size_t> indexById;
};

}  // namespace qv::nrbf
