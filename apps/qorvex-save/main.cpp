// qorvex-save: inspects and writes the game's save files.
//   qorvex-save dump FILE        prints the record in FILE as JSON
//   qorvex-save write JSON FILE  writes the record described by JSON ("-" for standard input) to FILE
// Exit codes: 0 done, 1 the input could not be used, 2 the command line was wrong.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "game/profile/PlayerData.h"
#include "game/profile/SaveFile.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int fail(const std::string& message) {
    std::cerr << "qorvex-save: " << message << '\n';
    return kFailed;
}

int dump(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return fail(file + ": no such file");
    auto data = qv::SaveFile::read(file);
    if (!data) return fail(file + ": not a readable save record");
    std::cout << qv::toJson(*data).dump(2) << '\n';
    return 0;
}

int write(const std::string& jsonFile, const std::string& file) {
    const std::string source = jsonFile == "-" ? "standard input" : jsonFile;
    std::string text;
    if (jsonFile == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(jsonFile, std::ios::binary);
        if (!in) return fail(jsonFile + ": cannot be read");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (json.is_discarded()) return fail(source + ": not valid JSON");
    std::string error;
    auto data = qv::playerDataFromJson(json, error);
    if (!data) return fail(source + ": " + error);
    if (!qv::SaveFile::write(file, *data)) return fail(file + ": could not be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Reasons for a rejected file are log lines; show them.
    qv::Debug::setEcho(true);

    CLI::App app{"Inspect and write Qorvex save files"};
    app.require_subcommand(1);

    std::string dumpFile;
    auto* dumpCmd = app.add_subcommand("dump", "Print the record in a save file as JSON");
    dumpCmd->add_option("FILE", dumpFile, "Save file")->required();

    std::string jsonFile, outFile;
    auto* writeCmd = app.add_subcommand("write", "Write a save file from a JSON record (unknown keys are rejected)");
    writeCmd->add_option("JSON", jsonFile, "JSON file, or - for standard input")->required();
    writeCmd->add_option("FILE", outFile, "Save file to write")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsage;
    }

    if (dumpCmd->parsed()) return dump(dumpFile);
    return write(jsonFile, outFile);
}
