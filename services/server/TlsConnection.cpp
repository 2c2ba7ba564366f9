#include "services/server/TlsConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

#include "services/server/Loop.h"

namespace qv::services::net {

void TlsConnection::start() {
    recount();  // the TLS state counts from the accept
    // The handshake counts against the sign-in time like anything else before a sign-in.
    stream_.handshake([self = self()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("TLS handshake failed: " + ec.message());
        self->ready();
        self->readNow();
    });
}

void TlsConnection::waitRead() {
    stream_.waitRead([self = self()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("read failed: " + ec.message());
        self->readNow();
    });
}

void TlsConnection::readNow() {
    for (int i = 0; i < kTlsReadsPerTurn; ++i) {
        std::error_code ec;
        const size_t n = stream_.read(loop_.scratch.data(), loop_.scratch.size(), ec);
        if (readStops(ec)) return;
        received(loop_.scratch.data(), n);
        if (closed_ || closing_) return loop_.flushDirty();
    }
    readOnLater();
}

void TlsConnection::writeOut() {
    // The frames are one buffer already, and TLS seals each write of the stream on its own.
    stream_.write(inflight_.data(), inflight_.size(), [self = self()](std::error_code ec) {
        self->wrote(ec);
        self->shrinkIdle();  // an idle connection keeps no buffer
    });
}

namespace {

std::string openSslError() {
    const unsigned long e = ERR_get_error();
    if (!e) return "unknown error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

}  // namespace

// Every loop listens on the port (SO_REUSEPORT: the kernel spreads new connections over them), so a
// connection is accepted and served by one loop and its first request read in the same turn. A server

bool makeTlsContext(ServiceServer::Impl& impl, const std::string& cert, const std::string& key, std::string& error) {
    impl.tls.emplace(asio::ssl::context::tls_server);
    SSL_CTX* ctx = impl.tls->native_handle();
    impl.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // An idle connection gives its record buffers back (they come again with the next record). The game
    // never resumes a session, so none are kept or handed out as tickets: no ticket under TLS 1.2
    // (SSL_OP_NO_TICKET) nor 1.3 (no tickets sent after the handshake).
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
        error = "cannot use the certificate " + cert + ": " + openSslError();
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the private key " + key + ": " + openSslError();
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the private key " + key + " does not belong to the certificate " + cert;
        return false;
    }
    return true;
}


}  // namespace qv::services::net
