// An output written under a hidden temporary name beside its target and
// renamed over the target only when complete, so a failed or interrupted
// render never leaves a partial file where the user looks for the result.
#pragma once

#include <string>

namespace zarn::cli {

class TempFile {
  public:
    // Creates the empty temporary file; a folder that is missing or cannot
    // be written to is a failure naming the folder.
    explicit TempFile(const std::string& target);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    // Moves the finished file to the target name.
    void commit();

  private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

// Checks that files can be created in the folder of target, failing as
// TempFile would, without leaving anything behind.
void check_writable_folder(const std::string& target);

} // namespace zarn::cli
