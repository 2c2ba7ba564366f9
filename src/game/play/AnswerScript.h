#pragma once
#include <optional>
#include <vector>

#include "engine/Component.h"
#include "engine/Single.h"
#include "engine/GameObject.h"
#include "game/rules/Link.h"
#include "game/play/LevelPart.h"

namespace qv {

class Block;
class Text;

// The guess entry board: one block per digit position, a cursor, pinned and permanent positions and at
// most one link that ties two positions' digits together. The number pad, the history panel and the
// abilities read and write its state through AnswerScript::instance().
class AnswerScript : public LevelPart, public Single<AnswerScript> {
public:
    using LevelPart::LevelPart;
    // digit at index1 = digit at index2 + difference.
    using Link = qv::Link;

    std::optional<Link> link;
    Ref<GameObject> linkInfo;       // the link panel; hidden until a link is set
    Ref<Text> linkDifference;       // "+d=" or "-d=" between the A and B of the panel
    GameObject::Prefab numberBlock; // makes one block (a Block component on the object it returns)
    Ref<GameObject> blockParent;    // where the blocks go; the board's own object when empty
    std::vector<Ref<Block>> guessBlocks;
    std::vector<bool> pinned;
    std::vector<bool> permanent;
    std::vector<int> guess;  // -1 = empty
    int curIndex = 0;

    // Every position that is not pinned becomes empty.
    void clear();
    // Sets (or replaces) the link and shows it on the link panel.
    void setLink(int ind1, int ind2, int dif);
    // Whether `num` may go to position `ind` under the link; changes nothing.
    bool linkAllows(int num, int ind) const;
    // The link test, and when it passes and `ind` is an end of the link, fills both ends.
    bool checkValid(int num, int ind);
    // Fills both ends after a reveal of `num` at `ind`; the partner's position, or -1.
    int ActivateLink(int num, int ind);
    // The block under the cursor; with moveIndex the cursor then moves on past pinned positions,
    // wrapping to 0 after the last one.
    Block* getCurrentBlock(bool moveIndex);
    // The block at `index`, or null.
    Block* getBlockNumber(int index) const;
    // Colours a position green (right) or red over 0.5 s; out-of-range positions are ignored.
    void CheckPointEffect(int index, bool right);

    int length() const { return static_cast<int>(guess.size()); }
    // No position is empty (and the board has positions).
    bool full() const;
    // The digit at a position, -1 when empty or out of range.
    int digitAt(int index) const;
    const char* kindName() const override { return "AnswerScript"; }

protected:
    void awake() override;
    void start() override;
    void onDestroy() override;
};

}  // namespace qv
