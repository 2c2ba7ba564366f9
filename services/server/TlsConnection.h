#pragma once
// The protocol inside TLS: OpenSSL reads and writes the socket itself (TlsStream.h), into the loop's shared
// buffer, so an idle connection holds little besides OpenSSL's own state.
#include <asio/ssl.hpp>

#include <memory>
#include <string>

#include "services/TlsStream.h"
#include "services/server/Connection.h"

namespace qv::services::net {

// A TLS connection reads into its loop's buffer too, one record (at most 16 KB) per read, so it takes more
// reads per turn; records OpenSSL still holds are read in a later turn.
constexpr int kTlsReadsPerTurn = 16;
// What a TLS connection's state costs besides the bytes it holds (OpenSSL's SSL object, its keys and
// ciphers, measured idle), counted in the server's total like held bytes.
constexpr size_t kTlsStateBytes = 16 * 1024;

class TlsConnection final : public Connection {
public:
    TlsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket, asio::ssl::context& context)
        : Connection(loop, id, std::move(address)), stream_(std::move(socket), context.native_handle()) {}
    void start() override;

private:
    void waitRead() override;
    void readNow() override;
    void writeOut() override;
    void shut() override { stream_.close(); }
    size_t transportHeld() const override { return kTlsStateBytes; }
    std::shared_ptr<TlsConnection> self() { return std::static_pointer_cast<TlsConnection>(shared_from_this()); }
    TlsStream stream_;
};

// The server's TLS context from a certificate chain and its private key, both PEM; false with `error` set.
bool makeTlsContext(ServiceServer::Impl& impl, const std::string& cert, const std::string& key, std::string& error);

}  // namespace qv::services::net
