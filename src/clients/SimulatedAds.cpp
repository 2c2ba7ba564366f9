/*
 * Plays sample adverts built from ordinary UI objects and reports their events to the caller's
 * handler. A full-screen advert is refused when its kind is not ready or another is on show;
 * otherwise buildOverlay() makes the card, the handler is stored in it, and begin() starts the
 * countdown. The handler has to be set before begin(), which copies it. Shown and the failure
 * events go through AdDispatch on a later update, while Clicked, Finished and Closed are called
 * directly. Banners are separate and report nothing.
 */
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
    // The dispatcher is made on the first post, and again should it be gone. It outlives scene
    // changes, so that calls still waiting are not lost with the scene.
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
        // The list is taken out before it is run: a handler that posts again adds to pending_ for
        // a later update instead of growing the vector being looped over.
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
    // Called without a test, so it must not be empty; the show functions put a do-nothing handler
    // in place of an empty one.
    AdsClient::Handler handler;
    bool rewarded = false;  // a video that pays out at the end of its count
    Ref<Text> countdown;
    Ref<GameObject> skip, close;

    void begin() {
        // The posted call carries its own copy of the handler and so does not need the overlay to
        // exist when it runs.
        AdDispatch::post([h = handler] { h(AdEvent::Shown, ""); });
        startCoroutine(rewarded ? count() : countToClose());
    }
    // closed_ is set before anything else, so a button press and the end of the countdown cannot
    // both report. Finished comes before Closed and only when earned: Skip gives Closed alone,
    // Close on a counted-out video gives Finished, then Closed. The local copy of the handler
    // keeps the calls independent of the overlay being destroyed.
    void closeNow(bool earned) {
        if (closed_) return;
        closed_ = true;
        GameObject::destroy(gameObject());
        auto h = handler;
        if (earned) h(AdEvent::Finished, "");
        h(AdEvent::Closed, "");
    }
    void clicked() {
        if (!closed_) handler(AdEvent::Clicked, "");
    }
    const char* kindName() const override { return "AdOverlay"; }

private:
    // Each number stays up for a second: a length of 3 would show 3, 2, 1 and then the message.
    // The card does not close by itself afterwards.
    Task count() {
        for (int s = SimulatedAds::kVideoSeconds; s > 0; --s) {
            if (countdown) countdown->setText(std::to_string(s));
            co_await waitForSecondsRealtime(1);
        }
        // Only the buttons change here. Finished is not sent until the player presses Close, which
        // calls closeNow(true) for a video.
        if (countdown) countdown->setText("Reward earned!");
        if (skip) skip->setActive(false);
        if (close) close->setActive(true);
    }
    // An interstitial runs its course and goes by itself.
    Task countToClose() {
        for (int s = SimulatedAds::kInterstitialSeconds; s > 0; --s) {
            if (countdown) countdown->setText(std::to_string(s));
            co_await waitForSecondsRealtime(1);
        }
        closeNow(false);
    }
    bool closed_ = false;
};

// Either kind blocks the other, so one advert is up at a time. The names must match those the show
// functions give to buildOverlay().
bool overlayOnShow() { return GameObject::find("RewardedVideo") || GameObject::find("Interstitial"); }

