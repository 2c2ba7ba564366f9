#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv::icons {

// The icons the game draws in code, as distance fields on a unit square, so every size stays crisp.
// Names of every icon (aliases such as "settings" for "gear" not included).
const std::vector<std::string>& names();
// The icon an alias stands for, the name itself for an icon, or "" when nothing is known by that name.
std::string resolve(const std::string& name);
// Writes a size x size coverage mask (0 empty .. 255 covered) of `name`. False for an unknown name.
bool rasterize(const std::string& name, int size, std::vector<uint8_t>& mask);

}  // namespace qv::icons
