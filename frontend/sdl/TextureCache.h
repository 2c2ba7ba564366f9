#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

struct SDL_Texture;

namespace qv {

// Textures by key, least recently used dropped first once the count or the byte budget is passed.
class TextureCache {
public:
    struct Entry {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
    };
    TextureCache(size_t maxCount, size_t maxBytes) : maxCount_(maxCount), maxBytes_(maxBytes) {}
    ~TextureCache() { clear(); }
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The entry under `key` (now the most recently used), or null.
    const Entry* find(const std::string& key);
    // Takes ownership of `tex` (may be null: remembers that nothing could be made).
    const Entry* insert(const std::string& key, SDL_Texture* tex, int w, int h);
    void clear();
    size_t size() const { return map_.size(); }
    size_t bytes() const { return bytes_; }

private:
    using Item = std::pair<std::string, Entry>;
    void evict();
    std::list<Item> lru_;  // most recent first
    std::unordered_map<std::string, std::list<Item>::iterator> map_;
    size_t maxCount_, maxBytes_, bytes_ = 0;
};

}  // namespace qv
