#include <algorithm>
#include <string>

#include "app/daily/DailyLauncher.h"
#include "game/meta/DailyChallenge.h"
#include "game/play/LevelControl.h"
#include "game/meta/GameRecorder.h"
#include "game/play/CodesLeft.h"
#include "game/play/Feedback.h"
#include "game/play/NotesPad.h"
#include "game/play/PreLevelLabels.h"
#include "game/rules/LevelManager.h"
#include "scenes/level/LevelScreen.h"
#include "ui/Selectable.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kPanelW = 1080 - 2 * 24;  // the history panel's width
constexpr float kPadW = kPanelW - 16, kLabelW = 76, kCellW = 86, kCellGap = 6, kHeadH = 36, kPadInset = 8;

// Row height for `length` positions: the pad, the history's header row and one whole history line fit
// the history panel together at every length up to 7.
float rowHeightFor(int length) { return length <= 6 ? 62.0f : 51.0f; }

GameObject* buildPad(GameObject* panel, NotesPad* notes, int length) {
    const float rowH = rowHeightFor(length);
    const float h = kPadInset + kHeadH + static_cast<float>(length) * (rowH + 4) + kPadInset;
    auto* pad = widgets::panel(panel, "NotesPad", palette::bgTop.withAlpha(0.96f), 24);
    pad->rect.setBox(8, HistoryTopFit::kHeaderTop, kPadW, h);
    if (auto* img = pad->getComponent<Image>()) {
        img->borderColor = palette::accent;
        img->borderWidth = 3;
    }
    auto colX = [](int d) { return 10 + kLabelW + static_cast<float>(d) * (kCellW + kCellGap); };
    auto* corner = widgets::label(pad, "Caption", "NOTES", 24, true, palette::textDim);
    corner->gameObject()->rect.setBox(6, kPadInset, kLabelW, kHeadH);
    for (int d = 0; d < 10; ++d) {
        auto* head = widgets::label(pad, "Head" + std::to_string(d), std::to_string(d), 30, true, palette::accent);
        head->gameObject()->rect.setBox(colX(d), kPadInset, kCellW, kHeadH);
    }
    notes->cellText.assign(static_cast<size_t>(length), {});
    notes->cellFace.assign(static_cast<size_t>(length), {});
    Ref<NotesPad> ref(notes);
    for (int p = 0; p < length; ++p) {
        const float y = kPadInset + kHeadH + static_cast<float>(p) * (rowH + 4);
        auto* pos = widgets::label(pad, "Pos" + std::to_string(p), std::to_string(p + 1), 34, true, palette::textDim);
        pos->gameObject()->rect.setBox(10, y, kLabelW - 10, rowH);
        for (int d = 0; d < 10; ++d) {
            // Cells sit directly under the pad so each is `NotesPad/P<i>D<d>`.
            auto* cell = widgets::panel(pad, "P" + std::to_string(p) + "D" + std::to_string(d), palette::raised, 14);
            cell->rect.setBox(colX(d), y, kCellW, rowH);
            auto* b = cell->addComponent<Button>();
            b->onClick.add(notes, [ref, p, d] {
                if (ref) ref->cycle(p, d);
            });
            auto* t = widgets::label(cell, "Mark", "", rowH * 0.62f, true);
            t->raycastTarget = false;
            notes->cellText[static_cast<size_t>(p)][static_cast<size_t>(d)] = t;
            notes->cellFace[static_cast<size_t>(p)][static_cast<size_t>(d)] = cell->getComponent<Image>();
        }
    }
    auto* cursor = widgets::panel(pad, "Cursor", Color{0, 0, 0, 0}, 18);
    if (auto* img = cursor->getComponent<Image>()) {
        img->borderColor = palette::stars;
        img->borderWidth = 5;
        img->raycastTarget = false;
    }
    cursor->setActive(false);
    notes->cursor = cursor;
    pad->setActive(false);
    return pad;
}

// The board's count of numbers still possible, in the history's header row (right side).
GameObject* buildCodesLeft(GameObject* panel, CodesLeft* codes) {
    constexpr float w = 250;
    auto* pill = widgets::panel(panel, "CodesLeft", palette::raised, 32);
    pill->rect.setBox(kPanelW - 16 - w, HistoryTopFit::kHeaderTop, w, HistoryTopFit::kHeaderH);
    auto* cap = widgets::label(pill, "Caption", "CODES LEFT", 20, true, palette::textDim);
    cap->gameObject()->rect.setBox(0, 4, w, 22);
    auto* count = widgets::label(pill, "Count", "", 32, true, palette::text);
    count->gameObject()->rect.setBox(0, 24, w, 38);
    count->wrap = false;
    codes->label = count;
    codes->pill = pill;
    pill->setActive(false);
    return pill;
}

