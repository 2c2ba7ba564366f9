#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

typedef struct _TTF_Font TTF_Font;

namespace qv {

// DejaVu Sans and DejaVu Sans Bold, found through fontconfig, opened once per pixel size.
class FontSet {
public:
    FontSet() = default;
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // Finds the font files (fontconfig, else the usual Debian folder). TTF_Init must have run.
    // False when no usable font file exists; text is then not drawn.
    bool load();
    bool ready() const { return !regular_.empty(); }
    const std::string& file(bool bold) const { return bold ? bold_ : regular_; }
    // The font at `px` pixels (clamped to 4..720); null when none could be opened.
    TTF_Font* get(int px, bool bold);
    void closeAll();

private:
    bool discover();
    std::string regular_, bold_;
    struct Open {
        TTF_Font* font = nullptr;
        uint64_t lastUse = 0;
    };
    std::map<std::pair<int, bool>, Open> open_;
    uint64_t tick_ = 0;
};

}  // namespace qv
