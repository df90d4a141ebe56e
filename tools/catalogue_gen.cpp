// Builds the application's compiled-in translation catalogue from the locale tables.
//
//   talvo_catalogue_gen <keys.txt> <out.cpp> <locale>=<table.json> ...
//
// keys.txt lists every key once (lines starting with "#" and blank lines are skipped). Each table
// is a JSON object of key to text and must hold exactly those keys, each text non-empty and with
// as many "{}" placeholders as the en_US text. Every fault found is printed, naming the
// table and the key, and nothing is written unless all tables are sound.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Table {
    std::string locale;
    std::string path;
    std::vector<std::pair<std::string, std::string>> entries;  // in the table's own order
};

std::vector<std::string> errors;

void fail(const std::string& message) { errors.push_back(message); }

std::optional<std::string> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Offset of the first byte that breaks UTF-8 (overlong forms, surrogates and values past
// U+10FFFF included), or none.
std::optional<std::size_t> invalidUtf8At(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else return i;
        if (i + len > n) return i;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned b = s[i + k];
            if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return i;
        }
        i += len;
    }
    return std::nullopt;
}

bool isKeyText(const std::string& key) {
    if (key.empty()) return false;
    for (unsigned char c : key)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    return true;
}

std::size_t placeholders(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) ++count;
    return count;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

std::optional<std::vector<std::string>> readKeys(const std::string& path) {
    auto text = slurp(path);
    if (!text) {
        fail(path + ": cannot be read");
        return std::nullopt;
    }
    std::vector<std::string> keys;
    std::set<std::string> seen;
    std::istringstream lines(*text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!isKeyText(line)) fail(path + ":" + std::to_string(number) + ": key \"" + line + "\" is not plain ASCII");
        else if (!seen.insert(line).second) fail(path + ":" + std::to_string(number) + ": key \"" + line + "\" listed twice");
        else keys.push_back(line);
    }
    return keys;
}

std::optional<Table> readTable(const std::string& locale, const std::string& path) {
    auto text = slurp(path);
    if (!text) {
        fail(path + ": cannot be read");
        return std::nullopt;
    }
    if (auto at = invalidUtf8At(*text)) {
        fail(path + ": invalid UTF-8 at byte " + std::to_string(*at));
        return std::nullopt;
    }
    Table table{locale, path, {}};
    std::set<std::string> seen;
    // The callback sees every key of the top-level object as it is read, so a repeated key
    // is caught before the object keeps only one of them.
    auto onEvent = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!seen.insert(key).second) fail(path + ": key \"" + key + "\" appears twice");
        }
        return true;
    };
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(*text, onEvent);
    } catch (const nlohmann::json::exception& e) {
        fail(path + ": not valid JSON: " + e.what());
        return std::nullopt;
    }
    if (!doc.is_object()) {
        fail(path + ": the table must be one JSON object of key to text");
        return std::nullopt;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const auto& value = it.value();
        if (!isKeyText(key)) {
            fail(path + ": key \"" + key + "\" is not plain ASCII");
            continue;
        }
        if (!value.is_string()) {
            fail(path + ": key \"" + key + "\" holds no text");
            continue;
        }
        const auto& textValue = value.get_ref<const std::string&>();
        if (blank(textValue)) fail(path + ": key \"" + key + "\" has an empty text");
        table.entries.emplace_back(key, textValue);
    }
    return table;
}

void check(const std::vector<std::string>& keys, const std::vector<Table>& tables) {
    const std::set<std::string> listed(keys.begin(), keys.end());
    for (const auto& table : tables) {
        std::set<std::string> present;
        for (const auto& entry : table.entries) present.insert(entry.first);
        for (const auto& key : keys)
            if (!present.contains(key)) fail(table.path + ": key \"" + key + "\" is missing");
        for (const auto& entry : table.entries)
            if (!listed.contains(entry.first)) fail(table.path + ": key \"" + entry.first + "\" is not in the key list");
    }
    // Placeholders are counted against the fallback locale's table where there is one.
    const Table* reference = tables.empty() ? nullptr : &tables.front();
    for (const auto& table : tables)
        if (table.locale == "en_US") reference = &table;
    if (!reference) return;
    std::map<std::string, std::size_t> expected;
    for (const auto& [key, text] : reference->entries) expected[key] = placeholders(text);
    for (const auto& table : tables) {
        if (&table == reference) continue;
        for (const auto& [key, text] : table.entries) {
            auto it = expected.find(key);
            if (it == expected.end()) continue;
            if (const auto count = placeholders(text); count != it->second)
                fail(table.path + ": key \"" + key + "\" has " + std::to_string(count) + " placeholders, " +
                     reference->locale + " has " + std::to_string(it->second));
        }
    }
}

