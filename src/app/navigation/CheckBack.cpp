#include "app/navigation/CheckBack.h"

#include "engine/Application.h"
#include "engine/Input.h"

namespace qv {

void CheckBack::update() {
    if (Input::backPressed()) Application::quit();
}

}  // namespace qv
