#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// A version label: "Version " and the application's version text.
class VersionSet : public Component {
public:
    std::string version;
    Ref<Text> label;  // the Text on this element when unset
    const char* kindName() const override { return "VersionSet"; }

protected:
    void start() override;
};

}  // namespace qv
