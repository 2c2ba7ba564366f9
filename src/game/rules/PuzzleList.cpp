#include "game/rules/PuzzleList.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "game/rules/FeedbackRules.h"
#include "game/rules/GameUtils.h"
#include "game/rules/Scoring.h"

namespace qv {

namespace {

using json = nlohmann::json;

std::vector<PuzzleList::Ptr>& store() {
    static std::vector<PuzzleList::Ptr> list;
    return list;
}

bool readInt(const json& o, const char* key, int& out, std::string& error) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) {
        error = std::string("\"") + key + "\" must be an integer";
        return false;
    }
    const auto v = it->get<int64_t>();
    if (v < -1000000 || v > 1000000) {
        error = std::string("\"") + key + "\" out of range";
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool readInts(const json& o, const char* key, std::vector<int>& out, std::string& error, bool required) {
    auto it = o.find(key);
    if (it == o.end()) {
        if (required) error = std::string("missing \"") + key + "\"";
        return !required;
    }
    if (!it->is_array()) {
        error = std::string("\"") + key + "\" must be a list";
        return false;
    }
    for (const auto& v : *it) {
        if (!v.is_number_integer() || v.get<int64_t>() < -1000 || v.get<int64_t>() > 1000) {
            error = std::string("\"") + key + "\" holds a bad value";
            return false;
        }
        out.push_back(static_cast<int>(v.get<int64_t>()));
    }
    return true;
}

bool readPuzzle(const json& o, Puzzle& p, std::string& error) {
    if (!o.is_object()) {
        error = "not an object";
        return false;
    }
    auto name = o.find("puzzleName");
    if (name == o.end() || !name->is_string()) {
        error = "\"puzzleName\" must be text";
        return false;
    }
    p.puzzleName = name->get<std::string>();
    if (!readInts(o, "hiddenNumber", p.hiddenNumber, error, true) || !readInt(o, "tries", p.tries, error) ||
        !readInt(o, "length", p.length, error) || !readInt(o, "difficulty", p.difficulty, error) ||
        !readInts(o, "revealedIndexes", p.revealedIndexes, error, false) ||
        !readInts(o, "scoutedIndexes", p.scoutedIndexes, error, false))
        return false;
    if (p.length < 2 || p.length > 7) return error = "\"length\" must be 2..7", false;
    if (p.tries < 1) return error = "\"tries\" must be at least 1", false;
    if (p.difficulty < 0 || p.difficulty > 2) return error = "\"difficulty\" must be 0..2", false;
    if (p.hiddenNumber.size() != static_cast<size_t>(p.length)) return error = "hidden number length", false;
    for (int d : p.hiddenNumber)
        if (d < 0 || d > 9) return error = "hidden digit out of range", false;
    for (int i : p.scoutedIndexes)
        if (i < 0 || i >= p.length) return error = "scouted position out of range", false;
    if (auto f = o.find("feedbacks"); f != o.end()) {
        if (!f->is_array()) return error = "\"feedbacks\" must be a list", false;
        for (const auto& line : *f) {
            FeedbackLine fl;
            if (!line.is_object() || !line.contains("guess") || !line["guess"].is_string())
                return error = "feedback line needs a \"guess\" text", false;
            fl.guess = line["guess"].get<std::string>();
            auto digits = GameUtils::convertNumberStringToList(fl.guess);
            if (!digits || digits->size() != static_cast<size_t>(p.length))
                return error = "feedback guess \"" + fl.guess + "\" is not " + std::to_string(p.length) + " digits",
                       false;
            if (!readInt(line, "correct", fl.correct, error) || !readInt(line, "misplaced", fl.misplaced, error))
                return false;
            p.feedbacks.push_back(fl);
        }
    }
    if (auto l = o.find("links"); l != o.end()) {
        if (!l->is_array()) return error = "\"links\" must be a list", false;
        for (const auto& link : *l) {
            Link k;
            if (!link.is_object() || !readInt(link, "index1", k.index1, error) ||
                !readInt(link, "index2", k.index2, error) || !readInt(link, "difference", k.difference, error))
                return error = "bad link: " + error, false;
            if (k.index1 < 0 || k.index1 >= p.length || k.index2 < 0 || k.index2 >= p.length || k.index1 == k.index2)
                return error = "link positions out of range", false;
            p.links.push_back(k);
        }
    }
    return true;
}

}  // namespace

const std::vector<PuzzleList::Ptr>& PuzzleList::puzzles() { return store(); }

PuzzleList::Ptr PuzzleList::getPuzzleNumber(int number) {
    if (number < 1 || static_cast<size_t>(number) > store().size()) return nullptr;
    return store()[number - 1];
}

void PuzzleList::set(std::vector<Puzzle> list) {
    store().clear();
    for (auto& p : list) store().push_back(std::make_shared<const Puzzle>(std::move(p)));
}

void PuzzleList::clear() { store().clear(); }

std::optional<std::vector<Puzzle>> PuzzleList::fromJson(const std::string& text, std::string& error) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("puzzles") || !doc["puzzles"].is_array()) {
        error = "expected an object with a \"puzzles\" list";
        return std::nullopt;
    }
    std::vector<Puzzle> out;
    for (const auto& entry : doc["puzzles"]) {
        Puzzle p;
        if (!readPuzzle(entry, p, error)) {
            error = "puzzle " + std::to_string(out.size() + 1) + ": " + error;
            return std::nullopt;
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::string> PuzzleList::validate(const std::vector<Puzzle>& list) {
    std::vector<std::string> problems;
    for (size_t i = 0; i < list.size(); ++i) {
        const Puzzle& p = list[i];
        const std::string expected = "Puzzle " + std::to_string(i + 1);
        if (p.puzzleName != expected) problems.push_back("\"" + p.puzzleName + "\" should be \"" + expected + "\"");
        for (const auto& line : p.feedbacks) {
            auto guess = GameUtils::convertNumberStringToList(line.guess).value_or(std::vector<int>{});
            auto r = Scoring::score(guess, p.hiddenNumber, p.length);
            if (r[0] != line.correct || r[1] != line.misplaced)
                problems.push_back(expected + ": clue " + line.guess + " scores " + std::to_string(r[0]) + "/" +
                                   std::to_string(r[1]));
        }
        if (!p.links.empty()) {
            const Link& k = p.links.front();
            if (p.hiddenNumber[k.index1] - p.hiddenNumber[k.index2] != k.difference)
                problems.push_back(expected + ": link difference does not match the hidden number");
        }
    }
    return problems;
}

bool PuzzleList::loadContent(const std::string& path) {
    const std::string file = path.empty() ? contentPath("puzzles.json") : path;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Debug::log("Puzzles: cannot read " + file);
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    auto list = fromJson(ss.str(), error);
    if (!list) {
        Debug::log("Puzzles: " + file + ": " + error);
        return false;
    }
    auto problems = validate(*list);
    for (const auto& p : problems) Debug::log("Puzzles: " + p);
    if (!problems.empty()) return false;
    set(std::move(*list));
    return true;
}

}  // namespace qv
