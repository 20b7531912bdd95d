// The window commands of a build without a window (ZARN_COMMAND_WINDOW=OFF):
// play, live and devices are left out with SDL, and asking for one says so
// in one line instead of calling it an unknown command.
#include "common/command_error.hpp"
#include "common/window_commands.hpp"

#include <CLI/CLI.hpp>

#include <array>

namespace zarn::cli {
namespace {

class NoWindowCommands final : public WindowCommands {
  public:
    explicit NoWindowCommands(CLI::App& app) {
        for (size_t i = 0; i < names_.size(); ++i) {
            // Hidden from --help, and taking any words, so that nothing but
            // the missing window is reported.
            commands_[i] = app.add_subcommand(names_[i])->group("")->allow_extras();
        }
    }

    bool parsed() const override {
        for (const CLI::App* command : commands_) {
            if (command->parsed()) {
                return true;
            }
        }
        return false;
    }

    void run(const std::atomic<bool>& /*stop*/) override {
        for (size_t i = 0; i < names_.size(); ++i) {
            if (commands_[i]->parsed()) {
                usage_fail(std::string("zarn ") + names_[i] +
                           " needs a window or a sound device, and this zarn was built without them "
                           "(ZARN_COMMAND_WINDOW=OFF): it renders files only");
            }
        }
    }

  private:
    static constexpr std::array<const char*, 3> names_{"play", "live", "devices"};
    std::array<CLI::App*, 3> commands_{};
};

} // namespace

std::unique_ptr<WindowCommands> add_window_commands(CLI::App& app) {
    return std::make_unique<NoWindowCommands>(app);
}

} // namespace zarn::cli
