/*
 * Turns an encoded save into a PlayerData in two stages: Reader::decode parses the bytes into a
 * stream of objects, then a mapper copies the root object's members into the record. Members are
 * looked up by name, so their order in the stream doesn't matter. A missing member keeps the
 * default the record was built with, while a mistyped one rejects the whole record. The mapper
 * fills a local PlayerData, so a failure halfway never hands out a partly read record.
 */
#include "game/profile/nrbf/PlayerDataReader.h"

#include <string>
#include <type_traits>

#include "engine/Debug.h"
#include "game/profile/nrbf/PlayerDataLayout.h"
#include "game/profile/nrbf/Reader.h"

namespace qv {

namespace {

using namespace nrbf;

// Reads the members of one PlayerData object, failing on the first wrong type.
class PlayerDataMapper {
public:
    // Both references are kept, not copied, so the stream must outlive the mapper; the root is an
    // object inside that stream.
    PlayerDataMapper(const Stream& s, const Object& root) : s_(s), root_(root) {}

    // The numbers index layout::kMemberNames and must change together with it. The && chain stops
    // at the first failure, leaving later members unread.
    bool run(PlayerData& d) {
        return primitive(0, PrimitiveType::Int64, d.seed) && text(1, d.name) &&
               primitive(2, PrimitiveType::Int32, d.medals) && primitive(3, PrimitiveType::Int32, d.onlineGames) &&
               primitive(4, PrimitiveType::Int64, d.score) && primitive(5, PrimitiveType::Boolean, d.firstTime) &&
               array(6, PrimitiveType::Boolean, d.modesFirst) && primitive(7, PrimitiveType::Int32, d.coins) &&
               array(8, PrimitiveType::Int32, d.abilities) && list(9, d.completedLevels) &&
               list(10, d.completedPuzzles);
    }

private:
    // The member's value; null when the stream lacks it (the default stays). Sets failed_ when the
    // declared type is not the expected one.
    const Value* find(size_t index, BinaryType expected, PrimitiveType primitive = PrimitiveType::Null) {
        std::string_view name = layout::kMemberNames[index];
        int i = root_.layout->memberIndex(name);
        if (i < 0) {
            Debug::log("Save record has no member " + std::string(name) + "; using its default");
            return nullptr;
        }
        // Without declared types the check is skipped, and the callers' own tests on the value
        // must catch a mismatch.
        if (root_.layout->hasTypes) {
            const MemberType& t = root_.layout->memberTypes[static_cast<size_t>(i)];
            // Strings and lists have no primitive type to compare, so for them only the binary
            // type counts.
            bool primitiveMatters = expected == BinaryType::Primitive || expected == BinaryType::PrimitiveArray;
            if (t.binaryType != expected || (primitiveMatters && t.primitive != primitive)) {
                fail(name);
                return nullptr;
            }
        }
        return &root_.values[static_cast<size_t>(i)];
    }

    // Returns false so that callers can log and fail in one return. The flag lets them tell a null
    // from find that means a wrong type from one that means a missing member.
    bool fail(std::string_view name) {
        Debug::log("Save record member " + std::string(name) + " has the wrong type");
        failed_ = true;
        return false;
    }

    template <typename T>
    bool primitive(size_t index, PrimitiveType type, T& out) {
        const Value* v = find(index, BinaryType::Primitive, type);
        // Null with failed_ unset means the member is missing, which counts as success and leaves
        // the default in place.
        if (!v) return !failed_;
        // The declared type was checked in find when there was one; this checks the value actually
        // stored.
        if (!v->isPrimitive(type)) return fail(layout::kMemberNames[index]);
        if constexpr (std::is_same_v<T, bool>) out = v->bits != 0;
        else out = static_cast<T>(v->asInt64());
        return true;
    }