// Returns an overlay that is visible but idle: the caller sets its handler and then calls begin().
AdOverlay* buildOverlay(const std::string& name, const std::string& title, bool rewarded) {
    auto* root = GameObject::create(name);
    root->sortingOrder = 1100;  // above notifications: an advert covers everything
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = Color::rgb(0x000000, 235);
    auto* card = widgets::panel(root, "Card", palette::panel);
    card->rect.anchorAt(0.5f, 0.5f, 880, 1000);
    widgets::label(card, "Title", title, 64, true)->gameObject()->rect.setBox(40, 40, 800, 110);
    auto* ov = root->addComponent<AdOverlay>();
    ov->rewarded = rewarded;
    Ref<AdOverlay> self(ov);
    // The advert itself: pressing it is a click, as on a real one.
    auto* click = widgets::panel(card, "ClickAd", palette::raised, 40);
    click->rect.setBox(190, 170, 500, 340);
    click->addComponent<Button>()->onClick.add(ov, [self] { if (self) self->clicked(); });
    widgets::icon(click, "Picture", "play", palette::accent)->gameObject()->rect.setBox(150, 40, 200, 200);
    widgets::label(click, "Caption", "Sample advert", 38, false, palette::textDim)->gameObject()->rect.setBox(0, 260, 500, 60);
    const int seconds = rewarded ? SimulatedAds::kVideoSeconds : SimulatedAds::kInterstitialSeconds;
    auto* info = widgets::label(card, "Countdown", std::to_string(seconds), 88, true);
    info->gameObject()->rect.setBox(40, 540, 800, 140);
    ov->countdown = info;
    auto* close = widgets::button(card, "CloseAd", "Close", true);
    close->gameObject()->rect.anchorAt(0.5f, 1, 520, 130, 0, -110);
    // Passing `rewarded` as earned is right because a video's Close stays hidden until the count
    // ends; an interstitial passes false and reports only Closed.
    close->onClick.add(ov, [self] { if (self) self->closeNow(self->rewarded); });
    ov->close = close->gameObject();
    // A video starts with Skip where Close will appear, and count() swaps them. An interstitial
    // has no Skip, and its Close can be pressed from the start.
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

namespace {
// Says why nothing was shown. With `ready` true the cause is another advert, and only ShowFailed
// goes out. With `ready` false and `loadFailures` true, an interstitial gives LoadFailed "no
// fill", then ShowFailed "no interstitial ready". Both are posted, so the show call returns before
// the handler hears of it.
void reportNotShown(AdsClient::Handler handler, bool ready, bool loadFailures, const char* what) {
    const std::string why = ready ? "an advert is already on show" : std::string("no ") + what + " ready";
    const bool loadFailed = !ready && loadFailures;
    AdDispatch::post([handler, why, loadFailed] {
        if (loadFailed) handler(AdEvent::LoadFailed, "no fill");
        handler(AdEvent::ShowFailed, why);
    });
}
}  // namespace

void SimulatedAds::showRewardedVideo(RewardType kind, Handler handler) {
    // Calling an empty std::function throws, so a do-nothing handler stands in and later calls
    // need no test.
    if (!handler) handler = [](AdEvent, const std::string&) {};
    if (!rewardedReady || overlayOnShow()) {
        reportNotShown(handler, rewardedReady, reportLoadFailures, "rewarded video");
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
        reportNotShown(handler, interstitialReady, reportLoadFailures, "interstitial");
        return;
    }
    auto* ov = buildOverlay("Interstitial", "Advert", false);
    ov->handler = std::move(handler);
    ov->begin();
}

// A strip along one edge of the screen on show; it goes with that screen.
void SimulatedAds::showBanner(BannerPosition position) {
    // The strip is rebuilt on each call, so calling again moves it to the new edge and renews its
    // text.
    if (bannerObj_) GameObject::destroy(bannerObj_.get());
    // The wish for a banner and its edge are kept apart from bannerObj_, whose object goes with
    // the screen.
    banner_ = true;
    position_ = position;
    auto* root = GameObject::create("AdBanner");
    root->sortingOrder = 900;  // over the screen, under notifications
    const bool top = position == BannerPosition::Top;
    // Both anchors sit on the same edge, 0 being the top and 1 the bottom, so the height comes
    // from the offsets alone: 0 to kBannerHeight below the top, or -kBannerHeight to 0 above the
    // bottom.
    root->rect.anchorMin = {0, top ? 0.0f : 1.0f};
    root->rect.anchorMax = {1, top ? 0.0f : 1.0f};
    root->rect.offsetMin = {0, top ? 0 : -kBannerHeight};
    root->rect.offsetMax = {0, top ? kBannerHeight : 0};
    auto* bg = root->addComponent<Image>();
    bg->shape = Image::Shape::Solid;
    bg->color = Color::rgb(0xF4F6FB);
    auto* tag = widgets::panel(root, "Tag", palette::misplaced, 10);
    tag->rect.setBox(24, 45, 90, 60);
    widgets::label(tag, "Text", "AD", 34, true, palette::bgTop);
    auto* t = widgets::label(root, "Text", personalised_ ? "Sample banner \u00B7 picked for you" : "Sample banner", 40, true,
                             palette::bgTop);
    t->gameObject()->rect.setBox(140, 0, 900, kBannerHeight);
    t->halign = HAlign::Left;
    bannerObj_ = root;
}

void SimulatedAds::hideBanner() {
    banner_ = false;
    // Tested first, since the strip may already have gone with its screen or never have been
    // shown.
    if (bannerObj_) GameObject::destroy(bannerObj_.get());
    bannerObj_.reset();
}

}  // namespace qv
