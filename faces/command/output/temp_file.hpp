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

// A render killed with SIGKILL cannot remove its temporary file (hundreds of
// megabytes for raw frames). These remove the temporary files of renders no
// longer running: beside target, those of its name; in folder, those of every
// name. The files of live renders stay.
void remove_stale_temp_files(const std::string& target);
void remove_stale_temp_files_in(const std::string& folder);

} // namespace zarn::cli
