#include "mlt_test_support.hpp"

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <unistd.h>

namespace zarn::mlt_test {
namespace fs = std::filesystem;

namespace {

// Where the system's modules and data are; a test of this harness points
// them and the work folder elsewhere (see mlt_test_support_test.cpp).
fs::path setting(const char* variable, const char* built_in) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? fs::path(value) : fs::path(built_in);
}

fs::path work_folder() {
    return setting("ZARN_MLT_TEST_WORK", ZARN_MLT_WORK);
}
fs::path system_modules() {
    return setting("ZARN_MLT_TEST_SYSTEM_MODULES", ZARN_MLT_SYSTEM_MODULES);
}

// Drafts of folders that test programs were making when they stopped (a
// crash, a kill): `<folder>.draft-<pid>` of a process that is gone.
void remove_stale_drafts(const fs::path& folder) {
    const std::string prefix = folder.filename().string() + ".draft-";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            fs::remove_all(entry.path(), error);
        }
    }
}

// The links the folder should hold: every entry of `system` but a system
// copy of ours (an installed package), and ours.
std::map<std::string, fs::path> wanted_links(const fs::path& system, const fs::path& ours,
                                             const std::string& our_name) {
    std::map<std::string, fs::path> links;
    for (const fs::directory_entry& entry : fs::directory_iterator(system)) {
        links[entry.path().filename().string()] = entry.path();
    }
    links[our_name] = ours;
    return links;
}

bool holds_links(const fs::path& folder, const std::map<std::string, fs::path>& links) {
    std::error_code error;
    size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const auto wanted = links.find(entry.path().filename().string());
        if (wanted == links.end() || fs::read_symlink(entry.path(), error) != wanted->second || error) {
            return false;
        }
        ++count;
    }
    return !error && count == links.size();
}

// A folder of links to every entry of `system` and to `ours` under
// `our_name`. Test programs run side by side: the folder is made under a
// name of this process and renamed into place; one already there is kept if
// it holds the same links, and replaced if not (the system's modules changed,
// a package of ours was installed). The draft never outlives this call.
void link_folder(const fs::path& folder, const fs::path& system, const fs::path& ours,
                 const std::string& our_name) {
    remove_stale_drafts(folder);
    const std::map<std::string, fs::path> links = wanted_links(system, ours, our_name);
    if (holds_links(folder, links)) {
        return;
    }
    const fs::path draft = folder.string() + ".draft-" + std::to_string(getpid());
    struct RemoveDraft {
        const fs::path& draft;
        ~RemoveDraft() {
            std::error_code ignored;
            fs::remove_all(draft, ignored);
        }
    } remove_draft{draft};
    fs::remove_all(draft);
    fs::create_directories(draft);
    for (const auto& [name, target] : links) {
        fs::create_symlink(target, draft / name);
    }
    std::error_code taken;
    fs::rename(draft, folder, taken);
    if (taken && !holds_links(folder, links)) {
        // A stale folder of an earlier run: moved aside as a draft, then replaced.
        const fs::path stale = folder.string() + ".draft-" + std::to_string(getpid()) + "-stale";
        fs::rename(folder, stale, taken);
        fs::remove_all(stale, taken);
        fs::rename(draft, folder, taken);
    }
}

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};

