#include "game/rules/PuzzleCheck.h"

#include <fstream>
#include <set>
#include <sstream>

#include "game/rules/GameUtils.h"
#include "game/rules/PuzzleCandidates.h"
#include "game/rules/PuzzleList.h"
#include "game/rules/PuzzleStrategy.h"
#include "game/rules/Scoring.h"

namespace qv {

namespace {

const char* difficultyName(int d) {
    switch (d) {
        case 0: return "Easy";
        case 1: return "Normal";
        case 2: return "Hard";
    }
    return "?";
}

bool isPosition(int i, int length) { return i >= 0 && i < length; }

}  // namespace

int PuzzleCheck::maxCandidates(int difficulty) {
    if (difficulty <= 0) return 2;
    return difficulty == 1 ? 4 : 8;
}

int PuzzleCheck::triesSpare(int difficulty) {
    if (difficulty <= 0) return 2;
    return difficulty == 1 ? 1 : 0;
}

PuzzleProof PuzzleCheck::prove(const Puzzle& p, int number) {
    PuzzleProof r;
    r.number = number;
    r.length = p.length;
    r.difficulty = p.difficulty;
    r.tries = p.tries;
    r.clueLines = static_cast<int>(p.feedbacks.size());
    auto fault = [&](std::string s) { r.faults.push_back(std::move(s)); };

    const std::string expected = "Puzzle " + std::to_string(number);
    if (p.puzzleName != expected) fault("named \"" + p.puzzleName + "\", should be \"" + expected + "\"");
    if (p.difficulty < 0 || p.difficulty > 2) fault("difficulty " + std::to_string(p.difficulty) + " is not 0..2");
    if (p.tries < 1) fault("tries " + std::to_string(p.tries) + " is below 1");
    if (p.length < 2 || p.length > 7) {
        fault("length " + std::to_string(p.length) + " is not 2..7");
        return r;
    }
    bool digitsOk = p.hiddenNumber.size() == static_cast<size_t>(p.length);
    for (int d : p.hiddenNumber) digitsOk = digitsOk && d >= 0 && d <= 9;
    if (!digitsOk) {
        fault("hidden number is not " + std::to_string(p.length) + " digits 0-9");
        return r;
    }

    bool cluesOk = true;
    for (const FeedbackLine& line : p.feedbacks) {
        auto guess = GameUtils::convertNumberStringToList(line.guess);
        if (!guess || guess->size() != static_cast<size_t>(p.length)) {
            fault("clue \"" + line.guess + "\" is not " + std::to_string(p.length) + " digits");
            cluesOk = false;
            continue;
        }
        const auto s = Scoring::score(*guess, p.hiddenNumber, p.length);
        if (s[0] != line.correct || s[1] != line.misplaced) {
            fault("clue " + line.guess + " says " + std::to_string(line.correct) + " correct " +
                  std::to_string(line.misplaced) + " misplaced, the number gives " + std::to_string(s[0]) + " and " +
                  std::to_string(s[1]));
            cluesOk = false;
        } else if (s[0] == p.length) {
            fault("clue " + line.guess + " is the hidden number itself");
        }
    }

    for (size_t k = 0; k < p.links.size(); ++k) {
        const Link& l = p.links[k];
        const std::string which = "link " + std::to_string(k + 1);
        if (!isPosition(l.index1, p.length) || !isPosition(l.index2, p.length) || l.index1 == l.index2) {
            fault(which + " joins positions " + std::to_string(l.index1) + " and " + std::to_string(l.index2) +
                  " of a " + std::to_string(p.length) + "-digit number");
            cluesOk = false;
        } else if (!PuzzleCandidates::keepsLink(p.hiddenNumber, l)) {
            fault(which + " says digit " + std::to_string(l.index1) + " = digit " + std::to_string(l.index2) +
                  " + " + std::to_string(l.difference) + ", the number has " +
                  std::to_string(p.hiddenNumber[l.index1]) + " and " + std::to_string(p.hiddenNumber[l.index2]));
            cluesOk = false;
        }
    }

    std::set<int> scouted;
    for (int i : p.scoutedIndexes) {
        if (!isPosition(i, p.length)) fault("scouted position " + std::to_string(i) + " is out of range");
        else scouted.insert(p.hiddenNumber[i]);
    }
    for (int i : p.revealedIndexes)
        if (!isPosition(i, p.length)) fault("revealed position " + std::to_string(i) + " is out of range");
    r.scoutedDigits = static_cast<int>(scouted.size());
    r.link = PuzzleCandidates::shownLink(p).has_value();

    if (!cluesOk) return r;  // candidates of contradicting clues prove nothing
    std::vector<std::vector<int>> left;
    r.candidates = PuzzleCandidates::count(p, &left, PuzzleStrategy::kMaxCandidates);
    if (r.candidates > maxCandidates(p.difficulty)) {
        fault("clues leave " + std::to_string(r.candidates) + " possible numbers, at most " +
              std::to_string(maxCandidates(p.difficulty)) + " for " + difficultyName(p.difficulty));
    }
    if (r.candidates > static_cast<long long>(PuzzleStrategy::kMaxCandidates)) return r;
    r.fewestTries = PuzzleStrategy::worstCaseTries(left, p.length, PuzzleCandidates::shownLink(p));
    const int needed = r.fewestTries + triesSpare(p.difficulty);
    if (p.tries < needed)
        fault("tries " + std::to_string(p.tries) + ", needs at least " + std::to_string(needed) + " (" +
              std::to_string(r.fewestTries) + " to be sure of a hit, + " + std::to_string(triesSpare(p.difficulty)) +
              " for " + difficultyName(p.difficulty) + ")");
    return r;
}

std::vector<PuzzleProof> PuzzleCheck::proveList(const std::vector<Puzzle>& list) {
    std::vector<PuzzleProof> out;
    for (size_t i = 0; i < list.size(); ++i) out.push_back(prove(list[i], static_cast<int>(i + 1)));
    return out;
}

std::vector<PuzzleProof> PuzzleCheck::proveJson(const std::string& text) {
    std::string error;
    auto list = PuzzleList::fromJson(text, error);
    if (!list) {
        PuzzleProof bad;
        bad.faults.push_back(error);
        return {bad};
    }
    if (list->empty()) {
        PuzzleProof none;
        none.faults.push_back("the list has no puzzles");
        return {none};
    }
    return proveList(*list);
}

std::vector<PuzzleProof> PuzzleCheck::proveFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PuzzleProof bad;
        bad.faults.push_back("cannot read " + path);
        return {bad};
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return proveJson(ss.str());
}

std::vector<std::string> PuzzleCheck::faults(const std::vector<PuzzleProof>& proofs) {
    std::vector<std::string> out;
    for (const auto& p : proofs)
        for (const auto& f : p.faults)
            out.push_back((p.number > 0 ? "Puzzle " + std::to_string(p.number) + ": " : std::string()) + f);
    return out;
}

std::string PuzzleCheck::table(const std::vector<PuzzleProof>& proofs) {
    std::ostringstream s;
    s << "| Puzzle | Length | Difficulty | Tries | Clue lines | Candidates left | Fewest tries | Link | Scouted digits |\n";
    s << "|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& p : proofs) {
        if (p.number <= 0) continue;
        s << "| " << p.number << " | " << p.length << " | " << p.difficulty << " " << difficultyName(p.difficulty)
          << " | " << p.tries << " | " << p.clueLines << " | " << p.candidates << " | ";
        if (p.fewestTries >= 0) s << p.fewestTries;
        else s << "-";
        s << " | " << (p.link ? "yes" : "no") << " | " << p.scoutedDigits << " |\n";
    }
    return s.str();
}

}  // namespace qv
