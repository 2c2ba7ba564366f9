#include "platform/TcpClient.h"

namespace qv {

namespace {
std::shared_ptr<TcpClient>& active() {
    static std::shared_ptr<TcpClient> c;
    return c;
}
}  // namespace

TcpClient* TcpClient::instance() { return active().get(); }

void TcpClient::setInstance(std::shared_ptr<TcpClient> client) { active() = std::move(client); }

}  // namespace qv
