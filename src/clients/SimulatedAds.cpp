#include "clients/SimulatedAds.h"

#include <vector>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// Runs posted calls on the next frame, so that no handler runs inside the call that showed an advert.
class AdDispatch : public Component {
public:
    static void post(std::function<void()> fn) {
        static Ref<AdDispatch> live;
        if (!live) {
            auto* o = GameObject::create("AdsDispatch");
            GameObject::dontDestroyOnLoad(o);
            live = o->addComponent<AdDispatch>();
        }
        live->pending_.push_back(std::move(fn));
    }
    const char* kindName() const override { return "AdDispatch"; }

protected:
    void update() override {
        auto now = std::move(pending_);
        pending_.clear();
        for (auto& fn : now) fn();
    }

private:
    std::vector<std::function<void()>> pending_;
};

// The card of one advert on show. Only one close is honoured, so the handler hears each event once.
class AdOverlay : public Component {
public:
    AdsClient::Handler handler;
    bool rewarded = false;  // a video that pays out at the end of its count
    Ref<Text> countdown;
    Ref<GameObject> skip, close;

    void begin() {
        AdDispatch::post([h = handler] { h(AdEvent::Shown, ""); });
        if (rewarded) startCoroutine(count());
    }
    void closeNow(bool earned) {
        if (closed_) return;
        closed_ = true;
        GameObject::destroy(gameObject());
        auto h = handler;
        if (earned) h(AdEvent::Finished, "");
        h(AdEvent::Closed, "");
    }
    const char* kindName() const override { return "AdOverlay"; }

private:
    Task count() {
        for (int s = SimulatedAds::kVideoSeconds; s > 0; --s) {
            if (countdown) countdown->setText(std::to_string(s));
            co_await waitForSecondsRealtime(1);
        }
        if (countdown) countdown->setText("Reward earned!");
        if (skip) skip->setActive(false);
        if (close) close->setActive(true);
    }
    bool closed_ = false;
};

bool overlayOnShow() { return GameObject::find("RewardedVideo") || GameObject::find("Interstitial"); }

AdOverlay* buildOverlay(const std::string& name, const std::string& title, bool rewarded) {
    auto* root = GameObject::create(name);
    root->sortingOrder = 1100;  // above notifications: an advert covers everything
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = Color::rgb(0x000000, 235);
    auto* card = widgets::panel(root, "Card", palette::panel);
    card->rect.anchorAt(0.5f, 0.5f, 880, 900);
    widgets::label(card, "Title", title, 64, true)->gameObject()->rect.setBox(40, 40, 800, 110);
    auto* play = widgets::icon(card, "Picture", "play", palette::accent);
    play->gameObject()->rect.anchorAt(0.5f, 0, 220, 220, 0, 320);
    auto* ov = root->addComponent<AdOverlay>();
    ov->rewarded = rewarded;
    auto* info = widgets::label(card, "Countdown", rewarded ? std::to_string(SimulatedAds::kVideoSeconds) : "Advert", 88, true);
    info->gameObject()->rect.setBox(40, 470, 800, 140);
    ov->countdown = info;
    Ref<AdOverlay> self(ov);
    auto* close = widgets::button(card, "CloseAd", "Close", true);
    close->gameObject()->rect.anchorAt(0.5f, 1, 520, 130, 0, -110);
    close->onClick.add(ov, [self] { if (self) self->closeNow(self->rewarded); });
    ov->close = close->gameObject();
    if (rewarded) {
        close->gameObject()->setActive(false);
        auto* skip = widgets::button(card, "SkipAd", "Skip", false, 44);
        skip->gameObject()->rect.anchorAt(0.5f, 1, 360, 110, 0, -110);
        skip->onClick.add(ov, [self] { if (self) self->closeNow(false); });
        ov->skip = skip->gameObject();
    }
    return ov;
}

}  // namespace

void SimulatedAds::showRewardedVideo(RewardType kind, Handler handler) {
    if (!handler) handler = [](AdEvent, const std::string&) {};
    if (!rewardedReady || overlayOnShow()) {
        const std::string why = rewardedReady ? "an advert is already on show" : "no rewarded video ready";
        AdDispatch::post([handler, why] { handler(AdEvent::ShowFailed, why); });
        return;
    }
    Debug::log(std::string("Simulated rewarded video: ") + toString(kind));
    auto* ov = buildOverlay("RewardedVideo", "Rewarded video", true);
    ov->handler = std::move(handler);
    ov->begin();
}

void SimulatedAds::showInterstitial(Handler handler) {
    if (!handler) handler = [](AdEvent, const std::string&) {};
    if (!interstitialReady || overlayOnShow()) {
        const std::string why = interstitialReady ? "an advert is already on show" : "no interstitial ready";
        AdDispatch::post([handler, why] { handler(AdEvent::ShowFailed, why); });
        return;
    }
    auto* ov = buildOverlay("Interstitial", "Advert", false);
    ov->handler = std::move(handler);
    ov->begin();
}

void SimulatedAds::showBanner(BannerPosition position) {
    banner_ = true;
    position_ = position;
}

void SimulatedAds::hideBanner() { banner_ = false; }

}  // namespace qv
