#pragma once
// Reading a node's /metrics in tests: one HTTP GET, and a value out of the Prometheus text.
#include <asio.hpp>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace qvtest {

// The whole response (status line, headers, body) of GET `path` on 127.0.0.1:port; empty when refused.
inline std::string httpGet(uint16_t port, const std::string& path) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    std::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return {};
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    asio::write(s, asio::buffer(req), ec);
    std::string out;
    asio::read(s, asio::dynamic_buffer(out), ec);
    return out;
}

// The value of the sample `series` (a name with its labels as rendered, e.g.
// qorvex_rooms{state="connected"}); none when the text has no such line.
inline std::optional<double> metricValue(const std::string& text, const std::string& series) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ')
            return std::strtod(line.c_str() + series.size() + 1, nullptr);
    return std::nullopt;
}

}  // namespace qvtest
