/*
 * Turns the tutorial document into definitions and places them on a screen as components. loadFile
 * hands the text to parse, which reads each step with parseStep and then runs check on every
 * tutorial together with the shared "ALL" steps; problems are collected as text and nothing is
 * thrown for bad content. Later build puts a TutorialStep on each target element and adds the
 * Tutorial that runs them. The two sides meet only through the tutorial name, which the running
 * Tutorial uses to gather its steps.
 */
#include "app/tutorial/TutorialContent.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/AtomicFile.h"
#include "engine/Debug.h"
#include "game/popups/PopupTemplates.h"
#include "app/tutorial/Tutorial.h"
#include "app/tutorial/TutorialManager.h"
#include "ui/RichText.h"

namespace qv {

namespace {
using nlohmann::json;

// Also bounds the loop in check, which visits each number from 0 to the highest one used.
constexpr int kMaxStepNumber = 999;
// Tutorial keeps the screen's buttons locked during a delay, so this caps how long the player can
// be left waiting.
constexpr float kMaxDelay = 60;

// The match is exact and case matters: "highlight" is the one kind in lower case, and "Highlight"
// gives nullopt, which parseStep reports.
std::optional<TutorialStepKind> kindNamed(const std::string& s) {
    if (s == "Popup") return TutorialStepKind::Popup;
    if (s == "Action") return TutorialStepKind::Action;
    if (s == "highlight") return TutorialStepKind::highlight;
    if (s == "End") return TutorialStepKind::End;
    return std::nullopt;
}

// A highlight only draws a marker; the other kinds either wait for the player and then move on, or
// finish the tutorial. check relies on this to find numbers that would hang.
bool advances(TutorialStepKind k) { return k != TutorialStepKind::highlight; }

// One step; problems are added to `errs` with `where` in front.
std::optional<TutorialStepDef> parseStep(const json& j, const std::string& where, std::vector<std::string>& errs) {
    // The list is shared by the whole document, so this step's own success is judged by whether
    // the list grew, not by whether it is empty.
    const size_t before = errs.size();
    auto err = [&](const std::string& e) { errs.push_back(where + ": " + e); };
    if (!j.is_object()) {
        err("a step is an object");
        return std::nullopt;
    }
    static const std::set<std::string> known = {"step", "kind", "target", "messages", "popup", "endAction", "delay",
                                                "usable"};
    // An unknown field is an error because a misspelt one, such as "mesages", would otherwise be
    // ignored without a word.
    for (auto& [k, v] : j.items())
        if (!known.count(k)) err("unknown field \"" + k + "\"");
    TutorialStepDef d;
    // 2.0 is refused because JSON reads it as a floating-point number. The range is tested on 64
    // bits before narrowing to int, so 4294967296 is reported instead of turning into step 0.
    if (!j.contains("step") || !j["step"].is_number_integer() || j["step"].get<int64_t>() < 0 ||
        j["step"].get<int64_t>() > kMaxStepNumber)
        err("\"step\" must be a whole number from 0 to " + std::to_string(kMaxStepNumber));
    else
        d.step = j["step"].get<int>();
    std::optional<TutorialStepKind> kind;
    if (j.contains("kind") && j["kind"].is_string()) kind = kindNamed(j["kind"].get<std::string>());
    // The kind has no default when read from a file, and the rules further down depend on it, so
    // reading stops here.
    if (!kind) {
        err("\"kind\" must be \"Popup\", \"Action\", \"highlight\" or \"End\"");
        return std::nullopt;
    }
    d.kind = *kind;
    // A missing key leaves the default in place, so "popup" stays "TutorialPopup". A key that is
    // present must hold text: to have no end action, leave "endAction" out instead of writing "".
    auto text = [&](const char* key, std::string& out) {
        if (!j.contains(key)) return;
        if (!j[key].is_string() || j[key].get<std::string>().empty())
            err(std::string("\"") + key + "\" must be a non-empty text");
        else
            out = j[key].get<std::string>();
    };
    text("target", d.target);
    text("popup", d.popup);
    text("endAction", d.endAction);
    if (j.contains("delay")) {
        // Both ends are allowed: 0 shows the step at once and 60 still passes. The negated
        // comparison would refuse NaN as well.
        if (!j["delay"].is_number() || !(j["delay"].get<double>() >= 0) || j["delay"].get<double>() > kMaxDelay)
            err("\"delay\" must be seconds from 0 to " + std::to_string(static_cast<int>(kMaxDelay)));
        else
            d.delay = j["delay"].get<float>();
    }
    if (j.contains("messages")) {
        if (!j["messages"].is_array()) {
            err("\"messages\" must be a list of texts");
        } else {
            for (auto& m : j["messages"]) {
                if (!m.is_string() || m.get<std::string>().empty())
                    err("every message must be a non-empty text");
                else
                    d.messages.push_back(m.get<std::string>());
            }
        }
    }
    // These two kinds act on an element: one waits for its button to be pressed, the other draws a
    // marker on it.
    const bool needsTarget = d.kind == TutorialStepKind::Action || d.kind == TutorialStepKind::highlight;
    if (needsTarget && d.target.empty()) err("an " + std::string(j["kind"].get<std::string>()) + " step needs a \"target\"");
    if (d.kind == TutorialStepKind::Popup) {
        if (d.messages.empty()) err("a Popup step needs at least one message");
        // Tutorial closes popups by the names in this list when a screen is left midway, so a
        // template outside it would be missed by that clean-up.
        const auto& tn = PopupTemplates::tutorialNames();
        if (std::find(tn.begin(), tn.end(), d.popup) == tn.end()) err("unknown popup template \"" + d.popup + "\"");
    } else if (j.contains("messages")) {
        err("only Popup steps have messages");
    }
    if (d.kind != TutorialStepKind::End && j.contains("endAction")) err("only End steps have an endAction");
    if (j.contains("usable")) {
        if (d.kind != TutorialStepKind::Action) err("only Action steps have \"usable\" elements");
        if (!j["usable"].is_array()) {
            err("\"usable\" must be a list of element names");
        } else {
            for (auto& u : j["usable"]) {
                if (!u.is_string() || u.get<std::string>().empty())
                    err("every \"usable\" entry must be a non-empty element name");
                else
                    d.usable.push_back(u.get<std::string>());
            }
        }
    }
    // One problem drops the step, and parse then drops the whole tutorial, since a missing step
    // could leave a gap in the numbers.
    if (errs.size() != before) return std::nullopt;
    return d;
}
}  // namespace

// Every name but "TutorialPopupTop" gets the larger limit. check reports only messages above it,
// so one of exactly 150 passes on an ordinary card.
size_t TutorialContent::messageLimit(const std::string& popupTemplate) {
    // About what four (or three, on the top card) lines of body text hold.
    return popupTemplate == "TutorialPopupTop" ? 100 : 150;
}

// Judges the steps as the running Tutorial will see them, own and shared together. A shared End
// numbered 3 therefore obliges each tutorial to have 0, 1 and 2 filled; with only 0 and 1, step 2
// is reported. Errors carry def's name even when a shared step causes them.
std::vector<std::string> TutorialContent::check(const TutorialDef& def, const TutorialDef* shared) {
    std::vector<std::string> errs;
    auto err = [&](const std::string& e) { errs.push_back(def.name + ": " + e); };
    std::vector<const TutorialStepDef*> all;
    for (auto& s : def.steps) all.push_back(&s);
    // Without the address test, checking the shared definition against itself would count its
    // steps twice.
    if (shared && shared != &def)
        for (auto& s : shared->steps) all.push_back(&s);
    if (all.empty()) {
        err("no steps");
        return errs;
    }
    std::map<int, int> movers;  // step number -> steps that move on
    int last = -1, ends = 0, endNumber = -1;
    for (const TutorialStepDef* s : all) {
        last = std::max(last, s->step);
        if (advances(s->kind)) ++movers[s->step];
        // With several End steps this keeps the number of the last one read; it is compared only
        // when there is exactly one.
        if (s->kind == TutorialStepKind::End) ++ends, endNumber = s->step;
        for (auto& m : s->messages)
            if (plainText(m).size() > messageLimit(s->popup))
                err("step " + std::to_string(s->step) + ": message longer than " +
                    std::to_string(messageLimit(s->popup)) + " characters: \"" + plainText(m).substr(0, 40) + "...\"");
    }
    // A number without steps makes the running Tutorial finish there, before its End action. A
    // number with only a highlight pauses the game with nothing to resume it. Two waiting steps
    // would both be left as soon as one was done.
    for (int n = 0; n <= last; ++n) {
        const int m = movers.count(n) ? movers[n] : 0;
        if (m == 0) err("step " + std::to_string(n) + " has nothing that moves on (a Popup, Action or End step)");
        if (m > 1) err("step " + std::to_string(n) + " has " + std::to_string(m) + " steps that move on; one only");
    }
    if (ends != 1)
        err("needs exactly one End step, has " + std::to_string(ends));
    else if (endNumber != last)
        err("the End step must have the last number");
    return errs;
}

// Returns the usable tutorials in document order with the shared one last. The shared one is not
// checked alone, because its numbers may start after 0. If it has a bad step it is left out, and
// tutorials that depend on its End then fail their own check.
std::vector<TutorialDef> TutorialContent::parse(const std::string& text, std::vector<std::string>& errors) {
    std::vector<TutorialDef> out;
    // The false makes malformed text come back as a discarded value instead of an exception.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("tutorials") || !doc["tutorials"].is_array()) {
        errors.push_back("tutorials: expected {\"tutorials\": [...]}");
        return out;
    }
    std::vector<TutorialDef> read;
    std::set<std::string> names;
    const auto& slots = TutorialManager::slotNames();
    for (size_t i = 0; i < doc["tutorials"].size(); ++i) {
        const json& t = doc["tutorials"][i];
        const std::string where = "tutorials[" + std::to_string(i) + "]";
        if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || !t.contains("steps") ||
            !t["steps"].is_array()) {
            errors.push_back(where + ": needs \"name\" and \"steps\"");
            continue;
        }
        TutorialDef d;
        d.name = t["name"].get<std::string>();
        // Levels find tutorials through the manager's slot names, so any other name could never be
        // started from a level.
        if (d.name != kShared && std::find(slots.begin(), slots.end(), d.name) == slots.end()) {
            errors.push_back(where + ": no level shows a tutorial named \"" + d.name + "\"");
            continue;
        }
        // The name is taken before the steps are read, so a second tutorial of that name is
        // refused even if the first turns out to be broken.
        if (!names.insert(d.name).second) {
            errors.push_back(where + ": a second tutorial named \"" + d.name + "\"");
            continue;
        }
        bool ok = true;
        // Reading goes on after a bad step, so one run reports the problems of all of them.
        for (size_t k = 0; k < t["steps"].size(); ++k) {
            auto s = parseStep(t["steps"][k], d.name + " steps[" + std::to_string(k) + "]", errors);
            if (s)
                d.steps.push_back(std::move(*s));
            else
                ok = false;
        }
        if (ok) read.push_back(std::move(d));
    }
    // This points into read, which must not grow from here on or the pointer would dangle.
    const TutorialDef* shared = nullptr;
    for (auto& d : read)
        if (d.name == kShared) shared = &d;
    for (auto& d : read) {
        if (&d == shared) continue;
        auto e = check(d, shared);
        if (e.empty())
            out.push_back(d);
        else
            errors.insert(errors.end(), e.begin(), e.end());
    }
    if (shared) out.push_back(*shared);
    return out;
}

