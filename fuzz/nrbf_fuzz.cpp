// libFuzzer target for the save-record reader: any input must decode or be rejected, never crash,
// hang or allocate without bound. Build and run: see docs/fuzzing.md.

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/profile/nrbf/PlayerDataReader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/profile/nrbf/Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto stream = qv::nrbf::Reader::decode(bytes);
    if (!stream) return 0;
    if (stream->consumed > size) __builtin_trap();
    if (auto record = qv::playerDataFromStream(*stream)) {
        // A record we accept must survive our own writer and reader unchanged.
        auto again = qv::decodePlayerData(qv::encodePlayerData(*record));
        if (!again || !(*again == *record)) __builtin_trap();
    }
    return 0;
}
