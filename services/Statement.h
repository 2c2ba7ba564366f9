#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::services {

// One use of a prepared statement: bind, step, read columns. Values are always bound, never spliced into
// the SQL. Parameters are written `?` (or `?N` for the N-th one again) whatever the engine. The engine
// behind it (SQLite, PostgreSQL) hands back or frees what it holds when the statement goes.
class Statement {
public:
    enum class Step { Row, Done, Error };

    // What an engine implements for one use of a statement.
    class Impl {
    public:
        virtual ~Impl() = default;
        // Each false when the value cannot be bound (the index is out of range, out of memory).
        virtual bool bindInt(int index, int64_t value) = 0;
        virtual bool bindText(int index, std::string_view text) = 0;
        virtual bool bindBlob(int index, const std::vector<uint8_t>& data) = 0;
        virtual bool bindNull(int index) = 0;
        virtual Step step() = 0;
        virtual int64_t getInt(int col) const = 0;
        virtual std::string getText(int col) const = 0;
        virtual std::vector<uint8_t> getBlob(int col) const = 0;
        virtual bool isNull(int col) const = 0;
        // A bind failed: the engine logs it where it logs its errors.
        virtual void noteBindError() = 0;
        // The statement is done with: hand it back to the engine's cache, or free it.
        virtual void release() { delete this; }
    };

    // Takes `impl` (null: a statement the engine refused; every step fails).
    explicit Statement(Impl* impl) : impl_(impl) {}
    Statement(Statement&& o) noexcept : impl_(o.impl_), bindFailed_(o.bindFailed_) { o.impl_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement() {
        if (impl_) impl_->release();
    }

    bool valid() const { return impl_ != nullptr; }

    // Parameters count from 1, as in SQL.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const std::vector<uint8_t>& data);
    Statement& bindNull(int index);

    Step step();
    // Steps a statement that returns no rows; false on error.
    bool run();

    int64_t getInt(int col) const { return impl_ ? impl_->getInt(col) : 0; }
    std::string getText(int col) const { return impl_ ? impl_->getText(col) : std::string(); }
    std::vector<uint8_t> getBlob(int col) const { return impl_ ? impl_->getBlob(col) : std::vector<uint8_t>(); }
    bool isNull(int col) const { return !impl_ || impl_->isNull(col); }

private:
    Impl* impl_;
    bool bindFailed_ = false;
};

}  // namespace qv::services
