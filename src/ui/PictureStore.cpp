/*
 * Keeps run-time pictures in one shared map and stamps each from a single rising counter. put()
 * takes over the pixel buffer and get() lends a pointer into the map. Callers compare version
 * numbers to notice changes.
 */
#include "ui/PictureStore.h"

#include <map>
#include <memory>

#include "engine/Debug.h"

namespace qv {

namespace {
struct Store {
    std::map<std::string, std::unique_ptr<PictureStore::Picture>> pictures;
    uint64_t version = 0;
};
Store& st() {
    static Store s;
    return s;
}
}  // namespace

bool PictureStore::put(const std::string& key, int w, int h, std::vector<uint8_t> rgba) {
    // A 2 x 3 picture needs exactly 24 bytes. A refusal leaves a picture already under the key in
    // place.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
        Debug::logWarning("PictureStore: refused picture '" + key + "' (" + std::to_string(w) + "x" +
                          std::to_string(h) + ", " + std::to_string(rgba.size()) + " bytes)");
        return false;
    }
    auto p = std::make_unique<Picture>();
    p->w = w;
    p->h = h;
    p->rgba = std::move(rgba);
    // The counter never goes back, so a key removed and put again gets a number it has not had
    // before.
    p->version = ++st().version;
    st().pictures[key] = std::move(p);
    return true;
}

const PictureStore::Picture* PictureStore::get(const std::string& key) {
    auto it = st().pictures.find(key);
    return it == st().pictures.end() ? nullptr : it->second.get();
}

void PictureStore::remove(const std::string& key) {
    // Erasing an absent key changes nothing, so the counter stays.
    if (st().pictures.erase(key)) ++st().version;
}

void PictureStore::clear() {
    if (st().pictures.empty()) return;
    st().pictures.clear();
    ++st().version;
}

uint64_t PictureStore::version() { return st().version; }

}  // namespace qv