// The daily challenge's level: today's number in place of a drawn one, and its own name on the card.
void setUpDaily(LevelScreen& s, GameRecorder* recorder, Feedback* feedback) {
    auto lvl = s.ctx.levels().currentLevel;
    const DailyLauncher::Run& daily = s.ctx.daily().run();
    const std::string& day = daily.day;
    if (!lvl) return;
    if (daily.onServer) {
        // The server holds the number: the drawn one goes, and the number comes with the attempt's end.
        lvl->setSecretNumber({});
        recorder->dailyOnServer = true;
        recorder->dailyDay = day;
        s.control->markRemotely = daily.markRemotely;
        // Guesses of this attempt made on another device: on the history and in the count, as made here.
        for (const auto& l : daily.carried) {
            recorder->onGuess(l.guess, l.correct, l.misplaced);
            if (feedback) feedback->addFeedbackToHistory(l.guess, l.correct, l.misplaced);
        }
    } else {
        const std::vector<int> number = DailyChallenge::numberFor(day);
        if (number.size() != static_cast<size_t>(lvl->numberLen)) return;
        // The board drew a number when it was made; the day's number replaces it before anything starts.
        lvl->setSecretNumber(number);
    }
    recorder->dailyDay = day;
    if (s.preLevel)
        if (GameObject* type = s.preLevel->findChild("Card/Type")) {
            if (auto* ts = type->getComponent<TypeSet>()) ts->setEnabled(false);
            if (GameObject* label = type->findChild("Label"))
                if (auto* t = label->getComponent<Text>()) t->setText("Daily Challenge");
            if (GameObject* icon = type->findChild("Icon"))
                if (auto* img = icon->getComponent<Image>()) img->icon = "calendar";
        }
}

}  // namespace

void buildNotesAndAssist(LevelScreen& s) {
    auto lvl = s.ctx.levels().currentLevel;
    if (!lvl || !s.history) return;
    GameObject* panel = s.history->findChild("HistoryPanel");
    if (!panel) return;
    auto* fit = panel->getComponent<HistoryTopFit>();
    Feedback* feedback = panel->getComponentInChildren<Feedback>(true);

    auto* recorder = s.root->addComponent<GameRecorder>(s.control);
    recorder->follow(feedback);
    if (lvl->levelName == DailyChallenge::kLevelName) setUpDaily(s, recorder, feedback);

    auto* codes = panel->addComponent<CodesLeft>(s.control);
    codes->follow(feedback);
    GameObject* pill = buildCodesLeft(panel, codes);

    // The notes: a toggle in the top bar next to the menu, the pad over the older history lines.
    auto* notes = s.root->addComponent<NotesPad>();
    const int length = std::clamp(lvl->numberLen, 1, 7);
    notes->setLength(length);
    GameObject* pad = buildPad(panel, notes, length);
    notes->pad = pad;
    if (fit) {
        fit->codesLeft = pill;
        fit->notes = pad;
    }
    if (s.topBar) {
        auto* toggle = widgets::iconButton(s.topBar, "Notes", "notes", palette::accent);
        toggle->gameObject()->rect.setBox(155, 25, 110, 110);
        Ref<NotesPad> ref(notes);
        toggle->onClick.add(notes, [ref] {
            if (ref) ref->toggle();
        });
        // N opens and closes the pad as a tap on the button would, so not under the pause menu or while a
        // tutorial step locks the button; while it is open the arrows move its cursor and Space marks,
        // on the same terms.
        auto* keys = toggle->gameObject()->addComponent<KeyShortcuts>();
        Ref<GameObject> button(toggle->gameObject());
        keys->keys["n"] = [button] { UiSystem::tapElement(button.get()); };
        auto usable = [ref, button] { return ref && ref->isOpen() && UiSystem::reachable(button.get()); };
        const std::pair<const char*, std::pair<int, int>> moves[] = {
            {"Left", {0, -1}}, {"Right", {0, 1}}, {"Up", {-1, 0}}, {"Down", {1, 0}}};
        for (const auto& move : moves)
            keys->keys[move.first] = [ref, usable, step = move.second] {
                if (usable()) ref->moveCursor(step.first, step.second);
            };
        keys->keys["Space"] = [ref, usable] {
            if (usable()) ref->cycleAtCursor();
        };
    }
}

}  // namespace qv