// Octal escapes end after three digits, so no following character can run into them.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '?') {
            out += "\\?";  // no trigraphs
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string generate(const std::string& keysPath, const std::vector<Table>& tables) {
    std::ostringstream out;
    out << "// Generated by tools/catalogue_gen.cpp from " << std::filesystem::path(keysPath).parent_path().filename().string()
        << "/*.json. Do not edit: change the locale tables instead.\n"
        << "#include \"l10n/codegen_loader.hpp\"\n\n"
        << "#include <array>\n\n"
        << "namespace talvo::l10n {\nnamespace {\n\n"
        << "struct Entry {\n    std::string_view key;\n    std::string_view text;\n};\n\n";
    for (std::size_t t = 0; t < tables.size(); ++t) {
        out << "// " << tables[t].locale << "\n";
        out << "constexpr Entry kTable" << t << "[] = {\n";
        for (const auto& [key, text] : tables[t].entries) out << "    {" << literal(key) << ", " << literal(text) << "},\n";
        out << "};\n\n";
    }
    out << "struct Locale {\n    std::string_view name;\n    std::span<const Entry> entries;\n};\n\n";
    out << "constexpr std::array<Locale, " << tables.size() << "> kLocales{{\n";
    for (std::size_t t = 0; t < tables.size(); ++t) out << "    {" << literal(tables[t].locale) << ", kTable" << t << "},\n";
    out << "}};\n\n}  // namespace\n\n";
    out << R"(std::vector<std::string_view> CodegenLoader::locales() {
    std::vector<std::string_view> names;
    for (const auto& locale : kLocales) names.push_back(locale.name);
    return names;
}

std::optional<pyrane::platform::Catalogue> CodegenLoader::catalogue(std::string_view locale) {
    for (const auto& entry : kLocales) {
        if (entry.name != locale) continue;
        pyrane::platform::Catalogue texts;
        for (const auto& [key, text] : entry.entries) texts.emplace(key, text);
        return texts;
    }
    return std::nullopt;
}

pyrane::core::Task<std::optional<pyrane::platform::Catalogue>> CodegenLoader::load(std::string /*path*/,
                                                                                 pyrane::platform::Locale locale) {
    co_return catalogue(locale.toString('_'));
}

}  // namespace talvo::l10n
)";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " <keys.txt> <out.cpp> <locale>=<table.json>...\n";
        return 2;
    }
    const std::string keysPath = argv[1];
    const std::string outPath = argv[2];
    auto keys = readKeys(keysPath);
    std::vector<Table> tables;
    std::set<std::string> locales;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            fail("\"" + arg + "\": expected <locale>=<table.json>");
            continue;
        }
        const auto locale = arg.substr(0, eq);
        if (!locales.insert(locale).second) fail("locale " + locale + " given twice");
        if (auto table = readTable(locale, arg.substr(eq + 1))) tables.push_back(std::move(*table));
    }
    if (keys && errors.empty()) check(*keys, tables);
    if (!errors.empty()) {
        for (const auto& e : errors) std::cerr << "catalogue: " << e << "\n";
        return 1;
    }
    const auto text = generate(keysPath, tables);
    // Written beside and renamed, so a build never sees half a file.
    const auto temp = outPath + ".tmp";
    std::filesystem::create_directories(std::filesystem::path(outPath).parent_path());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "catalogue: cannot write " << temp << "\n";
            return 1;
        }
    }
    std::filesystem::rename(temp, outPath);
    return 0;
}
