#include "frontend/sdl/FontSet.h"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>

#include "engine/Debug.h"

namespace qv {

namespace {
constexpr size_t kMaxOpen = 48;
constexpr const char* kFallbackDir = "/usr/share/fonts/truetype/dejavu/";

// The file fontconfig picks for `pattern`, with the family it really matched.
std::string match(const char* pattern, std::string* family) {
    std::string file;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!pat) return file;
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    if (FcPattern* m = FcFontMatch(nullptr, pat, &res)) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f) file = reinterpret_cast<const char*>(f);
        FcChar8* fam = nullptr;
        if (family && FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch && fam) *family = reinterpret_cast<const char*>(fam);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return file;
}
}  // namespace

FontSet::~FontSet() { closeAll(); }

bool FontSet::load() {
    // Asking fontconfig costs tens of milliseconds; every renderer of the process shares the answer.
    static std::pair<std::string, std::string> found;
    static bool searched = false;
    if (!searched) {
        searched = true;
        if (discover()) found = {regular_, bold_};
    }
    regular_ = found.first;
    bold_ = found.second;
    return ready();
}

bool FontSet::discover() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string famR, famB;
    if (FcInit()) {
        regular_ = match("DejaVu Sans", &famR);
        bold_ = match("DejaVu Sans:bold", &famB);
    }
    // Another family would still draw, but the game's look is made for DejaVu: say so.
    const bool fcOk = !regular_.empty() && fs::exists(regular_, ec) && famR.find("DejaVu") != std::string::npos;
    if (fcOk) {
        Debug::log("Fonts: fontconfig found " + regular_ + " and " + bold_);
    } else {
        const std::string r = std::string(kFallbackDir) + "DejaVuSans.ttf", b = std::string(kFallbackDir) + "DejaVuSans-Bold.ttf";
        if (fs::exists(r, ec)) {
            Debug::logWarning("Fonts: fontconfig has no DejaVu Sans (got '" + famR + "'); using " + r);
            regular_ = r;
            bold_ = fs::exists(b, ec) ? b : r;
        } else if (!regular_.empty()) {
            Debug::logWarning("Fonts: DejaVu Sans not installed; using " + regular_ + " (" + famR + ")");
        } else {
            Debug::logWarning("Fonts: no font found through fontconfig nor in " + std::string(kFallbackDir) + "; text is not drawn");
            return false;
        }
    }
    if (bold_.empty() || !fs::exists(bold_, ec)) bold_ = regular_;
    return true;
}

TTF_Font* FontSet::get(int px, bool bold) {
    if (!ready()) return nullptr;
    px = std::clamp(px, 4, 720);
    const auto key = std::make_pair(px, bold);
    ++tick_;
    if (auto it = open_.find(key); it != open_.end()) {
        it->second.lastUse = tick_;
        return it->second.font;
    }
    if (open_.size() >= kMaxOpen) {
        auto oldest = std::min_element(open_.begin(), open_.end(), [](auto& a, auto& b) { return a.second.lastUse < b.second.lastUse; });
        if (oldest->second.font) TTF_CloseFont(oldest->second.font);
        open_.erase(oldest);
    }
    TTF_Font* f = TTF_OpenFont(file(bold).c_str(), px);
    if (!f) {
        Debug::logWarning("Fonts: can't open " + file(bold) + " at " + std::to_string(px) + " px: " + TTF_GetError());
    } else {
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    open_[key] = {f, tick_};
    return f;
}

void FontSet::closeAll() {
    for (auto& [k, o] : open_)
        if (o.font) TTF_CloseFont(o.font);
    open_.clear();
}

}  // namespace qv