// An unreadable file ends like a malformed document, with an error added and an empty list, so
// callers need no separate case.
std::vector<TutorialDef> TutorialContent::loadFile(const std::string& path, std::vector<std::string>& errors) {
    auto bytes = readWholeFile(path, 1u << 20);
    if (!bytes) {
        errors.push_back("can't read " + path);
        return {};
    }
    return parse(std::string(bytes->begin(), bytes->end()), errors);
}

namespace {
// Shared steps keep "ALL" as their tutorialName even when placed for another tutorial; Tutorial
// accepts that name beside its own.
void placeSteps(const TutorialDef& def, GameObject* runner) {
    for (const auto& s : def.steps) {
        GameObject* host = runner;
        // A missing element is not an error, as it may appear later: the step sits on the runner
        // and keeps the target's name for another look-up.
        if (!s.target.empty()) {
            if (GameObject* t = TutorialStep::findElement(s.target))
                host = t;
            else
                Debug::log("Tutorial " + def.name + ": no element " + s.target + " yet; looked up when its step shows");
        }
        auto* step = host->addComponent<TutorialStep>();
        step->tutorialName = def.name;
        step->stepNumber = s.step;
        step->stepAction = s.kind;
        step->popups = s.messages;
        step->popupName = s.popup;
        step->delay = s.delay;
        step->targetName = s.target;
        // Lets Tutorial tell a step on its real target from one parked on the runner, whose own
        // object must not be ringed or kept clear of popups.
        step->onTarget = host != runner;
        // A name not registered yet is accepted: the returned function looks it up again when the
        // End step runs.
        if (s.kind == TutorialStepKind::End) step->endAction = Tutorial::endActionNamed(s.endAction);
        // Unlike the target, these are resolved only now, so an element missing at this moment is
        // left out of the spared ones.
        for (const auto& u : s.usable) {
            if (GameObject* o = TutorialStep::findElement(u))
                step->usable.emplace_back(o);
            else
                Debug::logWarning("Tutorial " + def.name + ": no element " + u + " on this screen");
        }
    }
}
}  // namespace

// The Tutorial's start collects steps from the whole screen by name, so the steps and tutorialName
// must be in place before it runs.
GameObject* TutorialContent::build(const TutorialDef& def, const TutorialDef* shared, GameObject* parent) {
    auto* runner = GameObject::create("Tutorial_" + def.name, parent);
    placeSteps(def, runner);
    if (shared && shared != &def) placeSteps(*shared, runner);
    runner->addComponent<Tutorial>()->tutorialName = def.name;
    return runner;
}

}  // namespace qv
