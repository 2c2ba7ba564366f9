/*
 * Encodes a PlayerData as a BinaryFormatter stream: header, library, root class with its values,
 * then the objects the root refers to, then the end mark. Primitives and the name are written
 * inside the root, while arrays and lists become references whose objects wait in a queue. Writing
 * a list may queue its backing array in turn, so the stream ends once the queue runs dry. Ids are
 * handed out as objects are first met, so reordering the writes changes the ids as well as the
 * bytes.
 */
#include "game/profile/nrbf/PlayerDataWriter.h"

#include <deque>
#include <optional>

#include "game/profile/nrbf/ByteWriter.h"
#include "game/profile/nrbf/Enums.h"
#include "game/profile/nrbf/PlayerDataLayout.h"

namespace qv {

namespace {

using namespace nrbf;

void record(ByteWriter& w, RecordType t) { w.u8(static_cast<uint8_t>(t)); }
void binaryType(ByteWriter& w, BinaryType t) { w.u8(static_cast<uint8_t>(t)); }
void primitiveType(ByteWriter& w, PrimitiveType t) { w.u8(static_cast<uint8_t>(t)); }

// List<T> grows its backing array from 0 to 4 and then doubles; BinaryFormatter writes the whole
// backing array, so a list built by appending has this capacity.
int32_t listCapacity(size_t size) {
    // An empty list has no backing storage, so the growth from 4 doesn't apply.
    if (size == 0) return 0;
    // Sizes 1 to 4 give 4, and size 5 gives 8.
    size_t capacity = 4;
    while (capacity < size) capacity *= 2;
    return static_cast<int32_t>(capacity);
}

// Objects are written after the one that refers to them, first met first written, as the
// formatter's object queue does.
struct Pending {
    // Tells writePending which vector type source really points to: Bools is vector<bool>, Ints is
    // vector<int32_t>, and both List and Items are vector<int64_t>. A List entry writes the list
    // object; an Items entry writes its backing array.
    enum class Kind { Bools, Ints, List, Items } kind;
    int32_t id;
    // Points into the PlayerData being encoded and doesn't own it.
    const void* source;
};

// Good for one run: the ids keep counting and take() moves the bytes out, so each encoding needs a
// new encoder.
class PlayerDataEncoder {
public:
    explicit PlayerDataEncoder(const PlayerData& d) : d_(d) {}

    std::vector<uint8_t> run() {
        record(w_, RecordType::SerializedStreamHeader);
        // The header names the root object by id, so this must equal the id the root class is
        // written with.
        w_.i32(kRootId);
        w_.i32(-1);  // header id
        w_.i32(1);   // major version
        w_.i32(0);   // minor version

        // The library takes id 2 and a present name 3. With no member null, modesFirst, abilities
        // and the two lists then take 4 to 7, and the backing arrays follow from 8. A null member
        // uses no id, which moves the later ones down.
        int32_t library = nextId_++;
        record(w_, RecordType::BinaryLibrary);
        w_.i32(library);
        w_.lengthPrefixedString(layout::kLibraryName);

        writeRootClass(library);
        while (!queue_.empty()) {
            // Copied out because pop_front destroys the front element, and writePending may add to
            // the queue while it works.
            Pending p = queue_.front();
            queue_.pop_front();
            writePending(p);
        }
        record(w_, RecordType::MessageEnd);
        return w_.take();
    }

private:
    static constexpr int32_t kRootId = 1;

    void writeRootClass(int32_t library) {
        record(w_, RecordType::ClassWithMembersAndTypes);
        w_.i32(kRootId);
        w_.lengthPrefixedString(layout::kClassName);
        w_.i32(static_cast<int32_t>(layout::kMemberNames.size()));
        for (auto name : layout::kMemberNames) w_.lengthPrefixedString(name);

        // One entry for each name in kMemberNames, in the same order. A change here also needs the
        // matching additional info below and the matching value write, since readers take the
        // bytes by position.
        const BinaryType types[] = {BinaryType::Primitive, BinaryType::String,         BinaryType::Primitive,
                                    BinaryType::Primitive, BinaryType::Primitive,      BinaryType::Primitive,
                                    BinaryType::PrimitiveArray, BinaryType::Primitive, BinaryType::PrimitiveArray,
                                    BinaryType::SystemClass, BinaryType::SystemClass};
        for (auto t : types) binaryType(w_, t);
        // Additional infos, only for the members whose type needs one.
        primitiveType(w_, PrimitiveType::Int64);    // seed
        primitiveType(w_, PrimitiveType::Int32);    // medals
        primitiveType(w_, PrimitiveType::Int32);    // onlineGames
        primitiveType(w_, PrimitiveType::Int64);    // score
        primitiveType(w_, PrimitiveType::Boolean);  // firstTime
        primitiveType(w_, PrimitiveType::Boolean);  // modesFirst
        primitiveType(w_, PrimitiveType::Int32);    // coins
        primitiveType(w_, PrimitiveType::Int32);    // abilities
        // Once for each of the two list members; a SystemClass type carries its class name as
        // additional info.
        w_.lengthPrefixedString(layout::kListClassName);
        w_.lengthPrefixedString(layout::kListClassName);
        // Links the root class to the library record written earlier, which defines this id.
        w_.i32(library);

        // The values follow in member order with no tags on the primitives, so their widths must
        // match the types declared above.
        w_.i64(d_.seed);
        if (d_.name) {
            // A string is written in place the first time it is met.
            record(w_, RecordType::BinaryObjectString);
            w_.i32(nextId_++);
            w_.lengthPrefixedString(*d_.name);
        } else {
            record(w_, RecordType::ObjectNull);
        }
        w_.i32(d_.medals);
        w_.i32(d_.onlineGames);
        w_.i64(d_.score);
        w_.boolean(d_.firstTime);
        // A null pointer stands for an absent member, while an empty vector is still written as an
        // object; the reader therefore gets back the same difference.
        reference(Pending::Kind::Bools, d_.modesFirst ? &*d_.modesFirst : nullptr);
        w_.i32(d_.coins);
        reference(Pending::Kind::Ints, d_.abilities ? &*d_.abilities : nullptr);
        reference(Pending::Kind::List, d_.completedLevels ? &*d_.completedLevels : nullptr);
        reference(Pending::Kind::List, d_.completedPuzzles ? &*d_.completedPuzzles : nullptr);
    }

