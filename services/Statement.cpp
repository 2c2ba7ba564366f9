/*
 * Forwards binds and steps to the engine's Impl and holds bind failures back until step(), so
 * binds can be chained without checking each one.
 */
#include "services/Statement.h"

namespace qv::services {

Statement& Statement::bind(int index, int64_t value) {
    if (impl_ && !impl_->bindInt(index, value)) bindFailed_ = true;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (impl_ && !impl_->bindText(index, text)) bindFailed_ = true;
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<uint8_t>& data) {
    if (impl_ && !impl_->bindBlob(index, data)) bindFailed_ = true;
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (impl_ && !impl_->bindNull(index)) bindFailed_ = true;
    return *this;
}

Statement::Step Statement::step() {
    if (!impl_) return Step::Error;
    // The flag is never cleared, so after one failed bind each step fails without reaching the
    // engine's step().
    if (bindFailed_) {
        impl_->noteBindError();
        return Step::Error;
    }
    return impl_->step();
}

// A returned row counts as failure here; only Done gives true.
bool Statement::run() { return step() == Step::Done; }

}  // namespace qv::services
