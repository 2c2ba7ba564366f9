#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/rules/Puzzle.h"

namespace qv {

// The game's puzzles in order (puzzle k at index k-1), read from content/puzzles.json. The puzzle
// manager of the screens and the catalogue both look puzzles up here.
class PuzzleList {
public:
    using Ptr = std::shared_ptr<const Puzzle>;

    static const std::vector<Ptr>& puzzles();
    static size_t count() { return puzzles().size(); }
    // Puzzle `number` (1-based), or null when there is none.
    static Ptr getPuzzleNumber(int number);
    static void set(std::vector<Puzzle> list);
    static void clear();

    // Reads a {"puzzles": [...]} document; no list, and the reason in `error`, when any entry is
    // malformed (missing or mistyped field, digits out of range, wrong lengths).
    static std::optional<std::vector<Puzzle>> fromJson(const std::string& text, std::string& error);
    // Problems that make a list unfit to play: names out of sequence and clues that contradict the
    // hidden number. Empty when the list is sound.
    static std::vector<std::string> validate(const std::vector<Puzzle>& list);
    // Loads content/puzzles.json (or `path`), keeps only a sound list; false, with log lines, otherwise.
    static bool loadContent(const std::string& path = "");
};

}  // namespace qv
