#pragma once
#include <string>
#include <vector>

#include "game/rules/Puzzle.h"

namespace qv {

// What checking one puzzle found: its figures and every fault.
struct PuzzleProof {
    int number = 0;  // 1-based place in the list
    int length = 0;
    int difficulty = 0;
    int tries = 0;
    int clueLines = 0;
    bool link = false;        // the board shows a link
    int scoutedDigits = 0;    // digit keys marked from the start
    long long candidates = 0; // hidden numbers the clues leave possible
    int fewestTries = -1;     // tries a careful player may need; -1 when not worked out
    std::vector<std::string> faults;
};

// Proves a puzzle list against the scoring rule and the content rules, so a puzzle that cannot be
// solved, or solved in time, never ships:
// - every clue line's counts are those of its guess against the hidden number, and no clue is a hit;
// - every link's difference matches the hidden number, its ends are two positions of the number;
// - revealed and scouted positions are positions of the number;
// - the clues (with the link and the scouted digits, which the player sees) leave at most
//   maxCandidates(difficulty) numbers, counted over all 10^length;
// - tries >= fewest tries to be sure of a hit among those numbers + triesSpare(difficulty).
class PuzzleCheck {
public:
    // Easy 2, Normal 4, Hard 8.
    static int maxCandidates(int difficulty);
    // Tries beyond the fewest a perfect player needs: Easy 2, Normal 1, Hard 0.
    static int triesSpare(int difficulty);

    static PuzzleProof prove(const Puzzle& p, int number);
    static std::vector<PuzzleProof> proveList(const std::vector<Puzzle>& list);
    // Parses a {"puzzles": [...]} document and proves it; a document that does not parse gives one
    // proof with number 0 holding the reason.
    static std::vector<PuzzleProof> proveJson(const std::string& text);
    static std::vector<PuzzleProof> proveFile(const std::string& path);
    // Every fault of the proofs, each prefixed with its puzzle's name.
    static std::vector<std::string> faults(const std::vector<PuzzleProof>& proofs);
    // A Markdown table: puzzle, length, difficulty, tries, clue lines, candidates left and more.
    static std::string table(const std::vector<PuzzleProof>& proofs);
};

}  // namespace qv
