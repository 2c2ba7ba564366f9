// The page's link to qorvex-services. The browser gives a page no TCP sockets, so until the WebSocket
// transport is in place every request fails at once, which the network client shows as being offline.
#include "clients/ServiceConnection.h"

#include <utility>

namespace qv {

struct ServiceConnection::Impl {
    Sink sink;
};

ServiceConnection::ServiceConnection(std::string, uint16_t, std::chrono::milliseconds, Sink sink, OnEvent,
                                     std::chrono::milliseconds, Security)
    : impl_(std::make_shared<Impl>()) {
    impl_->sink = std::move(sink);
}

ServiceConnection::~ServiceConnection() = default;

void ServiceConnection::request(nlohmann::json, OnReply done) {
    if (!done) return;
    Reply failed;
    failed.error = "no connection from the web page";
    impl_->sink([done = std::move(done), failed] { done(failed); });
}

void ServiceConnection::setGreeting(std::optional<nlohmann::json>) {}
void ServiceConnection::drop() {}

}  // namespace qv