// MLT unloads its modules when the program ends, before LeakSanitizer looks:
// kept loaded, the blocks the system's modules and the FFmpeg they use keep
// are reported with their names, and left out below.
void keep_system_modules_loaded(const std::string& our_name) {
    for (const fs::directory_entry& entry : fs::directory_iterator(system_modules())) {
        if (entry.path().extension() == ".so" && entry.path().filename() != our_name) {
            dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_NODELETE);
        }
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Blocks that the system's MLT modules and FFmpeg keep (the avformat module's
// decoders among them), whoever opened them, and the lists MLT 7.12's
// mlt_repository_init makes and mlt_factory_close does not free; the
// filter's own, and any MLT object it fails to close, are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/mlt-7/libmlt\nleak:libavcodec.so\nleak:libavformat.so\nleak:libavutil.so\n"
           "leak:libswresample.so\nleak:libswscale.so\nleak:mlt_repository_init\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif

void use_build_tree_module() {
    static const bool done = [] {
        // MLT_REPOSITORY and MLT_DATA replace the system's folders: the
        // system's modules (avformat reads the songs) and their data
        // (the loader's normalisers) must be in ours too.
        const fs::path work = work_folder();
        const fs::path module = ZARN_MLT_MODULE;
        fs::create_directories(work);
        link_folder(work / "modules", system_modules(), module, module.filename().string());
        link_folder(work / "data", setting("ZARN_MLT_TEST_SYSTEM_DATA", ZARN_MLT_SYSTEM_DATA),
                    fs::path(ZARN_MLT_BUILD_DATA) / "zarn", "zarn");
        setenv("MLT_REPOSITORY", (work / "modules").c_str(), 1);
        setenv("MLT_DATA", (work / "data").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        keep_system_modules_loaded(module.filename().string());
        return true;
    }();
    (void)done;
}

fs::path scratch_folder(const std::string& name) {
    const fs::path folder = work_folder() / "scratch" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

int run(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    std::array<char, 4096> buffer{};
    size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        text.append(buffer.data(), read);
    }
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path make_song(const fs::path& folder, int32_t rate, int32_t channels, double seconds) {
    const fs::path song = folder / "song.wav";
    const std::string length = std::to_string(seconds);
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=110:beep_factor=8:sample_rate=" +
        std::to_string(rate) + ":duration=" + length +
        " -f lavfi -i anoisesrc=color=pink:amplitude=0.3:seed=7:sample_rate=" + std::to_string(rate) +
        ":duration=" + length + " -filter_complex amix=inputs=2:normalize=0 -ac " + std::to_string(channels) +
        " -c:a pcm_s16le " + song.string();
    EXPECT_EQ(run(command), 0) << command;
    return song;
}

std::vector<std::vector<float>> decode(const fs::path& song, int32_t channels) {
    const fs::path raw = song.string() + ".f32";
    const std::string command = "ffmpeg -v error -y -i " + song.string() + " -ac " +
                                std::to_string(channels) + " -f f32le -c:a pcm_f32le " + raw.string();
    EXPECT_EQ(run(command), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frames = bytes.size() / sizeof(float) / static_cast<size_t>(channels);
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < planes.size(); ++c) {
            std::memcpy(&planes[c][i], bytes.data() + (i * planes.size() + c) * sizeof(float), sizeof(float));
        }
    }
    return planes;
}

std::vector<Frame> reference_frames(const std::vector<std::vector<float>>& planes, int32_t rate,
                                    int32_t fps_num, int32_t fps_den, int32_t width, int32_t height,
                                    uint32_t seed, const char* look, int64_t warm_from, int64_t from,
                                    int64_t to, int64_t warm_start) {
    const std::unique_ptr<zarn_engine, EngineDeleter> engine(zarn_create(width, height, seed));
    EXPECT_EQ(zarn_set_look(engine.get(), look), ZARN_OK);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<std::vector<float>> window(planes.size(), std::vector<float>(ZARN_SAMPLE_WINDOW));
    const auto draw = [&](int64_t i) {
        const auto first = static_cast<size_t>(zarn_frame_first_sample(rate, fps_num, fps_den, i));
        std::vector<const float*> channels;
        for (size_t c = 0; c < planes.size(); ++c) {
            std::fill(window[c].begin(), window[c].end(), 0.0f);
            for (size_t k = 0; k < ZARN_SAMPLE_WINDOW && first + k < planes[c].size(); ++k) {
                window[c][k] = planes[c][first + k];
            }
            channels.push_back(window[c].data());
        }
        EXPECT_EQ(zarn_render(engine.get(), channels.data(), static_cast<uint32_t>(channels.size()),
                              ZARN_SAMPLE_WINDOW, 0, pixels.data()),
                  ZARN_OK);
    };
    for (int64_t i = 0; i < warm_start; ++i) {
        draw(i);
    }
    std::vector<Frame> frames;
    for (int64_t i = warm_from; i < to; ++i) {
        draw(i);
        if (i < from) {
            continue;
        }
        Frame frame;
        for (const uint32_t pixel : pixels) {
            frame.insert(frame.end(), {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                                       static_cast<uint8_t>(pixel), 255});
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<Frame> bgra_to_rgba(std::vector<Frame> frames) {
    for (Frame& frame : frames) {
        for (size_t i = 0; i + 3 < frame.size(); i += 4) {
            std::swap(frame[i], frame[i + 2]);
            frame[i + 3] = 255;
        }
    }
    return frames;
}

bool is_black(const Frame& frame) {
    for (size_t i = 0; i < frame.size(); ++i) {
        if (i % 4 != 3 && frame[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace zarn::mlt_test
