#include "online/RefereedDuel.h"

#include "engine/Debug.h"
#include "engine/Time.h"
#include "game/rules/GameUtils.h"

namespace qv {

namespace {
double now() { return Time::unscaledTime(); }
using Status = GameServices::Status;
}  // namespace

void RefereedDuel::begin(bool refereed, std::string self, std::string opponent) {
    reset();
    ++serial_;
    rating_.reset();
    self_ = std::move(self);
    opponent_ = std::move(opponent);
    phase_ = refereed ? Phase::Choosing : Phase::Off;
    if (refereed) Debug::log("Refereed duel: the server holds the numbers and decides");
}

void RefereedDuel::reset() {
    ++serial_;
    phase_ = Phase::Off;
    opponentAwayUntil_ = 0;
    resumeAsked_ = false;
    answerGuess(std::nullopt);
}

std::optional<double> RefereedDuel::opponentAwayLeft() const {
    if (opponentAwayUntil_ <= 0) return std::nullopt;
    return std::max(0.0, opponentAwayUntil_ - now());
}

void RefereedDuel::sendNumber(const std::string& digits) {
    GameServices* gs = GameServices::instance();
    if (phase_ != Phase::Choosing || !gs) return;
    phase_ = Phase::NumberSent;
    gs->duelNumber(digits, {});
}

void RefereedDuel::answerGuess(std::optional<std::pair<int, int>> counts) {
    if (auto answer = std::exchange(guessAnswer_, nullptr)) answer(counts);
}

void RefereedDuel::markGuess(const std::string& digits, std::function<void(std::optional<std::pair<int, int>>)> answer) {
    GameServices* gs = GameServices::instance();
    if (phase_ != Phase::Running || !gs || guessAnswer_) {
        if (answer) answer(std::nullopt);
        return;
    }
    // The counts come with the server's duelGuess event, to both boards; a refusal with the answer.
    guessAnswer_ = std::move(answer);
    gs->duelGuess(digits, [this, serial = serial_](Status st, const std::string& wire) {
        if (serial != serial_ || st == Status::Success) return;
        Debug::log("Refereed duel: guess refused (" + (wire.empty() ? std::string("no answer") : wire) + ")");
        answerGuess(std::nullopt);
    });
}

void RefereedDuel::askAbility(int ability, const std::vector<int>& found, std::function<void(std::vector<int>)> answer) {
    GameServices* gs = GameServices::instance();
    if (phase_ != Phase::Running || !gs) {
        if (answer) answer({});
        return;
    }
    gs->duelAbility(ability, found, [this, serial = serial_, ability, answer](Status st, const GameServices::DuelAbilityAnswer& a) {
        if (!answer) return;
        if (serial != serial_ || st != Status::Success) return answer({});
        if (ability == 0) return answer({a.position, a.digit});
        if (ability == 1) return answer(a.digits);
        answer({a.index1, a.index2, a.difference});
    });
}

void RefereedDuel::announce(int ability) {
    if (GameServices* gs = GameServices::instance(); gs && phase_ == Phase::Running) gs->duelAbility(ability, {}, {});
}

void RefereedDuel::decide(DuelVerdict verdict, std::vector<int> opponentNumber, int coins, bool medal) {
    phase_ = Phase::Ended;
    opponentAwayUntil_ = 0;
    answerGuess(std::nullopt);
    RefereeNews n;
    n.kind = RefereeNews::Kind::Decided;
    n.verdict = verdict;
    n.opponentNumber = std::move(opponentNumber);
    n.coins = coins;
    n.medal = medal;
    if (hooks_.news) hooks_.news(n);
    if (verdict == DuelVerdict::Void && hooks_.voided) hooks_.voided();
}

void RefereedDuel::onEvent(const DuelEvent& e) {
    using K = DuelEvent::Kind;
    if (phase_ == Phase::Off || phase_ == Phase::Ended) return;
    switch (e.kind) {
        case K::Started: phase_ = Phase::Running; break;
        case K::Guess:
            if (e.by == self_)
                answerGuess(std::make_pair(e.correct, e.misplaced));
            else if (hooks_.opponentMoved)
                hooks_.opponentMoved(e.guess, e.correct, e.misplaced);
            break;
        case K::Turn:
            if (e.timedOut == self_) {
                RefereeNews n;
                n.kind = RefereeNews::Kind::OwnTurnTimedOut;
                if (hooks_.news) hooks_.news(n);
            } else if (hooks_.opponentMoved) {
                hooks_.opponentMoved("TTO", 0, 0);
            }
            break;
        case K::Ability:
            if (e.ability >= 0 && e.ability <= 4 && hooks_.opponentAbility) hooks_.opponentAbility(e.ability);
            break;
        case K::OpponentAway: opponentAwayUntil_ = now() + static_cast<double>(e.graceMs) / 1000.0; break;
        case K::OpponentBack: opponentAwayUntil_ = 0; break;
        case K::Ended: {
            if (e.rating) rating_ = Rating{*e.rating, e.ratingChange};
            std::vector<int> number;
            for (const auto& [who, digits] : e.numbers)
                if (who == opponent_)
                    if (auto n = GameUtils::convertNumberStringToList(digits)) number = *n;
            const DuelVerdict v = e.result == "won" ? DuelVerdict::Won : e.result == "lost" ? DuelVerdict::Lost : DuelVerdict::Draw;
            // A server that does not say what to book pays a win as the game's duel does.
            const bool says = e.coins.has_value();
            decide(v, number, says ? *e.coins : v == DuelVerdict::Won ? LevelRun::kDuelWinCoins : 0, says ? e.medal : v == DuelVerdict::Won);
            break;
        }
        case K::Void: decide(DuelVerdict::Void, {}); break;
        case K::Lost:
            if (phase_ != Phase::Running) break;
            Debug::log("Refereed duel: connection lost, coming back");
            phase_ = Phase::Reconnecting;
            answerGuess(std::nullopt);
            resumeUntil_ = now() + kResumeSeconds;
            nextResume_ = now();
            resumeAsked_ = false;
            break;
    }
}

void RefereedDuel::tick() {
    if (phase_ != Phase::Reconnecting || resumeAsked_ || now() < nextResume_) return;
    GameServices* gs = GameServices::instance();
    if (!gs || now() >= resumeUntil_) {
        Debug::log("Refereed duel: the server could not be reached again; the match is void");
        return decide(DuelVerdict::Void, {});
    }
    resumeAsked_ = true;
    gs->duelResume([this, serial = serial_](Status st, const GameServices::DuelState& d) {
        if (serial != serial_ || phase_ != Phase::Reconnecting) return;
        resumeAsked_ = false;
        if (st == Status::Success) return resumed(d);
        // The server no longer holds the duel (it restarted, or the duel was decided meanwhile): void.
        if (st == Status::NotFound) return decide(DuelVerdict::Void, {});
        nextResume_ = now() + 1;
    });
}

void RefereedDuel::resumed(const GameServices::DuelState& d) {
    Debug::log("Refereed duel: resumed");
    phase_ = Phase::Running;
    opponentAwayUntil_ = d.opponentAwayMs ? now() + static_cast<double>(*d.opponentAwayMs) / 1000.0 : 0;
    RefereeNews n;
    n.kind = RefereeNews::Kind::Resumed;
    n.playerTurn = d.turn == self_;
    n.turnSeconds = static_cast<int>((d.turnMs + 999) / 1000);
    for (const auto& l : d.guesses)
        if (!l.timedOut) (l.by == self_ ? n.own : n.opponent).push_back({l.guess, l.correct, l.misplaced});
    if (hooks_.news) hooks_.news(n);
}

}  // namespace qv
