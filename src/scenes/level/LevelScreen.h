#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "scenes/ScreenContext.h"

namespace qv {

class LevelControl;
class RaceStart;

// The areas of the level screen (1080 x 1920), top to bottom, that the area builders fill.
struct LevelScreen {
    explicit LevelScreen(const ScreenContext& context) : ctx(context) {}
    const ScreenContext& ctx;
    bool puzzle = false;           // "PuzzleScene" rather than "LevelScene"
    bool online = false;           // "MultiplayerMatch": the online duel (a person or the robot stand-in)
    GameObject* root = nullptr;    // "LevelScreen"
    GameObject* topBar = nullptr;  // 0-160: menu, level name, coins
    GameObject* race = nullptr;    // 160-320: race bars (duels)
    GameObject* info = nullptr;    // 320-520: opponent panel, clock or try counter ("CounterHolder")
    GameObject* counterHolder = nullptr;
    GameObject* history = nullptr;    // 520-1180
    GameObject* board = nullptr;      // 1180-1420
    GameObject* abilities = nullptr;  // 1420-1540
    GameObject* numpad = nullptr;     // 1540-1920
    GameObject* adBanner = nullptr;   // "AdContainer", 1770-1920 (outside duels); race to pad move up once it shows
    GameObject* effects = nullptr;    // full-screen layer for banners and effects
    GameObject* panel = nullptr;      // "Panel": end panels and celebration are created here
    GameObject* preLevel = nullptr;   // pre-level card over a dimmed screen ("PreMatch" online)
    LevelControl* control = nullptr;
};

// Keeps the top of the history panel in order: a header row (the link panel, the codes-left pill) and
// the notes pad under it while it is open; the history lines take what is left, newest in view.
class HistoryTopFit : public Component {
public:
    static constexpr float kHeaderTop = 10, kHeaderH = 64, kGap = 8, kInset = 12;
    Ref<GameObject> linkInfo, codesLeft, notes, scroll;
    // Where the history lines begin (panel units) for what is on show now.
    float linesTop() const;
    const char* kindName() const override { return "HistoryTopFit"; }

protected:
    void update() override;

private:
    float lastTop_ = -1;
};

// Area builders, each in its own file.
void buildBoardAndNumpad(LevelScreen& s);   // guess board, number pad, check button
void buildHistoryArea(LevelScreen& s);      // history panel and the feedback animation
void buildLevelOverlays(LevelScreen& s);    // pre-level panel, countdown, turn banners, effects, end panels, menu
void buildRaceAndOpponent(LevelScreen& s);  // race bars; in duels the computer's panel and solver
void buildAbilitiesArea(LevelScreen& s);    // ability buttons, scouted keys, the board's shake, opponent's abilities
void buildSecretChoice(LevelScreen& s);     // the duel's own-number row on the pre-level card; the answer on losses
void buildBannerArea(LevelScreen& s);       // the advert banner's strip and the layout that makes room for it
void buildNotesAndAssist(LevelScreen& s);   // the notes pad and its toggle, the codes-left pill, the run's recorder,
                                            // the daily challenge's number
// The online duel's own pieces.
void buildMatchStart(LevelScreen& s, RaceStart* race);  // the waiting panel and pre-match countdown, in place of
                                                        // the pre-level card
void buildOnlineAreas(LevelScreen& s);                  // the player's name and avatar, connection check, turn clock
// The opponent's panel: avatar, name, last guess, its driver.
GameObject* buildOpponentPanel(GameObject* parent, LevelControl* presenter);

// "LevelScene" and "PuzzleScene".
void buildLevelScene(const ScreenContext& ctx);
void buildPuzzleScene(const ScreenContext& ctx);
void buildMultiplayerMatch(const ScreenContext& ctx);  // "MultiplayerMatch"

}  // namespace qv
