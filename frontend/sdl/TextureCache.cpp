/*
 * Keeps entries in a list ordered by last use, beside a map from key to list iterator, so that
 * finding, promoting and evicting an entry need no scan. An insertion goes to the front and then
 * trims the back, with the byte total following each change. Returned pointers lead into list
 * nodes and hold until that entry is replaced, evicted or cleared.
 */
#include "frontend/sdl/TextureCache.h"

#include <SDL2/SDL.h>

namespace qv {

namespace {
// Four bytes per pixel, so 64 by 32 counts as 8192, even when the texture is null.
size_t sizeOf(const TextureCache::Entry& e) { return static_cast<size_t>(e.w) * static_cast<size_t>(e.h) * 4; }
}  // namespace

const TextureCache::Entry* TextureCache::find(const std::string& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator in the map stays valid.
    lru_.splice(lru_.begin(), lru_, it->second);
    return &it->second->second;
}

const TextureCache::Entry* TextureCache::insert(const std::string& key, SDL_Texture* tex, int w, int h) {
    if (auto it = map_.find(key); it != map_.end()) {
        bytes_ -= sizeOf(it->second->second);
        if (it->second->second.tex) SDL_DestroyTexture(it->second->second.tex);
        lru_.erase(it->second);
        map_.erase(it);
    }
    lru_.push_front({key, {tex, w, h}});
    map_[key] = lru_.begin();
    bytes_ += sizeOf(lru_.front().second);
    evict();
    return &lru_.front().second;
}

void TextureCache::evict() {
    // The newest entry always stays, even when it alone is over the budget.
    while (lru_.size() > 1 && (lru_.size() > maxCount_ || bytes_ > maxBytes_)) {
        Item& old = lru_.back();
        bytes_ -= sizeOf(old.second);
        if (old.second.tex) SDL_DestroyTexture(old.second.tex);
        // The key lives in the list node, so the map entry must go before pop_back destroys it.
        map_.erase(old.first);
        lru_.pop_back();
    }
}

void TextureCache::clear() {
    for (auto& [k, e] : lru_)
        if (e.tex) SDL_DestroyTexture(e.tex);
    lru_.clear();
    map_.clear();
    bytes_ = 0;
}

}  // namespace qv
