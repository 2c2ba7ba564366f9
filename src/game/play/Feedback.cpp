#include "game/play/Feedback.h"

#include "game/play/AnswerScript.h"
#include "game/play/FeedbackAnimControl.h"
#include "game/play/HistoryLine.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "game/profile/Player.h"
#include "game/rules/DuelLink.h"
#include "game/rules/GameUtils.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/sound/AudioManager.h"
#include "ui/ScrollArea.h"

namespace qv {

void Feedback::start() {
    if (auto* duel = DuelLink::instance()) {
        Ref<Feedback> self(this);
        duel->onRefereeNews(this, [self](const RefereeNews& n) {
            if (self && n.kind == RefereeNews::Kind::Resumed) self->catchUp(n.own);
        });
    }
    if (auto puzzle = levelManager().currentPuzzle) {
        for (const auto& f : puzzle->feedbacks) HistoryLine::markAsClue(addFeedbackToHistory(f.guess, f.correct, f.misplaced));
        if (!puzzle->feedbacks.empty()) scrollToNewest();
    }
}

size_t Feedback::lineCount() const {
    size_t n = 0;
    for (auto& ch : gameObject()->children())
        if (!ch->destroyRequested() && ch->getComponent<HistoryLine>()) ++n;
    return n;
}

GameObject* Feedback::addFeedbackToHistory(const std::string& num, int b, int k) {
    GameObject* o = line ? GameObject::instantiate(line, gameObject()) : HistoryLine::build(gameObject(), "Line", 1000, 88);
    if (!o) return nullptr;
    o->setAsLastSibling();
    if (auto* h = o->getComponentInChildren<HistoryLine>(true)) h->setHistoryLine(num, b, k);
    curline = o;
    return o;
}

void Feedback::scrollToNewest() {
    auto* sa = gameObject()->getComponentInParent<ScrollArea>();
    if (!sa) return;
    sa->forceLayout();
    sa->verticalNormalizedPosition = 0;
    sa->forceLayout();
}

void Feedback::showFeedbackAnim(const std::string& num, int b, int k) {
    if (!FeedbackAnim) return;
    if (auto* h = FeedbackAnim->getComponentInChildren<HistoryLine>(true)) h->setHistoryLine(num, b, k);
    if (auto* anim = FeedbackAnim->getComponent<FeedbackAnimControl>())
        anim->play(b > 0);
    else
        FeedbackAnim->setActive(true);
}

void Feedback::AddHistoryLine() {
    AnswerScript* board = AnswerScript::instance();
    LevelControl* c = presenter();
    if (!board || !c || !levelManager().currentLevel) return;
    // One result per run, guesses only in the player's own turn and while a try is left (the run
    // refuses the others).
    if (!board->full() || !c->takesGuess()) return;
    if (!Player::instance()) {
        Debug::logWarning("Guess submitted without a profile; ignored");
        return;
    }
    if (awaitingServer_) return;  // one guess at the server at a time
    LevelControl::MarkRemotely remote = c->markRemotely;
    if (auto* duel = DuelLink::instance(); !remote && duel && duel->refereed()) {
        // The referee of the duel marks it against the opponent's number, which this device never holds.
        remote = [duel](const std::string& digits, std::function<void(std::optional<LevelControl::ServerMarks>)> answer) {
            duel->markGuess(digits, [answer](std::optional<std::pair<int, int>> counts) {
                answer(counts ? std::optional(LevelControl::ServerMarks{counts->first, counts->second, {}}) : std::nullopt);
            });
        };
    }
    if (remote) {
        // The server alone knows the number: the guess is marked there and shown once it answers.
        awaitingServer_ = true;
        Ref<Feedback> self(this);
        const std::vector<int> digits = board->guess;
        remote(GameUtils::convertNumberListToString(digits), [self, digits](std::optional<LevelControl::ServerMarks> m) {
            if (!self) return;
            self->awaitingServer_ = false;
            LevelControl* control = self->presenter();
            auto lvl = levelManager().currentLevel;
            if (!m || !control || !lvl) return;
            if (!m->number.empty()) lvl->setSecretNumber(m->number);  // the attempt is over
            if (auto g = control->submitMarkedGuess(digits, m->correct, m->misplaced)) self->showGuess(*g);
        });
        return;
    }
    if (const std::optional<MarkedGuess> g = c->submitGuess(board->guess)) showGuess(*g);
}

void Feedback::catchUp(const std::vector<RefereeNews::Line>& own) {
    // Lines of guesses the server took while this device was away (their answers never came back).
    for (size_t i = lineCount(); i < own.size(); ++i) {
        addFeedbackToHistory(own[i].guess, own[i].correct, own[i].misplaced);
        if (LevelControl* c = presenter()) c->recordCorrectDigits(PlayerType::Player, own[i].correct);
    }
    scrollToNewest();
}

void Feedback::showGuess(const MarkedGuess& g) {
    _guessScoredCallback.invoke(g.text, g.correct, g.misplaced);
    if (g.lastTry) {
        // Scored at once with no line: a right guess wins before the run-out check sees no try left.
        return;
    }
    AudioManager::PlaySound(g.correct > 0 ? "AnswerBool" : g.misplaced > 0 ? "AnswerMisplaced" : "AnswerNot");
    showFeedbackAnim(g.text, g.correct, g.misplaced);
    if (auto* duel = DuelLink::instance(); duel && duel->isConnected() && !duel->refereed())
        duel->sendGuess(g.text, g.correct, g.misplaced);
    addFeedbackToPanel(g.text, g.correct, g.misplaced);
}

void Feedback::addFeedbackToPanel(const std::string& num, int b, int k) { startCoroutine(historySequence(num, b, k)); }

Task Feedback::historySequence(std::string num, int b, int k) {
    {
        LevelControl* c = presenter();
        AnswerScript* board = AnswerScript::instance();
        auto lvl = levelManager().currentLevel;
        if (c) c->recordCorrectDigits(PlayerType::Player, b);
        if (board) {
            if (!lvl || b != lvl->numberLen) board->clear();
            board->curIndex = 0;
        }
    }
    if (Time::timeScale() == 1.0f) co_await waitForSeconds(kHistoryDelay);
    addFeedbackToHistory(num, b, k);
    scrollToNewest();
    if (LevelControl* c = presenter()) c->guessShown();
    co_await nextFrame();
}

}  // namespace qv
