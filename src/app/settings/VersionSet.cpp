#include "app/settings/VersionSet.h"

#include "engine/Application.h"
#include "ui/Text.h"

namespace qv {

void VersionSet::start() {
    version = "Version " + Application::version();
    Text* t = label ? label.get() : getComponent<Text>();
    if (t) t->setText(version);
}

}  // namespace qv