    bool text(size_t index, std::optional<std::string>& out) {
        const Value* v = find(index, BinaryType::String);
        if (!v) return !failed_;
        // A stored null clears the field, unlike a missing member, which keeps its default.
        if (v->kind == Value::Kind::Null) {
            out.reset();
            return true;
        }
        // The string may sit in another object that the member refers to, so it is resolved before
        // its kind is checked.
        const Object* o = s_.resolve(*v);
        if (!o || !o->isString()) return fail(layout::kMemberNames[index]);
        out = o->text;
        return true;
    }

    // A one-dimensional array of the primitive type, whole.
    template <typename T>
    bool elements(const Value& v, PrimitiveType type, std::optional<std::vector<T>>& out) {
        if (v.kind == Value::Kind::Null) {
            out.reset();
            return true;
        }
        const Object* o = s_.resolve(v);
        // Arrays with several dimensions or explicit lower bounds are refused, because their
        // values don't map onto a plain vector. The element type is checked here once, so the loop
        // below converts without testing each value.
        if (!o || !o->isArray() || o->lengths.size() != 1 || !o->lowerBounds.empty() ||
            o->elementType.binaryType != BinaryType::Primitive || o->elementType.primitive != type)
            return false;
        std::vector<T> items;
        items.reserve(o->values.size());
        for (const Value& e : o->values) {
            if constexpr (std::is_same_v<T, bool>) items.push_back(e.bits != 0);
            else items.push_back(static_cast<T>(e.asInt64()));
        }
        out = std::move(items);
        return true;
    }

    template <typename T>
    bool array(size_t index, PrimitiveType type, std::optional<std::vector<T>>& out) {
        const Value* v = find(index, BinaryType::PrimitiveArray, type);
        if (!v) return !failed_;
        // elements only reports false; the member's name is known here, so the logging happens
        // here.
        return elements(*v, type, out) || fail(layout::kMemberNames[index]);
    }

    // A List<long>: the first _size entries of its backing array.
    bool list(size_t index, std::optional<std::vector<int64_t>>& out) {
        const Value* v = find(index, BinaryType::SystemClass);
        if (!v) return !failed_;
        if (v->kind == Value::Kind::Null) {
            out.reset();
            return true;
        }
        const Object* o = s_.resolve(*v);
        // A reference that resolves to nothing, or to something other than a class, leaves both
        // pointers null and fails in the test below.
        const Value* items = o && o->isClass() ? o->member("_items") : nullptr;
        const Value* size = o && o->isClass() ? o->member("_size") : nullptr;
        std::optional<std::vector<int64_t>> backing;
        if (!items || !size || !size->isPrimitive(PrimitiveType::Int32) || !elements(*items, PrimitiveType::Int64, backing))
            return fail(layout::kMemberNames[index]);
        int64_t count = size->asInt64();
        // A null backing array counts as length 0, so it is accepted with _size 0 and gives an
        // empty list.
        size_t available = backing ? backing->size() : 0;
        // The bound keeps the copy below inside the backing array. A list of 5 in an array of 8
        // passes and yields its first 5 entries; a _size of 9 over the same array fails.
        if (count < 0 || static_cast<uint64_t>(count) > available) return fail(layout::kMemberNames[index]);
        std::vector<int64_t> result;
        if (backing) result.assign(backing->begin(), backing->begin() + count);
        out = std::move(result);
        return true;
    }

    const Stream& s_;
    const Object& root_;
    bool failed_ = false;
};

}  // namespace

std::optional<PlayerData> playerDataFromStream(const Stream& stream) {
    const Object* root = stream.root();
    // The class name is compared before any member is read, so another class with similar members
    // is not taken for a save.
    if (!root || !root->isClass() || root->layout->name != layout::kClassName) {
        Debug::log("Save record's root object is not a PlayerData");
        return std::nullopt;
    }
    PlayerData d;
    if (!PlayerDataMapper(stream, *root).run(d)) return std::nullopt;
    return d;
}

std::optional<PlayerData> decodePlayerData(std::span<const uint8_t> bytes) {
    auto stream = Reader::decode(bytes);
    if (!stream) {
        Debug::log("Save record is not a readable stream");
        return std::nullopt;
    }
    return playerDataFromStream(*stream);
}

}  // namespace qv
