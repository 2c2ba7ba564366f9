/*
 * Loads test inputs as byte vectors, from binary files or from readable hex text, and derives
 * altered copies of them. Failures are thrown as exceptions, so a missing or mistyped fixture
 * stops the test that asked for it.
 */
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Helpers shared by the save-format tests.
namespace qv::test {

// Binary mode prevents newline translation, and the stream-buffer iterators skip no whitespace, so
// the bytes match the file exactly.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses a hand-written fixture: hex bytes, "quoted text" as its ASCII bytes, '#' comments.
inline std::vector<uint8_t> readHexFixture(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out;
    // Holds the first digit of a byte until its partner arrives, or -1 when none is waiting. For
    // "4F" it becomes 4, then 4 * 16 + 15 = 79 is stored. Whitespace between the two digits does
    // not reset it.
    int pending = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unterminated text in fixture");
            out.insert(out.end(), text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(end));
            // Jumps to the closing quote, so a '#' or a hex digit inside the text is not read
            // again. There is no escape for a quote.
            i = end;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            int v = std::stoi(std::string(1, c), nullptr, 16);
            if (pending < 0) {
                pending = v;
            } else {
                out.push_back(static_cast<uint8_t>(pending * 16 + v));
                pending = -1;
            }
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            throw std::runtime_error(std::string("unexpected character in fixture: ") + c);
        }
        // Catches half a byte left before text or a comment, which would otherwise pair with a
        // digit further on.
        if (pending >= 0 && (c == '"' || c == '#')) throw std::runtime_error("odd hex digit count");
    }
    if (pending >= 0) throw std::runtime_error("odd hex digit count");
    return out;
}

// Replaces the one occurrence of `from` with `to`; throws when it is missing or repeated.
inline std::vector<uint8_t> patched(std::vector<uint8_t> bytes, const std::vector<uint8_t>& from,
                                    const std::vector<uint8_t>& to) {
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (it == bytes.end()) throw std::runtime_error("pattern not found");
    // Starting one byte after the match also finds a second occurrence that overlaps the first.
    if (std::search(it + 1, bytes.end(), from.begin(), from.end()) != bytes.end())
        throw std::runtime_error("pattern not unique");
    // Kept as an index because erasing and inserting can invalidate iterators. The two patterns
    // may differ in length.
    size_t at = static_cast<size_t>(it - bytes.begin());
    bytes.erase(it, it + static_cast<long>(from.size()));
    bytes.insert(bytes.begin() + static_cast<long>(at), to.begin(), to.end());
    return bytes;
}

// Does not enter subdirectories, and ext includes the dot. Directory order is unspecified, so
// sorting keeps runs repeatable.
inline std::vector<std::filesystem::path> sampleFiles(const std::filesystem::path& dir, const std::string& ext) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace qv::test
