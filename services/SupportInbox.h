#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/ServiceClock.h"
#include "services/ServiceLimits.h"

namespace qv::services {

class Database;

// One support message as the player sent it.
struct SupportMessage {
    int64_t id = 0;
    int64_t receivedMs = 0;
    std::string peer;  // the sender's address, for abuse handling
    std::string subject, text, email;
};

// The support team's inbox: reads the game's support messages off the wire and keeps them in a SQLite
// file. A message is "<T>" subject "<T><B>" text "<B><E>" e-mail "<E><EOF>", plain ASCII, nothing escaped.
class SupportInbox {
public:
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    static constexpr std::string_view kTerminator = "<E><EOF>";

    // Where a message ends in the bytes received so far: the length up to and with its terminator, or
    // npos while it is still incomplete.
    static size_t messageEnd(std::string_view received);
    // Reads a whole message (terminator included). Empty for anything malformed: missing tags, an empty
    // subject, text or address, a byte outside printable ASCII and tab/CR/LF, or more than the size cap.
    static std::optional<SupportMessage> parse(std::string_view bytes);

    // What one sender may send, and how big the file may grow. A full inbox takes no more messages and
    // never drops one it holds.
    struct Limits {
        RateLimit perAddress{5, 1};          // messages per sender address (the peer's IP); 0: none
        int64_t maxBytes = int64_t{256} << 20;  // support.db past this takes no new message
    };
    // Why a message was not kept.
    struct Stored {
        enum class Reason { Kept, RateLimited, Full, Failed } reason = Reason::Failed;
        explicit operator bool() const { return reason == Reason::Kept; }
        const char* why() const;
    };

    // Opens or creates the inbox file; null with `error` set when it cannot be used.
    static std::unique_ptr<SupportInbox> open(const std::string& path, std::string& error, Clock clock, Limits limits);
    static std::unique_ptr<SupportInbox> open(const std::string& path, std::string& error, Clock clock = systemClock());
    ~SupportInbox();

    // Keeps a message; sets its id and receipt time. Refused when its sender (m.peer) has sent too many
    // lately, when the file has reached its size cap, or when the database refused it.
    Stored store(SupportMessage& m);
    // The size of the file now (its pages).
    int64_t bytes();
    // Stored messages, oldest first, with ids above `afterId`.
    std::vector<SupportMessage> list(int64_t afterId = 0, int limit = 1000);

private:
    SupportInbox(Clock clock, Limits limits);
    std::unique_ptr<Database> db_;
    Clock clock_;
    Limits limits_;
    RateLimiter limiter_;
};

}  // namespace qv::services
