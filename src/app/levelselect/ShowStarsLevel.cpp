#include "app/levelselect/ShowStarsLevel.h"

#include "game/profile/Player.h"
#include "game/rules/PuzzleList.h"
#include "game/rules/Stars.h"
#include "ui/Text.h"

namespace qv {

int tileNumber(const Text* label) {
    if (!label) return -1;
    const std::string& s = label->text();
    if (s.empty() || s.size() > 6) return -1;
    int n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return -1;
        n = n * 10 + (ch - '0');
    }
    return n;
}

void showFirstStars(const std::vector<Ref<GameObject>>& stars, int count) {
    for (size_t i = 0; i < stars.size(); ++i)
        if (GameObject* s = stars[i].get()) s->setActive(static_cast<int>(i) < count);
}

void ShowStarsLevel::start() {
    Player* p = Player::instance();
    const int n = tileNumber(leveNum.get());
    showFirstStars(stars, p ? Stars::levelTileStars(n, p->completedLevels) : 0);
}

void ShowStarsPuzzle::start() {
    Player* p = Player::instance();
    const int k = tileNumber(leveNum.get());
    auto puzzle = PuzzleList::getPuzzleNumber(k);
    showFirstStars(stars, p && puzzle ? Stars::puzzleTileStars(k, *puzzle, p->completedPuzzles) : 0);
}

}  // namespace qv
