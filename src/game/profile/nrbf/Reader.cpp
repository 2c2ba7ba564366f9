/*
 * Decodes an NRBF byte stream into a flat list of object records in a Stream. A top-level loop
 * reads one record after another, and values that are themselves objects lead back into the same
 * object reader, one level deeper. Each object claims its slot and id before its contents are
 * read, so nested objects land after their parent and the parent holds only a reference to them.
 * Failure travels up as false through every level, and the partly filled stream is then dropped.
 * Links between objects are checked once the whole stream has been read.
 */
#include "game/profile/nrbf/Reader.h"

#include <algorithm>
#include <limits>

namespace qv::nrbf {

namespace {

// Tells records that define an object with an id from those that stand for nulls, references,
// libraries or framing. Both the top-level loop and readValueRecord rely on it before casting a
// byte and calling readObject, whose default branch treats whatever is left as a class.
bool isObjectRecord(uint8_t t) {
    switch (static_cast<RecordType>(t)) {
    case RecordType::ClassWithId:
    case RecordType::SystemClassWithMembers:
    case RecordType::ClassWithMembers:
    case RecordType::SystemClassWithMembersAndTypes:
    case RecordType::ClassWithMembersAndTypes:
    case RecordType::BinaryObjectString:
    case RecordType::BinaryArray:
    case RecordType::ArraySinglePrimitive:
    case RecordType::ArraySingleObject:
    case RecordType::ArraySingleString: return true;
    default: return false;
    }
}

bool hasAdditionalInfo(BinaryType t) {
    return t == BinaryType::Primitive || t == BinaryType::PrimitiveArray || t == BinaryType::SystemClass ||
           t == BinaryType::Class;
}

}  // namespace

// The reader lives only for this call. The explicit move is needed because a member of a local
// object is not moved implicitly on return, and the stream would be copied.
std::optional<Stream> Reader::decode(std::span<const uint8_t> bytes) {
    Reader reader(bytes);
    if (!reader.readStream()) return std::nullopt;
    return std::move(reader.stream_);
}

// The header must come first and carry version 1.0. After it, libraries and objects may alternate
// freely until MessageEnd.
bool Reader::readStream() {
    uint8_t type = 0;
    if (!in_.u8(type) || type != static_cast<uint8_t>(RecordType::SerializedStreamHeader)) return false;
    if (!in_.i32(stream_.rootId) || !in_.i32(stream_.headerId) || !in_.i32(stream_.majorVersion) ||
        !in_.i32(stream_.minorVersion))
        return false;
    if (stream_.majorVersion != 1 || stream_.minorVersion != 0) return false;

    for (;;) {
        if (!in_.u8(type)) return false;  // ran out before MessageEnd
        if (type == static_cast<uint8_t>(RecordType::MessageEnd)) break;
        if (type == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
            if (!readLibrary()) return false;
            continue;
        }
        // Remoting calls (MethodCall, MethodReturn) and stray member records are not object graphs.
        if (!isObjectRecord(type)) return false;
        // Top-level objects start at depth 0. The id is not needed here, since claim has already
        // indexed the object.
        int32_t id = 0;
        if (!readObject(static_cast<RecordType>(type), 0, id)) return false;
    }
    stream_.consumed = in_.position();

    // A reference may name an object that appears later in the stream, so it can only be checked
    // after MessageEnd. One unknown id rejects the whole stream.
    for (int32_t id : references_)
        if (!stream_.find(id)) return false;
    return stream_.root() != nullptr;
}

bool Reader::readLibrary() {
    int32_t id = 0;
    std::string name;
    if (!in_.i32(id) || !in_.lengthPrefixedString(name)) return false;
    // A second library with the same id makes emplace report false, which fails the decode instead
    // of replacing the first name.
    return stream_.libraries.emplace(id, std::move(name)).second;
}

// Hands out an index and not a pointer, because reading nested objects appends to the same vector
// and may move its elements. For the same reason callers look the slot up again once their
// contents are read.
bool Reader::claim(int32_t id, RecordType type, size_t& slot) {
    slot = stream_.objects.size();
    if (!stream_.indexById.emplace(id, slot).second) return false;
    stream_.objects.emplace_back();
    stream_.objects[slot].id = id;
    stream_.objects[slot].record = type;
    return true;
}

bool Reader::readObject(RecordType type, int depth, int32_t& id) {
    // Each object written in place adds one level, so depth 64 is still read and depth 65 fails.
    // This bounds the recursion through readClass or readElements, readValueRecord and back here.
    if (depth > kMaxDepth) return false;
    switch (type) {
    case RecordType::BinaryObjectString: return readString(id);
    case RecordType::BinaryArray: return readBinaryArray(depth, id);
    case RecordType::ArraySinglePrimitive:
    case RecordType::ArraySingleObject:
    case RecordType::ArraySingleString: return readArraySingle(type, depth, id);
    default: return readClass(type, depth, id);
    }
}

bool Reader::readString(int32_t& id) {
    std::string text;
    if (!in_.i32(id) || !in_.lengthPrefixedString(text)) return false;
    size_t slot = 0;
    if (!claim(id, RecordType::BinaryObjectString, slot)) return false;
    stream_.objects[slot].text = std::move(text);
    return true;
}

bool Reader::readClassInfo(ClassLayout& layout, int32_t& id) {
    int32_t count = 0;
    if (!in_.i32(id) || !in_.lengthPrefixedString(layout.name) || !in_.i32(count)) return false;
    // Each name takes at least its one length byte.
    if (count < 0 || static_cast<size_t>(count) > in_.remaining()) return false;
    layout.memberNames.resize(static_cast<size_t>(count));
    for (auto& name : layout.memberNames)
        if (!in_.lengthPrefixedString(name)) return false;
    return true;
}

bool Reader::readMemberTypes(ClassLayout& layout) {
    // The type bytes of all members come first, followed by the additional info of those members
    // that have any. That is why this takes two passes in the same order and cannot finish one
    // member at a time.
    size_t count = layout.memberNames.size();
    if (count > in_.remaining()) return false;
    layout.memberTypes.resize(count);
    for (auto& t : layout.memberTypes) {
        uint8_t b = 0;
        if (!in_.u8(b) || b > static_cast<uint8_t>(BinaryType::PrimitiveArray)) return false;
        t.binaryType = static_cast<BinaryType>(b);
    }
    for (auto& t : layout.memberTypes)
        if (!readAdditionalInfo(t)) return false;
    return true;
}

// Kinds without additional info consume nothing and succeed, so readMemberTypes can call this for
// every member.
bool Reader::readAdditionalInfo(MemberType& type) {
    switch (type.binaryType) {
    case BinaryType::Primitive:
    case BinaryType::PrimitiveArray: return readPrimitiveType(type.primitive);
    case BinaryType::SystemClass: return in_.lengthPrefixedString(type.className);
    case BinaryType::Class: return in_.lengthPrefixedString(type.className) && in_.i32(type.libraryId);
    default: return true;
    }
}

// A class record either brings its own layout or, as ClassWithId, borrows one from an earlier
// object. Both paths end with the same member loop, driven by the layout.
bool Reader::readClass(RecordType type, int depth, int32_t& id) {
    std::shared_ptr<const ClassLayout> layout;
    int32_t metadataId = 0;
    if (type == RecordType::ClassWithId) {
        if (!in_.i32(id) || !in_.i32(metadataId)) return false;
        // The key is the id of the object whose record carried the layout. It must have been read
        // already, and objects that borrowed a layout are not registered as sources themselves.
        auto it = layouts_.find(metadataId);
        if (it == layouts_.end()) return false;
        layout = it->second;
    } else {
        auto fresh = std::make_shared<ClassLayout>();
        if (!readClassInfo(*fresh, id)) return false;
        fresh->hasTypes = type == RecordType::ClassWithMembersAndTypes ||
                          type == RecordType::SystemClassWithMembersAndTypes;
        fresh->isSystem = type == RecordType::SystemClassWithMembers ||
                          type == RecordType::SystemClassWithMembersAndTypes;
        if (fresh->hasTypes && !readMemberTypes(*fresh)) return false;
        if (!fresh->isSystem) {
            // The library record has to precede the class that names it; an id not yet in the
            // table fails.
            if (!in_.i32(fresh->libraryId) || !stream_.libraries.count(fresh->libraryId)) return false;
        }
        layout = std::move(fresh);
    }

    size_t slot = 0;
    if (!claim(id, type, slot)) return false;
    // Registered before the members are read, so an object nested in this one can already share
    // its layout through ClassWithId.
    if (type != RecordType::ClassWithId) layouts_[id] = layout;

    std::vector<Value> values;
    // A short ClassWithId record can borrow a layout with many members, so the reservation is
    // capped by the bytes left. Every value takes at least one byte, so no valid object needs
    // more.
    values.reserve(std::min(layout->memberNames.size(), in_.remaining()));
    for (size_t i = 0; i < layout->memberNames.size(); ++i) {
        Value v;
        // A member declared as primitive is stored raw, with no record byte in front. Everything
        // else, including all members of a layout without types, starts with a record byte.
        bool ok = layout->hasTypes && layout->memberTypes[i].binaryType == BinaryType::Primitive
                      ? readPrimitive(layout->memberTypes[i].primitive, v)
                      : readValueRecord(false, depth, v);
        if (!ok) return false;
        values.push_back(v);
    }
    // Taken only now, because reading the members may have grown the vector and invalidated an
    // earlier reference.
    Object& obj = stream_.objects[slot];
    obj.layout = std::move(layout);
    obj.metadataId = metadataId;
    obj.values = std::move(values);
    return true;
}

// The three single-dimension forms differ only in the element type: the primitive form names it in
// one more byte, while the other two imply it.
bool Reader::readArraySingle(RecordType type, int depth, int32_t& id) {
    int32_t length = 0;
    if (!in_.i32(id) || !in_.i32(length) || length < 0) return false;
    MemberType element;
    if (type == RecordType::ArraySinglePrimitive) {
        element.binaryType = BinaryType::Primitive;
        if (!readPrimitiveType(element.primitive)) return false;
    } else {
        element.binaryType = type == RecordType::ArraySingleString ? BinaryType::String : BinaryType::Object;
    }
    size_t slot = 0;
    if (!claim(id, type, slot)) return false;
    std::vector<Value> values;
    if (!readElements(element, length, depth, values)) return false;
    Object& obj = stream_.objects[slot];
    obj.lengths = {length};
    obj.elementType = std::move(element);
    obj.values = std::move(values);
    return true;
}

bool Reader::readBinaryArray(int depth, int32_t& id) {
    uint8_t kind = 0;
    int32_t rank = 0;
    if (!in_.i32(id) || !in_.u8(kind) || kind > static_cast<uint8_t>(BinaryArrayType::RectangularOffset))
        return false;
    if (!in_.i32(rank) || rank < 1 || rank > kMaxRank) return false;
    auto arrayType = static_cast<BinaryArrayType>(kind);
    std::vector<int32_t> lengths(static_cast<size_t>(rank));
    int64_t total = 1;
    for (auto& length : lengths) {
        if (!in_.i32(length) || length < 0) return false;
        // The product cannot overflow: before each step it is at most 2^31 - 1, and so is the
        // length, which stays below 2^63. For example, 65536 by 32768 gives 2^31 and is rejected,
        // one past the limit. A zero length makes the array empty, yet the remaining lengths are
        // still read.
        total *= length;
        if (total > std::numeric_limits<int32_t>::max()) return false;
    }
    std::vector<int32_t> lowerBounds;
    // Only the offset kinds store lower bounds, one per dimension, between the lengths and the
    // element type. Negative bounds are accepted.
    if (arrayType == BinaryArrayType::SingleOffset || arrayType == BinaryArrayType::JaggedOffset ||
        arrayType == BinaryArrayType::RectangularOffset) {
        lowerBounds.resize(static_cast<size_t>(rank));
        for (auto& bound : lowerBounds)
            if (!in_.i32(bound)) return false;
    }
    MemberType element;
    uint8_t b = 0;
    if (!in_.u8(b) || b > static_cast<uint8_t>(BinaryType::PrimitiveArray)) return false;
    element.binaryType = static_cast<BinaryType>(b);
    if (hasAdditionalInfo(element.binaryType) && !readAdditionalInfo(element)) return false;

    size_t slot = 0;
    if (!claim(id, RecordType::BinaryArray, slot)) return false;
    std::vector<Value> values;
    if (!readElements(element, total, depth, values)) return false;
    Object& obj = stream_.objects[slot];
    obj.arrayType = arrayType;
    obj.lengths = std::move(lengths);
    obj.lowerBounds = std::move(lowerBounds);
    obj.elementType = std::move(element);
    obj.values = std::move(values);
    return true;
}

// Fills out with entries that together cover count elements. Null runs stay single entries, so out
// may be shorter than count and an entry's position is not always its element index.
bool Reader::readElements(const MemberType& elementType, int64_t count, int depth, std::vector<Value>& out) {
    auto n = static_cast<uint64_t>(count);
    if (elementType.binaryType == BinaryType::Primitive) {
        // Dividing the bytes left avoids an overflow that multiplying n could cause. With 10 bytes
        // left and a minimum of 4 per element, at most 2 elements pass.
        if (n > in_.remaining() / minimumSize(elementType.primitive)) return false;
        out.reserve(n);
        for (uint64_t i = 0; i < n; ++i) {
            Value v;
            if (!readPrimitive(elementType.primitive, v)) return false;
            out.push_back(v);
        }
        return true;
    }
    // Runs of nulls let a few bytes stand for many elements, so keep them as runs.
    out.reserve(std::min<uint64_t>(n, in_.remaining()));
    // Counts elements covered, not entries stored. For 5 elements, a reference, a run of 3 and a
    // single null give 1 + 3 + 1 = 5 from three entries.
    uint64_t filled = 0;
    while (filled < n) {
        Value v;
        if (!readValueRecord(true, depth, v)) return false;
        uint64_t covers = v.kind == Value::Kind::NullRun ? v.bits : 1;
        // A run may not reach past the end of the array. The subtraction cannot wrap, since filled
        // is below n inside the loop.
        if (covers > n - filled) return false;
        filled += covers;
        out.push_back(v);
    }
    return true;
}

// Reads one value that starts with a record byte. Null runs are accepted only for array elements,
// because a class member needs exactly one value; empty runs are refused everywhere.
bool Reader::readValueRecord(bool inArray, int depth, Value& out) {
    for (;;) {
        uint8_t t = 0;
        if (!in_.u8(t)) return false;
        switch (static_cast<RecordType>(t)) {
        case RecordType::BinaryLibrary:
            if (!readLibrary()) return false;
            continue;  // a library may precede the object that needs it
        case RecordType::ObjectNull: out = Value::null(); return true;
        case RecordType::MemberReference: {
            int32_t id = 0;
            if (!in_.i32(id)) return false;
            // Remembered for the check at the end of readStream, as the target may not have been
            // read yet.
            references_.push_back(id);
            out = Value::reference(id);
            return true;
        }
        case RecordType::ObjectNullMultiple256: {
            uint8_t count = 0;
            if (!inArray || !in_.u8(count) || count == 0) return false;
            out = Value::nullRun(count);
            return true;
        }
        case RecordType::ObjectNullMultiple: {
            int32_t count = 0;
            if (!inArray || !in_.i32(count) || count <= 0) return false;
            out = Value::nullRun(static_cast<uint32_t>(count));
            return true;
        }
        case RecordType::MemberPrimitiveTyped: {
            PrimitiveType type{};
            return readPrimitiveType(type) && readPrimitive(type, out);
        }
        default: {
            if (!isObjectRecord(t)) return false;
            int32_t id = 0;
            // The object goes into its own slot and the value keeps just its id. It needs no entry
            // in references_, because a successful read has already indexed it.
            if (!readObject(static_cast<RecordType>(t), depth + 1, id)) return false;
            out = Value::reference(id);
            return true;
        }
        }
    }
}

bool Reader::readPrimitiveType(PrimitiveType& out) {
    uint8_t b = 0;
    if (!in_.u8(b) || !isValuePrimitive(b)) return false;
    out = static_cast<PrimitiveType>(b);
    return true;
}

// Char and Decimal have no fixed width in the stream, so they are handled before the fixed-size
// path.
bool Reader::readPrimitive(PrimitiveType type, Value& out) {
    if (type == PrimitiveType::Char) {
        uint32_t cp = 0;
        if (!in_.utf8Char(cp)) return false;
        out = Value::primitive(type, cp);
        return true;
    }
    if (type == PrimitiveType::Decimal) {
        std::string text;
        if (!in_.lengthPrefixedString(text)) return false;
        stream_.decimals.push_back(std::move(text));
        // The text stays in the stream's side table and the value carries its index, so the first
        // decimal read gets 0.
        out = Value::primitive(type, stream_.decimals.size() - 1);
        return true;
    }
    size_t size = fixedSize(type);
    uint64_t bits = 0;
    // A type without a fixed size fails here instead of yielding a value that consumed no bytes.
    if (size == 0 || !in_.uint(size, bits)) return false;
    out = Value::primitive(type, bits);
    return true;
}

}  // namespace qv::nrbf
