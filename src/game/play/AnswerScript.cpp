/*
 * Keeps the guess being entered as an array of digits, with pinned and permanent flags in parallel
 * arrays indexed by the same position. Waking prepares the level's hidden number, and start then
 * sizes the arrays and makes the blocks. The blocks read guess and curIndex every frame, so
 * writing to those is enough to change what the screen shows. A link makes one digit determine
 * another, so the link methods work out the partner's digit and, except for the pure test, write
 * both ends together.
 */
#include "game/play/AnswerScript.h"

#include <algorithm>

#include "game/play/Block.h"
#include "engine/Debug.h"
#include "game/rules/DuelLink.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "ui/Image.h"
#include "ui/Text.h"
#include "ui/Tween.h"

namespace qv {

namespace {
bool isDigit(int d) { return d >= 0 && d <= 9; }
}  // namespace

void AnswerScript::awake() {
    if (!instance()) setInstance(this);
    // With a connected peer the hidden number comes from the peer instead.
    if (DuelLink::instance() && DuelLink::instance()->isConnected()) return;
    auto lvl = levelManager().currentLevel;
    if (!lvl) {
        Debug::logWarning("Board made without a current level");
        return;
    }
    // A puzzle brings its own hidden number; a random one is drawn only without a puzzle.
    if (auto puzzle = levelManager().currentPuzzle)
        lvl->setSecretNumber(puzzle->hiddenNumber);
    else
        lvl->RandomizeAiHiddenNumber();
}

void AnswerScript::onDestroy() {
    // Another board may hold the instance by now, so only the registered one clears it.
    if (instance() == this) setInstance(nullptr);
}

void AnswerScript::start() {
    auto lvl = levelManager().currentLevel;
    const int L = lvl ? std::max(0, lvl->numberLen) : 0;
    guessBlocks.clear();
    pinned.assign(static_cast<size_t>(L), false);
    permanent.assign(static_cast<size_t>(L), false);
    guess.assign(static_cast<size_t>(L), -1);
    curIndex = 0;
    GameObject* parent = blockParent ? blockParent.get() : gameObject();
    for (int i = 0; i < L; ++i) {
        GameObject* o = numberBlock ? GameObject::instantiate(numberBlock, parent) : Block::build(parent, presenter(), 130, 240);
        Block* b = o ? o->getComponentInChildren<Block>(true) : nullptr;
        if (!b) {
            Debug::logWarning("Board block template made no block");
            // An empty entry keeps guessBlocks in step with the positions, so block i still
            // belongs to guess[i].
            guessBlocks.emplace_back();
            continue;
        }
        b->index = i;
        o->name = "Block" + std::to_string(i);  // stable names for automation: Block0/Tile, Block0/Pin
        guessBlocks.emplace_back(b);
    }
    // Only the puzzle's first link is used, as the board holds one link at a time.
    if (auto puzzle = levelManager().currentPuzzle; puzzle && !puzzle->links.empty()) {
        const Link& l = puzzle->links.front();
        setLink(l.index1, l.index2, l.difference);
    }
    if (auto* c = presenter()) {
        // The controller keeps these callbacks, so they go through a reference that is tested
        // first: once the board is gone, a digit reads as -1 and colouring does nothing.
        Ref<AnswerScript> self(this);
        c->checkpointBoard = [self](int i) { return self ? self->digitAt(i) : -1; };
        c->checkpointColour = [self](int i, bool right) {
            if (self) self->CheckPointEffect(i, right);
        };
    }
}

void AnswerScript::clear() {
    for (size_t i = 0; i < guess.size(); ++i)
        if (!pinned[i]) guess[i] = -1;
}

void AnswerScript::setLink(int ind1, int ind2, int dif) {
    const int L = length();
    // Before start the length is 0 and the upper bound cannot be tested, so the methods that write
    // the link's digits check the array sizes again.
    if (ind1 < 0 || ind2 < 0 || ind1 == ind2 || (L > 0 && (ind1 >= L || ind2 >= L))) {
        // A link off the board would make every later digit test read outside the arrays.
        Debug::logWarning("Link between positions " + std::to_string(ind1) + " and " + std::to_string(ind2) + " ignored");
        return;
    }
    // The panel reads from the lower position A to the higher one B, so the sign depends on which
    // end comes first. With ind1 0, ind2 2 and dif 3, digits 7 and 4 fit and the panel shows
    // "-3=", as 7 - 3 = 4.
    const int d = ind2 < ind1 ? dif : -dif;
    const std::string text = d >= 0 ? "<color=blue>+" + std::to_string(d) + "</color>="
                                    : "<color=red>" + std::to_string(d) + "</color>=";
    if (linkDifference) linkDifference->setText(text);
    if (linkInfo) linkInfo->setActive(true);
    link = Link{ind1, ind2, dif};
}

bool AnswerScript::linkAllows(int num, int ind) const {
    if (!link || (ind != link->index1 && ind != link->index2)) return true;
    const bool first = ind == link->index1;
    const int partner = first ? link->index2 : link->index1;
    // The partner's digit follows from num: with a difference of 3, a 7 at index1 needs a 4 at
    // index2, while a 2 would need -1 and is refused.
    const int p = first ? num - link->difference : num + link->difference;
    if (!isDigit(p)) return false;
    const auto pi = static_cast<size_t>(partner);
    // A permanent partner cannot change, so num passes only if it leads to the digit already
    // there.
    if (pi < permanent.size() && permanent[pi] && guess[pi] != p) return false;
    return true;
}

bool AnswerScript::checkValid(int num, int ind) {
    if (!linkAllows(num, ind)) return false;
    // A position outside the link passes without being written; the caller has to store that digit
    // itself.
    if (!link || (ind != link->index1 && ind != link->index2)) return true;
    const bool first = ind == link->index1;
    const int partner = first ? link->index2 : link->index1;
    const int p = first ? num - link->difference : num + link->difference;
    if (static_cast<size_t>(ind) < guess.size()) guess[static_cast<size_t>(ind)] = num;
    if (static_cast<size_t>(partner) < guess.size()) guess[static_cast<size_t>(partner)] = p;
    return true;
}

int AnswerScript::ActivateLink(int num, int ind) {
    if (!link) return -1;
    const auto i1 = static_cast<size_t>(link->index1), i2 = static_cast<size_t>(link->index2);
    if (i1 >= guess.size() || i2 >= guess.size()) return -1;
    // Unlike checkValid, this does not look at the partner's permanent flag. If the partner's
    // digit would fall outside 0 to 9, neither end is written and the result is -1.
    if (ind == link->index1 && isDigit(num - link->difference)) {
        guess[i1] = num;
        guess[i2] = num - link->difference;
        return link->index2;
    }
    if (ind == link->index2 && isDigit(num + link->difference)) {
        guess[i2] = num;
        guess[i1] = num + link->difference;
        return link->index1;
    }
    return -1;
}

Block* AnswerScript::getCurrentBlock(bool moveIndex) {
    // The block is fetched before the cursor moves, so the caller gets the position to fill now,
    // not the next one.
    Block* b = getBlockNumber(curIndex);
    if (moveIndex) {
        const int L = length();
        // The cursor always moves at least one step: from 0 with position 1 pinned it lands on 2.
        do {
            ++curIndex;
        } while (curIndex < L && pinned[static_cast<size_t>(curIndex)]);
        if (curIndex >= L) curIndex = 0;
    }
    return b;
}

Block* AnswerScript::getBlockNumber(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= guessBlocks.size()) return nullptr;
    return guessBlocks[static_cast<size_t>(index)].get();
}

void AnswerScript::CheckPointEffect(int index, bool right) {
    Block* b = getBlockNumber(index);
    if (!b || !b->highlight) return;
    // A block repaints its highlight only when its selection changes, so the checkpoint colour
    // stays until then.
    Tweens::color(b->highlight.get(), right ? Color{0, 255, 0, 255} : Color{255, 0, 0, 255}, 0.5f);
    if (b->checkMark) {
        b->checkMark->setText(right ? "✓" : "✗");
        b->checkMark->gameObject()->setActive(true);
    }
}

bool AnswerScript::full() const {
    // none_of is true for an empty array, so the first test keeps a board without positions from
    // counting as full.
    return !guess.empty() && std::none_of(guess.begin(), guess.end(), [](int d) { return d == -1; });
}

int AnswerScript::digitAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < guess.size() ? guess[static_cast<size_t>(index)] : -1;
}

}  // namespace qv
