#pragma once
#include <string>

#include "engine/Component.h"
#include "ui/Color.h"
#include "engine/Ref.h"

namespace qv {

class Image;
class Text;

// One item of the daily reward draw: what it grants and how it shows.
class SetReward : public Component {
public:
    std::string rewardName;  // "Reveal", "Scout", "Link", "Freeze" or "Coins"
    int amount = 0;
    std::string icon;        // icon name
    Ref<Image> iconImage;
    Ref<Text> amountText;

    // Adds this item's reward to the profile; an unknown name grants nothing. Says whether it granted.
    bool grant() const;
    // The icon of a reward name.
    static std::string iconFor(const std::string& rewardName);
    // The colour it is drawn in: the coins' gold, an ability's own colour.
    static Color tintFor(const std::string& rewardName);
    const char* kindName() const override { return "SetReward"; }

protected:
    void start() override;
};

}  // namespace qv
