#include "services/SupportInbox.h"

#include "services/Database.h"

namespace qv::services {

namespace {

constexpr std::string_view kOpen = "<T>";
constexpr std::string_view kSubjectEnd = "<T><B>";
constexpr std::string_view kTextEnd = "<B><E>";

bool plainAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
    return true;
}

constexpr const char* kSchema = R"sql(
    CREATE TABLE IF NOT EXISTS support_messages(
        id INTEGER PRIMARY KEY,
        received_ms INTEGER NOT NULL,
        peer TEXT NOT NULL,
        subject TEXT NOT NULL,
        body TEXT NOT NULL,
        email TEXT NOT NULL);
)sql";

}  // namespace

size_t SupportInbox::messageEnd(std::string_view received) {
    const size_t at = received.find(kTerminator);
    return at == std::string_view::npos ? std::string_view::npos : at + kTerminator.size();
}

std::optional<SupportMessage> SupportInbox::parse(std::string_view bytes) {
    if (bytes.size() > kMaxMessageBytes || !plainAscii(bytes)) return std::nullopt;
    if (!bytes.starts_with(kOpen) || !bytes.ends_with(kTerminator)) return std::nullopt;
    if (bytes.size() < kOpen.size() + kTerminator.size()) return std::nullopt;
    std::string_view inner = bytes.substr(kOpen.size(), bytes.size() - kOpen.size() - kTerminator.size());
    // The subject comes from the game's fixed list, so its end is the first tag pair; addresses hold no
    // tags, so the text runs up to the last one. The text itself may then hold anything but the terminator.
    const size_t subjectEnd = inner.find(kSubjectEnd);
    if (subjectEnd == std::string_view::npos) return std::nullopt;
    SupportMessage m;
    m.subject = inner.substr(0, subjectEnd);
    inner.remove_prefix(subjectEnd + kSubjectEnd.size());
    const size_t textEnd = inner.rfind(kTextEnd);
    if (textEnd == std::string_view::npos) return std::nullopt;
    m.text = inner.substr(0, textEnd);
    m.email = inner.substr(textEnd + kTextEnd.size());
    if (m.subject.empty() || m.text.empty() || m.email.empty()) return std::nullopt;
    return m;
}

std::unique_ptr<SupportInbox> SupportInbox::open(const std::string& path, std::string& error, Clock clock,
                                                 Limits limits) {
    auto db = Database::open(path, error);
    if (!db) return nullptr;
    if (!db->exec(kSchema)) {
        error = path + ": cannot create the message table: " + db->lastError();
        return nullptr;
    }
    std::unique_ptr<SupportInbox> inbox(new SupportInbox(clock ? std::move(clock) : systemClock(), limits));
    inbox->db_ = std::move(db);
    return inbox;
}

std::unique_ptr<SupportInbox> SupportInbox::open(const std::string& path, std::string& error, Clock clock) {
    return open(path, error, std::move(clock), Limits{});
}

SupportInbox::SupportInbox(Clock clock, Limits limits) : clock_(std::move(clock)), limits_(limits), limiter_(clock_) {}

SupportInbox::~SupportInbox() = default;

const char* SupportInbox::Stored::why() const {
    switch (reason) {
        case Reason::Kept: return "stored";
        case Reason::RateLimited: return "refused: too many messages from this address lately";
        case Reason::Full: return "refused: the inbox is full (support.db at its size cap)";
        case Reason::Failed: return "could not be stored";
    }
    return "could not be stored";
}

int64_t SupportInbox::bytes() {
    Statement q = db_->prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    return q.step() == Statement::Step::Row ? q.getInt(0) : 0;
}

SupportInbox::Stored SupportInbox::store(SupportMessage& m) {
    using R = Stored::Reason;
    const int64_t now = clock_();
    if (!limiter_.take(m.peer, limits_.perAddress, now)) return {R::RateLimited};
    // What the row adds, roughly; the file is checked before it grows past the cap, not after.
    const int64_t adds = static_cast<int64_t>(m.peer.size() + m.subject.size() + m.text.size() + m.email.size()) + 64;
    if (bytes() + adds > limits_.maxBytes) return {R::Full};
    m.receivedMs = now;
    Statement st = db_->prepare(
        "INSERT INTO support_messages(received_ms, peer, subject, body, email) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!st.valid()) return {R::Failed};
    st.bind(1, m.receivedMs).bind(2, m.peer).bind(3, m.subject).bind(4, m.text).bind(5, m.email);
    if (!st.run()) return {R::Failed};
    m.id = db_->lastInsertId();
    return {R::Kept};
}

std::vector<SupportMessage> SupportInbox::list(int64_t afterId, int limit) {
    std::vector<SupportMessage> out;
    Statement st = db_->prepare(
        "SELECT id, received_ms, peer, subject, body, email FROM support_messages WHERE id > ?1 ORDER BY id LIMIT ?2");
    if (!st.valid()) return out;
    st.bind(1, afterId).bind(2, static_cast<int64_t>(limit));
    while (st.step() == Statement::Step::Row) {
        SupportMessage m;
        m.id = st.getInt(0);
        m.receivedMs = st.getInt(1);
        m.peer = st.getText(2);
        m.subject = st.getText(3);
        m.text = st.getText(4);
        m.email = st.getText(5);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace qv::services
