#pragma once
#include <memory>

#include "platform/TcpClient.h"

namespace qv {

// TcpClient on standalone Asio: one worker thread runs every exchange, each with a watchdog per step,
// and the finished results are picked up by a component on the main loop and handed to the dispatcher.
class AsioTcpClient : public TcpClient {
public:
    AsioTcpClient();
    ~AsioTcpClient() override;
    AsioTcpClient(const AsioTcpClient&) = delete;
    AsioTcpClient& operator=(const AsioTcpClient&) = delete;

    void exchange(TcpRequest request, Done done) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Installs an AsioTcpClient as the game's TcpClient unless one was chosen already.
void installTcpClient();

}  // namespace qv
