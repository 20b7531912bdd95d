/*
 * Reserves a temporary file in the target's own folder, for others to fill through its path. The
 * constructor creates it, commit renames it, and the destructor removes whatever was not
 * committed. Sharing the folder lets a plain rename put the result in place.
 */
#include "output/temp_file.hpp"

#include "common/command_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zarn::cli {
namespace {

std::string folder_of(const std::string& target) {
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Files made by mkstemp are private (0600); the finished output gets the
// permissions any other new file of the user would get.
mode_t default_file_mode() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

TempFile::TempFile(const std::string& target) : target_(target) {
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        fail(quote_name(target) + " is a folder, not a file name");
    }
    const std::filesystem::path target_path(target);
    const std::string folder = folder_of(target);
    std::string hidden_name = target_path.filename().string();
    hidden_name.insert(hidden_name.begin(), '.');
    hidden_name.append(".zarn-XXXXXX");
    const std::string name_template = (target_path.parent_path() / hidden_name).string();
    // mkstemp writes the chosen name over the six X's, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(name_template.begin(), name_template.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        // Saved first, as building the message could change errno.
        const int cause = errno;
        fail("cannot write to the folder " + quote_name(folder) + ": " + std::strerror(cause));
    }
    fchmod(descriptor, default_file_mode());
    close(descriptor);
    path_ = name.data();
}

TempFile::~TempFile() {
    if (!committed_) {
        std::remove(path_.c_str());
    }
}

void TempFile::commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        const int cause = errno;
        fail("cannot write " + quote_name(target_) + ": " + std::strerror(cause));
    }
    // Set only after the rename succeeds, so after a failure the destructor still removes the
    // temporary file.
    committed_ = true;
}

void check_writable_folder(const std::string& target) {
    TempFile probe(target);
}

} // namespace zarn::cli
