// The folders a render makes for its output, taken back when the render fails,
// so that a failed `zarn render song.ogg -o frames/%06d.png` leaves the tree
// as it found it.
#pragma once

#include <filesystem>
#include <vector>

namespace zarn::cli {

class CreatedFolders {
  public:
    CreatedFolders() = default;
    // Creates folder and every missing folder above it; a folder that cannot be
    // created is a failure naming it, and what was made before is taken back.
    explicit CreatedFolders(const std::filesystem::path& folder);
    // Without keep, removes the folders it created, deepest first, each only
    // while it is empty: files the user put there meanwhile are never lost.
    ~CreatedFolders();
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;

    // The render succeeded: the folders stay.
    void keep() { created_.clear(); }
    // Outermost first.
    const std::vector<std::filesystem::path>& created() const { return created_; }

  private:
    std::vector<std::filesystem::path> created_;
};

} // namespace zarn::cli
