#pragma once
#include <array>
#include <string_view>

// Names the save record carries in its stream, as .NET's BinaryFormatter wrote them for the
// game's Unity build.
namespace qv::nrbf::layout {

inline constexpr std::string_view kLibraryName =
    "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
inline constexpr std::string_view kClassName = "Player+PlayerData";
inline constexpr std::string_view kListClassName =
    "System.Collections.Generic.List`1[[System.Int64, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]]";

// Properties are stored under their compiler-generated backing field names.
inline constexpr std::array<std::string_view, 11> kMemberNames = {
    "seed",
    "<name>k__BackingField",
    "medals",
    "onlineGames",
    "<score>k__BackingField",
    "firstTime",
    "modesFirst",
    "<coins>k__BackingField",
    "abilities",
    "completedLevels",
    "completedPuzzles",
};

inline constexpr std::array<std::string_view, 3> kListMemberNames = {"_items", "_size", "_version"};

}  // namespace qv::nrbf::layout
