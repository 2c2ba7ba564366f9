#include "services/ServiceServer.h"

#include <asio.hpp>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/Debug.h"
#include "services/FrameReader.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceStorage.h"

namespace qv::services {

using asio::ip::tcp;
using nlohmann::json;

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, uint64_t id, ServiceServer::Impl& server) : socket_(std::move(socket)), id_(id), server_(server) {}
    void start() { read(); }
    void write(const json& message);
    void close();
    // Closes in a later handler: the caller may be walking a room's members, which the close changes.
    void closeSoon();
    uint64_t id() const { return id_; }

private:
    void read();
    void flush();

    tcp::socket socket_;
    uint64_t id_;
    ServiceServer::Impl& server_;
    FrameReader reader_;
    std::array<char, 16384> buf_{};
    std::deque<std::string> out_;
    size_t queued_ = 0;
    bool writing_ = false;
    bool closing_ = false;  // a close is on its way; nothing more is written
    bool closed_ = false;
};

}  // namespace

struct ServiceServer::Impl {
    ServiceServer::Options options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<asio::signal_set> signals;
    std::unique_ptr<StorageThreads> storage;  // outlives the protocol, whose work it may still hold
    std::unique_ptr<ServiceProtocol> protocol;
    std::map<uint64_t, std::shared_ptr<Connection>> connections;
    uint64_t nextId = 1;

    void accept() {
        acceptor.async_accept([this](std::error_code ec, tcp::socket s) {
            if (ec) {
                if (ec != asio::error::operation_aborted) accept();
                return;
            }
            std::error_code ignored;
            s.set_option(tcp::no_delay(true), ignored);
            const auto peer = s.remote_endpoint(ignored);
            auto c = std::make_shared<Connection>(std::move(s), nextId++, *this);
            connections[c->id()] = c;
            protocol->opened(c->id(), ignored ? std::string() : peer.address().to_string());
            c->start();
            accept();
        });
    }

    void push(uint64_t id, const json& event) {
        if (auto it = connections.find(id); it != connections.end()) it->second->write(event);
    }

    void request(Connection& c, const json& r) {
        // A request without an id wants no answer. Answers may come from the storage's thread.
        const bool wanted = r.contains("id");
        protocol->handle(c.id(), r, [this, weak = std::weak_ptr<Connection>(c.shared_from_this()), wanted](json answer) {
            if (!wanted) return;
            asio::dispatch(io, [weak, answer = std::move(answer)] {
                if (auto conn = weak.lock()) conn->write(answer);
            });
        });
    }

    void closed(uint64_t id) {
        if (connections.erase(id)) protocol->closed(id);
    }
};

namespace {

void Connection::read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buf_), [this, self](std::error_code ec, size_t n) {
        if (closed_) return;
        if (ec) return close();
        reader_.feed(buf_.data(), n);
        while (auto frame = reader_.next()) {
            server_.request(*this, *frame);
            if (closed_ || closing_) return;
        }
        if (reader_.failed()) {
            Debug::log("qorvex-services: connection " + std::to_string(id_) + " closed: " + reader_.error());
            return close();
        }
        read();
    });
}

void Connection::write(const json& message) {
    if (closed_ || closing_) return;
    out_.push_back(FrameReader::encode(message));
    queued_ += out_.back().size();
    if (queued_ > server_.options.maxQueuedBytes) {
        Debug::log("qorvex-services: connection " + std::to_string(id_) + " closed: not reading");
        return closeSoon();
    }
    flush();
}

void Connection::closeSoon() {
    if (closing_ || closed_) return;
    closing_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void Connection::flush() {
    if (writing_ || out_.empty() || closed_ || closing_) return;
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(out_.front()), [this, self](std::error_code ec, size_t) {
        writing_ = false;
        if (closed_) return;
        if (ec) return close();
        queued_ -= out_.front().size();
        out_.pop_front();
        flush();
    });
}

void Connection::close() {
    if (closed_) return;
    closed_ = true;
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    server_.closed(id_);  // may drop the last reference but `self` of the handler keeps us alive
}

}  // namespace

ServiceServer::ServiceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServiceServer::~ServiceServer() {
    if (!impl_) return;
    auto conns = impl_->connections;
    for (auto& [id, c] : conns) c->close();
}

std::unique_ptr<ServiceServer> ServiceServer::start(const Options& o, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = o;
    std::error_code ec;
    if (!o.dataDir.empty()) std::filesystem::create_directories(o.dataDir, ec);
    const std::string path = (std::filesystem::path(o.dataDir.empty() ? "." : o.dataDir) / kDatabaseFile).string();
    impl->storage = StorageThreads::open(path, error, o.core);
    if (!impl->storage) return nullptr;
    if (!o.contentDir.empty() && !impl->storage->core().loadContent(o.contentDir, error)) return nullptr;
    impl->storage->start();
    Impl* raw = impl.get();
    impl->protocol = std::make_unique<ServiceProtocol>(*impl->storage, [raw](uint64_t id, const json& e) { raw->push(id, e); });
    impl->protocol->setPost([raw](uint64_t, std::function<void()> work) { asio::post(raw->io, std::move(work)); });
    impl->protocol->setDisconnect([raw](uint64_t id) {
        asio::post(raw->io, [raw, id] {
            if (auto it = raw->connections.find(id); it != raw->connections.end()) it->second->close();
        });
    });

    const auto address = asio::ip::make_address(o.bind, ec);
    if (ec) {
        error = "not an address: " + o.bind;
        return nullptr;
    }
    tcp::endpoint ep(address, o.port);
    impl->acceptor.open(ep.protocol(), ec);
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + o.bind + ":" + std::to_string(o.port) + ": " + ec.message();
        return nullptr;
    }
    impl->accept();
    if (o.stopOnSignals) {
        impl->signals.emplace(impl->io, SIGINT, SIGTERM);
        impl->signals->async_wait([raw](std::error_code, int) { raw->io.stop(); });
    }
    return std::unique_ptr<ServiceServer>(new ServiceServer(std::move(impl)));
}

uint16_t ServiceServer::port() const {
    std::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void ServiceServer::run() {
    impl_->io.restart();
    auto guard = asio::make_work_guard(impl_->io);
    impl_->io.run();
}

void ServiceServer::stop() { impl_->io.stop(); }

}  // namespace qv::services
