#include "engine/Input.h"

#include <algorithm>

namespace qv {

void Input::addBackLayer(const void* owner, int order, std::function<void()> answer) {
    removeBackLayer(owner);
    state().layers.push_back({owner, order, std::move(answer)});
}

void Input::removeBackLayer(const void* owner) {
    std::erase_if(state().layers, [owner](const Layer& l) { return l.owner == owner; });
}

void Input::routeBack() {
    State& s = state();
    if (!s.back || s.layers.empty()) return;
    s.back = false;
    // Later entries are newer: among equal orders the last one wins.
    const Layer* top = &s.layers.front();
    for (const Layer& l : s.layers)
        if (l.order >= top->order) top = &l;
    // The answer may close the layer (and so remove it): run a copy.
    auto answer = top->answer;
    if (answer) answer();
}

}  // namespace qv
