#include "frontend/headless/RecordingAudioOut.h"

namespace qv {

// A script may run for hours; the record is bounded in case nobody reads it.
constexpr size_t kMaxRequested = 10000;

void RecordingAudioOut::play(const std::string& source, const std::string& clip, bool loop, float volume,
                             float pitch) {
    Source& s = sources_[source];
    s.last = LastPlay{clip, volume, pitch, loop};
    s.played = true;
    s.looping = loop;
    if (requested_.size() >= kMaxRequested) requested_.pop_front();
    requested_.push_back(clip);
}

void RecordingAudioOut::stop(const std::string& source) {
    auto it = sources_.find(source);
    if (it != sources_.end()) it->second.looping = false;
}

bool RecordingAudioOut::isPlaying(const std::string& source) const {
    auto it = sources_.find(source);
    return it != sources_.end() && it->second.looping;
}

void RecordingAudioOut::setGroup(const std::string& source, MixerGroup group) { sources_[source].group = group; }

MixerGroup RecordingAudioOut::group(const std::string& source) const {
    auto it = sources_.find(source);
    return it == sources_.end() ? MixerGroup::SFX : it->second.group;
}

bool RecordingAudioOut::setLevel(const std::string& name, float dB) { return levels_.set(name, dB); }

std::optional<float> RecordingAudioOut::level(const std::string& name) const { return levels_.get(name); }

void RecordingAudioOut::playKitSound(const std::string& clip) {
    if (requested_.size() >= kMaxRequested) requested_.pop_front();
    requested_.push_back(clip);
}

std::vector<std::string> RecordingAudioOut::takeRequested() {
    std::vector<std::string> out(requested_.begin(), requested_.end());
    requested_.clear();
    return out;
}

std::optional<RecordingAudioOut::LastPlay> RecordingAudioOut::lastPlay(const std::string& source) const {
    auto it = sources_.find(source);
    if (it == sources_.end() || !it->second.played) return std::nullopt;
    return it->second.last;
}

}  // namespace qv
