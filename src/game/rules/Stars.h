#pragma once
#include <cstdint>
#include <vector>

namespace qv {

struct Puzzle;

// One to three stars for a score, and the stars shown on cleared level-select tiles.
class Stars {
public:
    // 3 from half of the best possible score, 2 from a quarter, else 1 (single precision).
    static int determineStars(float score, float maxscore);
    // The best possible score of a level: 9200 per digit plus 2500 per difficulty band.
    static int maxScore(int numberLen, int levelDifficulty);
    // Stars of campaign level n's stored best score; 0 when it has none yet or n is not a level.
    static int levelTileStars(int n, const std::vector<int64_t>& completedLevels);
    // Stars of puzzle k's (1-based) stored best score; 0 when it has none yet.
    static int puzzleTileStars(int k, const Puzzle& puzzle, const std::vector<int64_t>& completedPuzzles);
};

}  // namespace qv
