#include "service/project/store_files.hpp"

#include <fstream>
#include <stdexcept>

#include "service/project/app_data_dir.hpp"

namespace talvo::project::store {

std::optional<std::string> readText(const fs::path& file, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (ec) throw std::runtime_error(file.string() + ": " + ec.message());
        return std::nullopt;
    }
    // A file that says it is too large is refused unread.
    if (auto size = fs::file_size(file, ec); !ec && size > limit) throw std::runtime_error(file.string() + ": too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    // Read at most one byte past the limit, whatever the file claims its size is.
    std::string text;
    char chunk[64 * 1024];
    while (in && text.size() <= limit) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (text.size() > limit) throw std::runtime_error(file.string() + ": too large");
    if (in.bad()) throw std::runtime_error(file.string() + ": cannot be read");
    return text;
}

Json parse(std::string_view text) {
    if (text.size() > kMaxStoreBytes) json::fail(json::kRoot, "document too large");
    return json::parse(text, kMaxStoreDepth);
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<fs::path> fileNamed(std::string_view name) {
    try {
        return AppDataDir::fileNow(name);
    } catch (...) {
        return std::nullopt;
    }
}

Task<std::optional<std::string>> readQueued(fs::path file, std::uintmax_t limit) {
    return serialised<std::optional<std::string>>(
        file, [file, limit] { return pyrane::core::runInBackground([file, limit] { return readText(file, limit); }); });
}

Task<> removeQueued(fs::path file) {
    return serialised<void>(file, [file] {
        return pyrane::core::runInBackground([file] {
            std::error_code ec;
            fs::remove(file, ec);
        });
    });
}

void replaceKeepingNow(const fs::path& file, const std::optional<std::string>& bytes, const Readable& readable) {
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (fs::exists(status)) {
        bool keep = false;
        try {
            const auto text = fs::is_regular_file(status) ? readText(file) : std::nullopt;
            keep = !text || !readable(*text);
        } catch (...) {
            keep = true;
        }
        if (keep) {
            // An earlier file kept aside stays: the next free name is taken.
            fs::path aside = file;
            aside += ".unreadable";
            for (int n = 1; fs::exists(fs::symlink_status(aside, ec)) && n < 1000; ++n) {
                aside = file;
                aside += ".unreadable." + std::to_string(n);
            }
            fs::rename(file, aside, ec);
            if (ec) {
                json::logLine("store " + file.string() + " cannot be read nor kept aside (" + ec.message() + "); not written over");
                throw std::runtime_error(file.string() + ": cannot be kept aside");
            }
            json::logLine("store " + file.string() + " cannot be read; kept as " + aside.string());
        }
    }
    if (bytes) project::detail::replaceFile(file, *bytes);
    else fs::remove(file, ec);
}

Task<> replaceKeeping(fs::path file, std::optional<std::string> bytes, Readable readable) {
    return serialised<void>(file, [file, bytes = std::move(bytes), readable = std::move(readable)] {
        return pyrane::core::runInBackground([file, bytes, readable] { replaceKeepingNow(file, bytes, readable); });
    });
}

Task<> swallow(Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

}  // namespace talvo::project::store
