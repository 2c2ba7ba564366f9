#include "app/tutorial/Tutorial.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/popups/PopupTemplates.h"
#include "app/tutorial/TutorialHighlight.h"
#include "app/tutorial/TutorialStep.h"
#include "ui/KitButton.h"
#include "ui/NotificationCenter.h"

namespace qv {

namespace {
std::map<std::string, std::function<void()>>& endActions() {
    static std::map<std::string, std::function<void()>> m = {{"none", [] {}}};
    return m;
}

template <class T>
std::vector<T*> everywhere() {
    std::vector<T*> out;
    for (auto& r : Engine::get().roots()) r->template getComponentsInChildren<T>(out, true);
    return out;
}

// The notifications are the kit's own layer over everything; the tutorial's popups live there.
bool inNotifications(const GameObject* o) {
    while (o->parent()) o = o->parent();
    return o->getComponent<NotificationCenter>() != nullptr;
}
}  // namespace

void Tutorial::registerEndAction(const std::string& name, std::function<void()> fn) { endActions()[name] = std::move(fn); }

std::function<void()> Tutorial::endActionNamed(const std::string& name) {
    auto it = endActions().find(name.empty() ? "none" : name);
    if (it != endActions().end()) return it->second;
    return [name] {
        auto it2 = endActions().find(name);
        if (it2 != endActions().end())
            it2->second();
        else
            Debug::log("Tutorial: no end action named " + name);
    };
}

void Tutorial::start() {
    if (!started_) setupTutorial();
}

void Tutorial::setupTutorial() {
    started_ = true;
    steps.clear();
    for (TutorialStep* s : everywhere<TutorialStep>())
        if (s->tutorialName == tutorialName || s->tutorialName == "ALL") steps.emplace_back(s);
    currentStep = 0;
    nextStep();
}

std::vector<TutorialStep*> Tutorial::stepsNumbered(int number) const {
    std::vector<TutorialStep*> out;
    for (const auto& s : steps)
        if (s && s->stepNumber == number) out.push_back(s.get());
    // Markers first, so the step that waits is the last thing to happen.
    std::stable_partition(out.begin(), out.end(),
                          [](TutorialStep* s) { return s->stepAction == TutorialStepKind::highlight; });
    return out;
}

void Tutorial::freeze() {
    Time::setTimeScale(0);
    frozen_ = true;
}

void Tutorial::unfreeze() {
    Time::setTimeScale(1);
    frozen_ = false;
}

void Tutorial::nextStep() {
    clearLastStep();
    const auto now = stepsNumbered(currentStep);
    if (now.empty()) {
        finished_ = true;
        return;
    }
    float wait = 0;
    for (TutorialStep* s : now) wait = std::max(wait, s->delay);
    if (wait > 0) {
        // Let the game run (a guess being scored, a line sliding in) with every button locked.
        disableAllButtonsExcept(nullptr);
        startCoroutine(delayed(currentStep, wait));
        return;
    }
    for (TutorialStep* s : now) showStep(s);
}

Task Tutorial::delayed(int number, float seconds) {
    const int gen = delayGen_;
    co_await waitForSeconds(seconds);
    if (gen != delayGen_ || number != currentStep || finished_) co_return;
    for (TutorialStep* s : stepsNumbered(number)) showStep(s);
}

void Tutorial::showStep(TutorialStep* step) {
    if (!step) return;
    freeze();
    switch (step->stepAction) {
        case TutorialStepKind::Popup: {
            disableAllButtonsExcept(nullptr);
            step->_tutorialFinishedCallback.clear();
            step->_tutorialSkippedCallback.clear();
            step->_tutorialFinishedCallback.add(this, [this] { ActionDone(); });
            step->_tutorialSkippedCallback.add(this, [this] { Skip(); });
            // The cards keep clear of what this step number points at, and of the step's own element.
            step->keepInView.clear();
            for (auto& h : currentHighlightsInstance)
                if (h) {
                    auto* ring = h->getComponent<TutorialHighlight>();
                    GameObject* target = ring ? ring->target.get() : h->parent();
                    if (target) step->keepInView.emplace_back(target);
                }
            if (step->onTarget && !step->targetName.empty()) step->keepInView.emplace_back(step->gameObject());
            step->showTutorialPopups();
            break;
        }
        case TutorialStepKind::Action: {
            GameObject* element = step->getObjectTransform();
            Button* b = element ? element->getComponent<Button>() : nullptr;
            if (!b) {
                // Waiting for a button that is not there would pause the game for good.
                Debug::logWarning("Tutorial " + tutorialName + ": no button " + step->targetName + " for step " +
                                  std::to_string(step->stepNumber) + "; moving on");
                ActionDone();
                return;
            }
            currentActionButton = b;
            disableAllButtonsExcept(b, step->usable);
            // The step asks for this press, so the press must be possible even where the game would not
            // allow it yet (a tutorial level has no countdown to unlock the check button); the button gets
            // its own state back when the step is done.
            if (!b->interactable) {
                auto* k = dynamic_cast<KitButton*>(b);
                locked_.push_back({Ref<Button>(b), false, k && k->idleRunning()});
                if (k)
                    k->setKitEnabled(true);
                else
                    b->interactable = true;
            }
            actionListener_ = b->onClick.add(this, [this] { ActionDone(); });
            break;
        }
        case TutorialStepKind::highlight: {
            GameObject* element = step->getObjectTransform();
            if (element == step->gameObject() && !step->onTarget) {
                // A ring round the whole screen would point at nothing.
                Debug::logWarning("Tutorial " + tutorialName + ": no element " + step->targetName + " to point at");
                break;
            }
            GameObject* marker = step->highlightObject ? GameObject::instantiate(step->highlightObject, element)
                                                       : TutorialHighlight::ring(element);
            if (marker) currentHighlightsInstance.emplace_back(marker);
            break;
        }
        case TutorialStepKind::End:
            if (step->endAction) step->endAction();
            unfreeze();
            // A skip can come while buttons are locked; the game must be playable after it.
            enableAllButtons();
            finished_ = true;
            break;
        default: break;
    }
}

void Tutorial::disableAllButtonsExcept(const Button* except, const std::vector<Ref<GameObject>>& spared) {
    auto isSpared = [&](const Button* b) {
        if (b == except) return true;
        for (const GameObject* o = b->gameObject(); o; o = o->parent())
            for (const auto& s : spared)
                if (s.get() == o) return true;
        return false;
    };
    for (auto it = locked_.begin(); it != locked_.end();)
        if (it->button && isSpared(it->button.get())) {
            // Locked a moment ago (a delay), and now one the step asks for.
            Button* b = it->button.get();
            b->interactable = it->interactable;
            if (auto* k = dynamic_cast<KitButton*>(b); k && it->idle) k->startIdle();
            it = locked_.erase(it);
        } else {
            ++it;
        }
    for (Button* b : everywhere<Button>()) {
        if (isSpared(b) || b->gameObject()->tag == "AlwaysEnabled" || inNotifications(b->gameObject())) continue;
        const bool known = std::any_of(locked_.begin(), locked_.end(), [b](const Locked& l) { return l.button.get() == b; });
        if (known) continue;
        auto* k = dynamic_cast<KitButton*>(b);
        locked_.push_back({Ref<Button>(b), b->interactable, k && k->idleRunning()});
        if (k)
            k->setKitEnabled(false);
        else
            b->interactable = false;
    }
}

void Tutorial::enableAllButtons() {
    for (const Locked& l : locked_) {
        Button* b = l.button.get();
        if (!b) continue;
        b->interactable = l.interactable;
        if (auto* k = dynamic_cast<KitButton*>(b)) {
            if (l.idle)
                k->startIdle();
            else
                k->stopIdle();
        }
    }
    locked_.clear();
}

void Tutorial::clearAllHighlightObjects() {
    for (auto& h : currentHighlightsInstance)
        if (h) {
            h->setActive(false);
            GameObject::destroy(h.get());
        }
    currentHighlightsInstance.clear();
}

void Tutorial::clearLastStep() {
    clearAllHighlightObjects();
    if (currentActionButton && actionListener_) currentActionButton->onClick.remove(actionListener_);
    actionListener_ = 0;
    currentActionButton.reset();
    ++delayGen_;
}

void Tutorial::ActionDone() {
    if (finished_) return;
    unfreeze();
    enableAllButtons();
    ++currentStep;
    nextStep();
}

void Tutorial::Skip() { endStep(); }

void Tutorial::endStep() {
    clearLastStep();
    bool ended = false;
    for (const auto& s : steps)
        if (s && s->stepAction == TutorialStepKind::End) {
            showStep(s.get());
            ended = true;
        }
    if (!ended) {
        unfreeze();
        enableAllButtons();
    }
    finished_ = true;
}

void Tutorial::onDestroy() {
    if (finished_) return;
    // Left mid-way (the screen closed): the next screen must not start paused or under our popups.
    if (frozen_) unfreeze();
    for (const auto& name : PopupTemplates::tutorialNames()) NotificationCenter::closeByName(name);
}

}  // namespace qv
