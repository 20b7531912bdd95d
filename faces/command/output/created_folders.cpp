#include "output/created_folders.hpp"

#include "common/command_error.hpp"

#include <algorithm>
#include <system_error>

namespace zarn::cli {
namespace {

// Deepest first; remove takes only an empty folder.
void remove_empty(const std::vector<std::filesystem::path>& outermost_first) noexcept {
    std::error_code ignored;
    for (auto folder = outermost_first.rbegin(); folder != outermost_first.rend(); ++folder) {
        std::filesystem::remove(*folder, ignored);
    }
}

} // namespace

CreatedFolders::CreatedFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path step = folder; !step.empty() && !std::filesystem::exists(step, error);
         step = step.parent_path()) {
        missing.push_back(step);
        if (step == step.parent_path()) {
            break;
        }
    }
    std::reverse(missing.begin(), missing.end());
    for (const std::filesystem::path& step : missing) {
        // A folder made meanwhile by someone else is theirs: it is used but not taken back.
        const bool made = std::filesystem::create_directory(step, error);
        if (error) {
            remove_empty(created_);
            fail("cannot create the folder " + quote_name(step.string()) + ": " + error.message());
        }
        if (made) {
            created_.push_back(step);
        }
    }
}

CreatedFolders::~CreatedFolders() {
    remove_empty(created_);
}

} // namespace zarn::cli
