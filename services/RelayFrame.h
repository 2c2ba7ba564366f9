#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::services {

// The relay's fast path: a duel message goes from one player to the other without a JSON tree being
// built for it and without its payload being decoded and encoded again. Only the plain form of a relayed
// message is taken here; anything else (an "id", escapes, non-ASCII text, nested values, repeated keys)
// is left to the full parser, which answers it exactly as before.
namespace relay {

struct SendRequest {
    bool reliable = false;
    std::string_view data;  // base64 text, as received; points into the frame
};

// `body` (one frame's JSON text) as {"op":"send","reliable":B,"data":"..."} with its keys in any order and
// other plain members ignored; none when it is anything else.
std::optional<SendRequest> parseSend(std::string_view body);

// The two spellings the clients send, checked in one pass: {"op":"send","reliable":B,"data":"..."} (the
// load tool's) and {"data":"...","op":"send","reliable":B} (the game's encoder, members by name), with no
// space, the data canonical base64 of at most `maxBytes` bytes. What it takes, parseSend() takes the same
// way and canonicalBase64() passes; anything else is none, and goes the general way.
std::optional<SendRequest> quickSend(std::string_view body, size_t maxBytes);

// Padded base64 in its one canonical spelling, of at most `maxBytes` decoded bytes: what the full path's
// decoder takes.
bool canonicalBase64(std::string_view text, size_t maxBytes);

// The whole frame (length prefix included) of the message event the peer hears: the same bytes the
// protocol's encoder writes for {"event":"message","senderId":..,"reliable":..,"data":..}.
std::string messageFrame(std::string_view senderId, bool reliable, std::string_view data);
// The same frame appended to `out`; the bytes appended.
size_t appendMessageFrame(std::string& out, std::string_view senderId, bool reliable, std::string_view data);

}  // namespace relay
}  // namespace qv::services
