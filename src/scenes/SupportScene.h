#pragma once
#include "scenes/ScreenContext.h"
#include <string>
#include <vector>

namespace qv {

// "Support": the support form (subject list, message, e-mail address) with SEND and E-MAIL.
void buildSupportScene(const ScreenContext& ctx);
// The subject list; the first entry is the prompt to choose one.
const std::vector<std::string>& supportSubjects();

}  // namespace qv