    void reference(Pending::Kind kind, const void* source) {
        if (!source) {
            record(w_, RecordType::ObjectNull);
            return;
        }
        // The id is fixed now but the object comes later, so the reference points forward in the
        // stream. Queue order matches id order, so ids 4 to 7 are written before any backing
        // array.
        int32_t id = nextId_++;
        queue_.push_back({kind, id, source});
        record(w_, RecordType::MemberReference);
        w_.i32(id);
    }

    void writePending(const Pending& p) {
        switch (p.kind) {
        case Pending::Kind::Bools: {
            const auto& v = *static_cast<const std::vector<bool>*>(p.source);
            arrayHeader(p.id, v.size(), PrimitiveType::Boolean);
            for (bool b : v) w_.boolean(b);
            break;
        }
        case Pending::Kind::Ints: {
            const auto& v = *static_cast<const std::vector<int32_t>*>(p.source);
            arrayHeader(p.id, v.size(), PrimitiveType::Int32);
            for (int32_t x : v) w_.i32(x);
            break;
        }
        case Pending::Kind::List: writeList(p.id, *static_cast<const std::vector<int64_t>*>(p.source)); break;
        case Pending::Kind::Items: {
            const auto& v = *static_cast<const std::vector<int64_t>*>(p.source);
            int32_t capacity = listCapacity(v.size());
            arrayHeader(p.id, static_cast<size_t>(capacity), PrimitiveType::Int64);
            for (int64_t x : v) w_.i64(x);
            // The unused slots are zeros: 5 entries give a capacity of 8 and 3 zeros. The header
            // announced the capacity, so leaving them out would shift everything after the array.
            for (size_t i = v.size(); i < static_cast<size_t>(capacity); ++i) w_.i64(0);
            break;
        }
        }
    }

    void arrayHeader(int32_t id, size_t length, PrimitiveType type) {
        record(w_, RecordType::ArraySinglePrimitive);
        w_.i32(id);
        // The element count, not the byte count; for a backing array it is the capacity.
        w_.i32(static_cast<int32_t>(length));
        primitiveType(w_, type);
    }

    void writeList(int32_t id, const std::vector<int64_t>& list) {
        // Set by the first list actually written: if completedLevels is null, completedPuzzles
        // carries the full class description.
        if (firstListId_) {
            // The class is already described: refer to it.
            record(w_, RecordType::ClassWithId);
            w_.i32(id);
            w_.i32(*firstListId_);
        } else {
            firstListId_ = id;
            record(w_, RecordType::SystemClassWithMembersAndTypes);
            w_.i32(id);
            w_.lengthPrefixedString(layout::kListClassName);
            w_.i32(static_cast<int32_t>(layout::kListMemberNames.size()));
            for (auto name : layout::kListMemberNames) w_.lengthPrefixedString(name);
            // The types of _items, _size and _version, followed by their primitive types in the
            // same order.
            binaryType(w_, BinaryType::PrimitiveArray);
            binaryType(w_, BinaryType::Primitive);
            binaryType(w_, BinaryType::Primitive);
            primitiveType(w_, PrimitiveType::Int64);
            primitiveType(w_, PrimitiveType::Int32);
            primitiveType(w_, PrimitiveType::Int32);
        }
        // A new List<T> starts on one shared empty array, so two empty lists refer to one object.
        if (list.empty() && sharedEmptyItemsId_) {
            record(w_, RecordType::MemberReference);
            w_.i32(*sharedEmptyItemsId_);
        } else {
            int32_t items = nextId_++;
            if (list.empty()) sharedEmptyItemsId_ = items;
            // The list is a vector inside the PlayerData, not a local, so its address stays valid
            // until the queue reaches it.
            queue_.push_back({Pending::Kind::Items, items, &list});
            record(w_, RecordType::MemberReference);
            w_.i32(items);
        }
        // The real element count, not the padded capacity; the reader uses it to drop the zeros at
        // the end.
        w_.i32(static_cast<int32_t>(list.size()));  // _size
        // _version counts changes; an appended-to list has made one per element.
        w_.i32(static_cast<int32_t>(list.size()));
    }

    // Held by reference, and the queue points into it too, so the record must stay alive and
    // unchanged until run returns.
    const PlayerData& d_;
    ByteWriter w_;
    // The next unused id; sharing one counter among all objects keeps the ids unique in the
    // stream.
    int32_t nextId_ = kRootId + 1;
    std::deque<Pending> queue_;
    std::optional<int32_t> firstListId_;
    std::optional<int32_t> sharedEmptyItemsId_;
};

}  // namespace

std::vector<uint8_t> encodePlayerData(const PlayerData& data) { return PlayerDataEncoder(data).run(); }

}  // namespace qv
