#include "output/temp_file.hpp"

#include "common/command_error.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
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
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// ".NAME.zarn-": what the temporary files of NAME begin with, before the process's id.
std::string temp_prefix(const std::string& name) {
    return "." + name + ".zarn-";
}

// The process a temporary file name names after prefix ("1234-Ab3dEf"), when
// it is gone; an unreadable name or a live process (or one of another user) is kept.
bool writer_is_gone(const std::string& name, size_t prefix_length) {
    const size_t dash = name.find('-', prefix_length);
    if (dash == std::string::npos || dash == prefix_length || name.size() != dash + 7) {
        return false;
    }
    pid_t process = 0;
    for (size_t i = prefix_length; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9' || process > 100'000'000) {
            return false;
        }
        process = process * 10 + (name[i] - '0');
    }
    return process > 0 && kill(process, 0) != 0 && errno == ESRCH;
}

void remove_stale(const std::filesystem::path& folder, const std::optional<std::string>& target_name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const size_t marker = name.find(".zarn-");
        if (name.empty() || name[0] != '.' || marker == std::string::npos) {
            continue;
        }
        const size_t prefix_length = marker + 6;
        if (target_name && name.compare(0, prefix_length, temp_prefix(*target_name)) != 0) {
            continue;
        }
        if (writer_is_gone(name, prefix_length) && entry.is_regular_file(error)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

} // namespace

void remove_stale_temp_files(const std::string& target) {
    remove_stale(folder_of(target), std::filesystem::path(target).filename().string());
}

void remove_stale_temp_files_in(const std::string& folder) {
    remove_stale(folder.empty() ? std::string(".") : folder, std::nullopt);
}

TempFile::TempFile(const std::string& target) : target_(target) {
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        fail(quote_name(target) + " is a folder, not a file name");
    }
    const std::filesystem::path target_path(target);
    const std::string folder = folder_of(target);
    // The name carries the process's id, so that the next render to the same
    // name can tell the files of renders that died (SIGKILL) from those of live ones.
    const std::string hidden_name =
        temp_prefix(target_path.filename().string()) + std::to_string(getpid()) + "-XXXXXX";
    const std::string name_template = (target_path.parent_path() / hidden_name).string();
    std::vector<char> name(name_template.begin(), name_template.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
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
    committed_ = true;
}

void check_writable_folder(const std::string& target) {
    TempFile probe(target);
}

} // namespace zarn::cli
