#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::services {

// The operators' command port of a node (`qorvex-services admin …`, docs/deployment.md): the game's
// framing (FrameReader), one request and one answer a connection, on a thread of its own. Every request
// carries the token of the node's token file; one whose token does not match is refused without being
// looked at. The token is compared by its SHA-256 in constant time and never logged, echoed or kept in
// the clear past the start. Bind it to 127.0.0.1 (the default): the token crosses the socket as it is.
class AdminServer {
public:
    struct Options {
        std::string bind = "127.0.0.1";
        uint16_t port = 0;      // 0: any free port (see port())
        std::string tokenFile;  // required
    };
    // Runs on the port's thread, which it may hold while the store answers; answers a JSON object.
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;
    // Tokens shorter than this are refused: a token is to be random (openssl rand -hex 32).
    static constexpr size_t kMinTokenChars = 32;

    static std::unique_ptr<AdminServer> start(const Options& options, Handler handler, std::string& error);
    ~AdminServer();
    uint16_t port() const;

    // A token file as both ends read it: its first line without surrounding spaces. None, with `error`
    // naming the file (never quoting it), when it cannot be read or is too short.
    static std::optional<std::string> readToken(const std::string& path, std::string& error);
    // The client: `request` with the token to HOST:PORT, its answer; none with `error` when there is none.
    static std::optional<nlohmann::json> call(const std::string& host, uint16_t port, const std::string& token,
                                              nlohmann::json request, std::string& error);

    struct Impl;

private:
    explicit AdminServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::services
