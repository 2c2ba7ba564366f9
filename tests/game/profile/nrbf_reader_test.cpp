/*
 * Decodes .NET binary-format streams and checks the resulting records, using sample files, damaged
 * copies of them and streams built byte by byte. A decoded Stream holds the objects, and values
 * point to one another by id, so the checks start at root() and follow references through
 * resolve(). Samples and their checks are matched by file name and must be added or removed
 * together. The damage tests reuse the samples plus one encoded PlayerData, while the crafted
 * streams put a defect or an edge case behind a common header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include "game/profile/nrbf/ByteWriter.h"
#include "game/profile/nrbf/Reader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/profile/nrbf_test_util.h"

namespace qv {
namespace {

using nrbf::BinaryArrayType;
using nrbf::Object;
using nrbf::PrimitiveType;
using nrbf::Reader;
using nrbf::RecordType;
using nrbf::Stream;
using nrbf::Value;

const std::filesystem::path kSamples = QORVEX_SHARED_SAMPLES;

// An unresolved reference gives an empty vector, just as an array without elements does, so
// callers compare with non-empty lists to prove that the array was found. Elements come out as
// stored, including the unused capacity of a list.
std::vector<int64_t> ints(const Stream& s, const Value& ref) {
    const Object* o = s.resolve(ref);
    std::vector<int64_t> out;
    if (o)
        for (const auto& v : o->values) out.push_back(v.asInt64());
    return out;
}

// Throws when the member is absent, which fails the running test and lets callers use the returned
// reference without a null check.
const Value& member(const Object& o, const char* name) {
    const Value* v = o.member(name);
    if (!v) throw std::runtime_error(std::string("no member ") + name);
    return *v;
}

// What each sample holds, checked through the decoded records.
const std::map<std::string, std::function<void(const Stream&)>>& sampleChecks() {
    // Built on the first call and shared afterwards, so iterators taken from separate calls belong
    // to the same map and can be compared. An ASSERT inside one of these lambdas returns from the
    // lambda only, and the calling test goes on to its next sample.
    static const std::map<std::string, std::function<void(const Stream&)>> checks = {
        {"touki_ListInt32.nrbf",
         [](const Stream& s) {
             const Object& list = *s.root();
             EXPECT_EQ(list.record, RecordType::SystemClassWithMembersAndTypes);
             EXPECT_EQ(list.layout->name.rfind("System.Collections.Generic.List`1[[System.Int32,", 0), 0u);
             EXPECT_EQ(member(list, "_size").asInt64(), 5);
             EXPECT_EQ(member(list, "_version").asInt64(), 5);
             // The backing array has eight slots for a list of five, so the three trailing zeros
             // are spare capacity and _size tells where the data ends.
             EXPECT_EQ(ints(s, member(list, "_items")), (std::vector<int64_t>{1, 2, 3, 5, 8, 0, 0, 0}));
         }},
        {"touki_Int32Array.nrbf",
         [](const Stream& s) {
             EXPECT_EQ(s.root()->record, RecordType::ArraySinglePrimitive);
             // No member points to the root array, so its id is wrapped in a reference to suit
             // ints().
             EXPECT_EQ(ints(s, Value::reference(s.rootId)), (std::vector<int64_t>{2, 3, 5, 7}));
         }},
        {"touki_StringArray.nrbf",
         [](const Stream& s) {
             const Object& a = *s.root();
             ASSERT_EQ(a.record, RecordType::ArraySingleString);
             ASSERT_EQ(a.values.size(), 3u);
             EXPECT_EQ(s.resolve(a.values[0])->text, "first");
             EXPECT_EQ(a.values[1].kind, Value::Kind::Null);
             EXPECT_EQ(s.resolve(a.values[2])->text, "third");
         }},
        {"tvarney_string_array.nrbf",
         [](const Stream& s) {
             const Object& a = *s.root();
             ASSERT_EQ(a.lengths, std::vector<int32_t>{9});
             std::vector<std::string> seen;  // expanded: "<null>" for nulls
             for (const auto& v : a.values) {
                 // A run stands for several nulls in one element and keeps their count in bits, so
                 // a.values can be shorter than the nine given in lengths. It has to be expanded
                 // before positions can be compared.
                 if (v.kind == Value::Kind::NullRun)
                     seen.insert(seen.end(), v.bits, "<null>");
                 else if (v.kind == Value::Kind::Null)
                     seen.push_back("<null>");
                 else
                     seen.push_back(s.resolve(v)->text);
             }
             EXPECT_EQ(seen, (std::vector<std::string>{"Hello World", "This is a test string", "<null>", "",
                                                       "<null>", "<null>", "<null>", "Hello World", ""}));
         }},
        {"tvarney_primitives.nrbf",
         [](const Stream& s) {
             const Object& p = *s.root();
             std::vector<int64_t> got;
             for (const char* m : {"int_v", "long_v", "short_v", "sbyte_v"}) got.push_back(member(p, m).asInt64());
             EXPECT_EQ(got, (std::vector<int64_t>{-2019964829, -9122372936854775843, -30754, -39}));
             // This number is above the int64 maximum, so the raw bits are compared instead of
             // asInt64().
             EXPECT_EQ(member(p, "ulong_v").bits, 17446744973709521615u);
             EXPECT_EQ(member(p, "uint_v").bits, 4082738291u);
             EXPECT_EQ(member(p, "bool_v").bits, 1u);
             const Value& dec = member(p, "decimal_v");
             ASSERT_TRUE(dec.isPrimitive(PrimitiveType::Decimal));
             // For a decimal, bits is not the number but what looks up its text in s.decimals.
             EXPECT_EQ(s.decimals.at(dec.bits), "4310865659943.575646355933126");
             float f = 0;
             // The float's bit pattern sits in the low 32 bits. Narrowing first means the copy
             // takes those four bytes whatever the byte order of the machine.
             uint32_t fb = static_cast<uint32_t>(member(p, "float_v").bits);
             std::memcpy(&f, &fb, sizeof f);
             EXPECT_FLOAT_EQ(f, 745.01f);
         }},
        {"tvarney_primitive_arrays.nrbf",
         [](const Stream& s) {
             const Object& root = *s.root();
             ASSERT_EQ(root.values.size(), 14u);
             for (size_t i = 0; i < root.values.size(); ++i) {
                 // Deferred arrays, one record each, ids in member order.
                 ASSERT_EQ(root.values[i].kind, Value::Kind::Reference);
                 // Ids run without gaps from 3 for the first member to 16 for the fourteenth.
                 EXPECT_EQ(root.values[i].id(), static_cast<int32_t>(i) + 3);
                 EXPECT_TRUE(s.resolve(root.values[i])->isArray());
             }
             EXPECT_EQ(ints(s, member(root, "bools")), (std::vector<int64_t>{1, 0, 1, 0, 1}));
             EXPECT_EQ(ints(s, member(root, "longs")), (std::vector<int64_t>{0, 1, 2, 3, 4}));
         }},
        {"tvarney_empty_string.nrbf",
         [](const Stream& s) {
             const Object& e = *s.root();
             EXPECT_EQ(e.layout->name, "TestData.Entity");
             EXPECT_EQ(s.libraries.at(e.layout->libraryId),
                       "Program, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
             EXPECT_EQ(member(e, "entityName").id(), 3);
             EXPECT_EQ(s.resolve(member(e, "entityName"))->text, "");
             EXPECT_EQ(member(e, "level").asInt64(), 1);
             EXPECT_EQ(member(e, "xp").bits, 2u);
         }},
        {"tvarney_game_data.nrbf",
         [](const Stream& s) {
             // The flags gather over all objects, because it is enough that each form occurs
             // somewhere in the sample.
             bool sawRectangular = false, sawClassWithId = false, sawNegativeId = false;
             for (const auto& o : s.objects) {
                 if (o.record == RecordType::BinaryArray && o.arrayType == BinaryArrayType::Rectangular) {
                     sawRectangular = true;
                     EXPECT_EQ(o.lengths.size(), 2u);
                 }
                 sawClassWithId |= o.record == RecordType::ClassWithId;
                 sawNegativeId |= o.id < 0;
             }
             EXPECT_TRUE(sawRectangular && sawClassWithId && sawNegativeId);
         }},
        {"touki_SharedReferencePayload.nrbf",
         [](const Stream& s) {
             const Object& p = *s.root();
             // Both members carry the same id, so they lead to one shared object and not to two
             // equal copies.
             EXPECT_EQ(member(p, "First").id(), 3);
             EXPECT_EQ(member(p, "Second").id(), 3);
             EXPECT_EQ(s.resolve(member(*s.find(3), "Name"))->text, "shared");
         }},
        {"touki_NullableSerializablePayloadValue.nrbf",
         [](const Stream& s) { EXPECT_TRUE(member(*s.root(), "Value").isPrimitive(PrimitiveType::Int32)); }},
        {"touki_RegisteredPayload.nrbf", [](const Stream& s) { EXPECT_TRUE(s.root()->isClass()); }},
        {"dotnet-runtime_Int64_MaxValue.nrbf",
         [](const Stream& s) {
             EXPECT_EQ(member(*s.root(), "m_value").asInt64(), std::numeric_limits<int64_t>::max());
         }},
        {"dotnet-runtime_Int32_MinValue.nrbf",
         [](const Stream& s) {
             EXPECT_EQ(member(*s.root(), "m_value").asInt64(), std::numeric_limits<int32_t>::min());
         }},
        {"dotnet-runtime_EqualityComparer_UInt32Enum.nrbf",
         [](const Stream& s) { EXPECT_EQ(s.root()->layout->name.size(), 225u); }},
    };
    return checks;
}

TEST(NrbfReader, DecodesEverySampleWhole) {
    auto files = test::sampleFiles(kSamples, ".nrbf");
    // Equal counts, together with the lookup made for each file below, give a one-to-one match,
    // since file names within a directory are distinct.
    ASSERT_EQ(files.size(), sampleChecks().size()) << "a sample without a check, or a check without a sample";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto bytes = test::readBytes(file);
        auto stream = Reader::decode(bytes);
        ASSERT_TRUE(stream);
        // This also shows that the end marker is the last byte of the sample, which
        // EveryTruncationIsRejected relies on.
        EXPECT_EQ(stream->consumed, bytes.size());
        auto check = sampleChecks().find(file.filename().string());
        ASSERT_NE(check, sampleChecks().end());
        check->second(*stream);
    }
}

TEST(NrbfReader, StopsAtMessageEndAndIgnoresLeftovers) {
    // These files were overwritten in place by a shorter run: the stream ends at its first
    // MessageEnd and is the same as the trimmed sample.
    for (const auto& file : test::sampleFiles(kSamples / "original", ".dat")) {
        SCOPED_TRACE(file.filename().string());
        auto bytes = test::readBytes(file);
        // A file original/x.dat is paired with x.nrbf one directory up.
        auto trimmed = test::readBytes(kSamples / file.filename().replace_extension(".nrbf"));
        auto stream = Reader::decode(bytes);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->consumed, trimmed.size());
        // Reads trimmed.size() bytes from the start of bytes, so the .dat file has to be at least
        // as long as its trimmed partner.
        EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(), bytes.begin()));
        EXPECT_EQ(stream->objects.size(), Reader::decode(trimmed)->objects.size());
    }
}

// Ends with the output of the project's own writer, so the damage tests cover that layout as well
// as the samples.
std::vector<std::vector<uint8_t>> allInputs() {
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& file : test::sampleFiles(kSamples, ".nrbf")) inputs.push_back(test::readBytes(file));
    inputs.push_back(encodePlayerData(PlayerData{}));
    return inputs;
}

TEST(NrbfReader, EveryTruncationIsRejected) {
    // Nothing short of the MessageEnd is a stream, at any cut.
    for (const auto& bytes : allInputs()) {
        // The loop stops one byte short of the full length, because the whole input is valid and
        // would be accepted.
        for (size_t n = 0; n < bytes.size(); ++n)
            ASSERT_FALSE(Reader::decode(std::span(bytes.data(), n))) << "accepted a cut at " << n;
    }
}

TEST(NrbfReader, EveryBitFlipIsSurvived) {
    size_t accepted = 0, total = 0;
    // Taken by value, because the flips are made in place.
    for (auto bytes : allInputs()) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint8_t original = bytes[i];
            for (int bit = 0; bit < 8; ++bit) {
                // Starts from the saved byte, so the input differs from the valid one by a single
                // bit: 0x0B with bit 0 flipped becomes 0x0A.
                bytes[i] = static_cast<uint8_t>(original ^ (1u << bit));
                // Either answer is fine for a single flip, and has_value() adds 0 or 1. What fails
                // the test here is a crash or an exception leaving decode().
                accepted += Reader::decode(bytes).has_value();
                ++total;
            }
            // Without this, damage would pile up from byte to byte and later inputs would no
            // longer be one flip away from valid.
            bytes[i] = original;
        }
    }
    // Many flips land in values and still decode; many land in structure and must not.
    EXPECT_GT(accepted, 0u);
    // A reader that accepted whatever it was given would fail here.
    EXPECT_LT(accepted, total);
}

// Crafted streams: the header, then `body`.
std::vector<uint8_t> stream(const std::function<void(nrbf::ByteWriter&)>& body, int32_t root = 1) {
    nrbf::ByteWriter w;
    // The header takes 17 bytes: record type, root id, header id, major version and minor version.
    // The root id defaults to 1, so bodies give their main object id 1 unless the case is about a
    // missing root.
    w.u8(0);
    w.i32(root);
    w.i32(-1);
    w.i32(1);
    w.i32(0);
    body(w);
    return w.take();
}

// Writes each array as the sole element of the one before it, with ids from 1 to depth, so the
// outermost is the root. The innermost holds a null (0x0A), and 0x0B ends the stream.
void nestedObjectArrays(nrbf::ByteWriter& w, int depth) {
    for (int i = 0; i < depth; ++i) {
        w.u8(0x10);  // ArraySingleObject of one element: the next array
        w.i32(i + 1);
        w.i32(1);
    }
    w.u8(0x0A);
    w.u8(0x0B);
}

TEST(NrbfReader, RejectsMalformedStreams) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Where a body ends in 0x0B the end marker is present, so the rejection has to come from the
    // defect named and not from a cut-off stream. The zero-length arrays with a bad primitive type
    // work the same way: there are no elements to fail on, only the type code.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"header only", stream([](auto&) {})},
        {"wrong version", [] {
             auto b = stream([](auto& w) { w.u8(0x06), w.i32(1), w.lengthPrefixedString("x"), w.u8(0x0B); });
             // Offset 9 is the low byte of the major version, after one type byte and two
             // four-byte ids.
             b[9] = 2;
             return b;
         }()},
        {"array longer than the input", stream([](auto& w) { w.u8(0x0F), w.i32(1), w.i32(0x7FFFFFFF), w.u8(9); })},
        {"negative array length", stream([](auto& w) { w.u8(0x0F), w.i32(1), w.i32(-1), w.u8(8), w.u8(0x0B); })},
        {"member count beyond the input", stream([](auto& w) {
             w.u8(0x04), w.i32(1), w.lengthPrefixedString("C"), w.i32(0x7FFFFFFF), w.u8(0x0B);
         })},
        {"string length beyond the input", stream([](auto& w) { w.u8(0x06), w.i32(1), w.u8(0x90), w.u8(0x4E); })},
        {"string length of six bytes", stream([](auto& w) {
             // A length is stored seven bits to a byte, with the high bit meaning that more
             // follows, and five bytes are enough for 32 bits. Here the fifth byte still asks for
             // another.
             w.u8(0x06), w.i32(1);
             for (int i = 0; i < 5; ++i) w.u8(0xFF);
             w.u8(0x01);
         })},
        {"nesting too deep", stream([](auto& w) { nestedObjectArrays(w, Reader::kMaxDepth + 2); })},
        {"reference to no object", stream([](auto& w) {
             // The array's only element refers to id 7, which nothing in the stream defines.
             w.u8(0x10), w.i32(1), w.i32(1), w.u8(0x09), w.i32(7), w.u8(0x0B);
         })},
        {"repeated object id", stream([](auto& w) {
             w.u8(0x06), w.i32(1), w.lengthPrefixedString("a");
             w.u8(0x06), w.i32(1), w.lengthPrefixedString("b"), w.u8(0x0B);
         })},
        {"ClassWithId without its layout", stream([](auto& w) { w.u8(0x01), w.i32(1), w.i32(5), w.u8(0x0B); })},
        {"class in an unknown library", stream([](auto& w) {
             w.u8(0x03), w.i32(1), w.lengthPrefixedString("C"), w.i32(0), w.i32(9), w.u8(0x0B);
         })},
        {"MethodCall", stream([](auto& w) { w.u8(0x15), w.i32(0x11), w.u8(0x0B); })},
        {"MethodReturn", stream([](auto& w) { w.u8(0x16), w.i32(0x11), w.u8(0x0B); })},
        {"nulls past the array's end", stream([](auto& w) {
             // The array has two slots and the run claims three nulls.
             w.u8(0x10), w.i32(1), w.i32(2), w.u8(0x0D), w.u8(3), w.u8(0x0B);
         })},
        {"null run as a class member", stream([](auto& w) {
             w.u8(0x02), w.i32(1), w.lengthPrefixedString("C"), w.i32(1), w.lengthPrefixedString("m");
             // The run counts exactly one null for the one member, so the total fits. It is
             // refused because runs belong to arrays.
             w.u8(0x0D), w.u8(1), w.u8(0x0B);
         })},
        {"primitive type 4", stream([](auto& w) { w.u8(0x0F), w.i32(1), w.i32(0), w.u8(4), w.u8(0x0B); })},
        {"primitive type String in a primitive array",
         stream([](auto& w) { w.u8(0x0F), w.i32(1), w.i32(0), w.u8(18), w.u8(0x0B); })},
        {"array of rank 0", stream([](auto& w) { w.u8(0x07), w.i32(1), w.u8(0), w.i32(0), w.u8(2), w.u8(0x0B); })},
        {"array dimensions overflowing", stream([](auto& w) {
             // Three dimensions of 0x7FFFFFFF multiply to about 2 to the power 93, which overflows
             // even a 64-bit element count.
             w.u8(0x07), w.i32(1), w.u8(2), w.i32(3);
             for (int i = 0; i < 3; ++i) w.i32(0x7FFFFFFF);
             w.u8(2), w.u8(0x0B);
         })},
        {"root missing", stream([](auto& w) { w.u8(0x06), w.i32(2), w.lengthPrefixedString("a"), w.u8(0x0B); })},
        {"bad UTF-8 char", stream([](auto& w) { w.u8(0x0F), w.i32(1), w.i32(1), w.u8(3), w.u8(0xC3), w.u8(0x41), w.u8(0x0B); })},
    };
    for (const auto& c : cases) EXPECT_FALSE(Reader::decode(c.bytes)) << c.what;
}

TEST(NrbfReader, DecodesCraftedEdgeCases) {
    // Nesting up to the limit is fine.
    auto nested = Reader::decode(stream([](auto& w) { nestedObjectArrays(w, Reader::kMaxDepth); }));
    ASSERT_TRUE(nested);
    // The null inside the innermost array adds no object, so there is one object per level.
    EXPECT_EQ(nested->objects.size(), static_cast<size_t>(Reader::kMaxDepth));

    // Two billion nulls in ten bytes are kept as one run, not two billion elements.
    auto nulls = Reader::decode(stream([](auto& w) {
        w.u8(0x10), w.i32(1), w.i32(0x7FFFFFFF), w.u8(0x0E), w.i32(0x7FFFFFFF), w.u8(0x0B);
    }));
    ASSERT_TRUE(nulls);
    // Hence values.size() is not the array's length, and code that indexes elements must allow for
    // runs.
    ASSERT_EQ(nulls->root()->values.size(), 1u);
    EXPECT_EQ(nulls->root()->values[0].kind, Value::Kind::NullRun);

    // A library may stand right before the object that needs it, inside a member list; a class
    // without member types carries its primitives as MemberPrimitiveTyped; a Char is UTF-8.
    auto mixed = Reader::decode(stream([](auto& w) {
        w.u8(0x02), w.i32(1), w.lengthPrefixedString("Outer"), w.i32(2);
        w.lengthPrefixedString("n"), w.lengthPrefixedString("inner");
        // The three bytes carry the bits 2, 0x02 and 0x2C, which join as 0x2000 + 0x80 + 0x2C =
        // 0x20AC, the value checked below.
        w.u8(0x08), w.u8(3), w.u8(0xE2), w.u8(0x82), w.u8(0xAC);  // '€'
        // The library record fills no member slot: the class after it is still the value of
        // "inner".
        w.u8(0x0C), w.i32(2), w.lengthPrefixedString("Lib");
        // The id is negative, which the format allows, and the final 2 names the library just
        // declared.
        w.u8(0x03), w.i32(-3), w.lengthPrefixedString("Inner"), w.i32(0), w.i32(2);
        w.u8(0x0B);
    }));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(member(*mixed->root(), "n").bits, 0x20ACu);
    EXPECT_EQ(mixed->resolve(member(*mixed->root(), "inner"))->layout->name, "Inner");
}

}  // namespace
}  // namespace qv
