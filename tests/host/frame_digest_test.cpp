// Pins today's frames. Each scenario drives an engine through the public C API
// (or the plug-in module's callbacks) and hashes blue, green and red of
// every frame it renders; the running hash is recorded at a few checkpoints.
//
// The table below is the one deliberate exception to "golden values come from
// reasoning": it was produced by this program from the code as it stood, to
// prove that a restructuring or an optimisation changed no byte of any frame.
// A difference means a frame changed; it is never fixed by pasting new values
// unless the change of picture is intended and said so in the commit.
//
// The scenarios of the C API use its own functions only; the module's
// scenario drives the glue's callbacks. Every look the C API lists has a
// scenario of its own on music that is loud, quiet and silent in turn: a look
// is as deterministic as the engine, so a change to one (a constant of its
// exposure, its glow, its hearing) shows here as a changed frame, and is
// re-pinned only on purpose, with the figures it changes before and after.
// Every scenario runs in a freshly forked process, so it starts from the state
// a newly loaded library has, whichever scenarios ran before it.
#include "kpl/host_glue.hpp"
#include "music_signal.hpp"
#include "zarn/kplvis.h"
#include "zarn/zarn.h"

#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Digests = std::vector<uint64_t>;

constexpr uint64_t kFnvStart = 14695981039346656037ull;

// FNV-1a over the blue, green and red bytes of each pixel; alpha is left out
// because no caller may rely on it.
uint64_t hash_colours(const std::vector<uint32_t>& pixels, uint64_t hash) {
    for (const uint32_t pixel : pixels) {
        for (int shift = 0; shift < 24; shift += 8) {
            hash = (hash ^ ((pixel >> shift) & 0xffu)) * 1099511628211ull;
        }
    }
    return hash;
}

// Runs work in a forked child and returns the digests it produced.
std::optional<Digests> in_fresh_process(const std::function<Digests()>& work) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Digests digests = work();
        const auto bytes = static_cast<ssize_t>(digests.size() * sizeof(uint64_t));
        _exit(write(fds[1], digests.data(), static_cast<std::size_t>(bytes)) == bytes ? 0 : 1);
    }
    close(fds[1]);
    Digests digests;
    uint64_t value = 0;
    while (child > 0 && read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
        digests.push_back(value);
    }
    close(fds[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return digests;
}

// --- Audio -----------------------------------------------------------------

enum class Sound { Music, Silence, FullScale, Dynamics };

// Music as a person might play it, in stretches of frames at 60 a second:
// loud (the frames' RMS between -19 and -7 dBFS), a passage 35 dB down
// (between -55 and -42 dBFS, where a look wants its quiet light), two seconds
// of silence (zeros, as a player hands over), then loud again, which the
// hearing, the exposure and the glow must come back from.
struct Stretch {
    int32_t end; // the first frame after it
    float gain;
};
constexpr std::array<Stretch, 4> kDynamics = {{{150, 1.0f}, {270, 0.018f}, {390, 0.0f}, {1 << 30, 1.0f}}};

float dynamics_gain(int32_t frame) {
    for (const Stretch& stretch : kDynamics) {
        if (frame < stretch.end) {
            return stretch.gain;
        }
    }
    return 1.0f;
}

// The two channels of a frame for the given kind of sound; valid until the
// next call.
class SoundSource {
  public:
    explicit SoundSource(Sound kind) : kind_(kind) {
        for (int32_t i = 0; i < 512; ++i) {
            // A square wave at full scale: the loudest a host can hand over.
            full_[static_cast<std::size_t>(i)] = (i / 32) % 2 == 0 ? 1.0f : -1.0f;
        }
    }

    const float* const* frame(int32_t index) {
        switch (kind_) {
        case Sound::Music:
            return music_.frame(index);
        case Sound::Dynamics:
            return scaled_music(index, dynamics_gain(index));
        case Sound::Silence:
            return nullptr;
        case Sound::FullScale:
            return full_pointers_.data();
        }
        return nullptr;
    }

    uint32_t channel_count() const { return kind_ == Sound::Silence ? 0u : 2u; }

  private:
    const float* const* scaled_music(int32_t index, float gain) {
        const float* const* music = music_.frame(index);
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 512; ++i) {
                scaled_[c][i] = gain == 0.0f ? 0.0f : music[c][i] * gain;
            }
        }
        return scaled_pointers_.data();
    }

    Sound kind_;
    zarn::test::MusicSignal music_;
    std::array<float, 512> full_{};
    std::array<const float*, 2> full_pointers_{full_.data(), full_.data()};
    std::array<std::array<float, 512>, 2> scaled_{};
    std::array<const float*, 2> scaled_pointers_{scaled_[0].data(), scaled_[1].data()};
};

// --- Scenarios through the C API --------------------------------------------

struct Size {
    int32_t width;
    int32_t height;
};

struct ParamChange {
    int32_t frame;
    const char* group;
    const char* name;
    double value;
};

struct Scenario {
    std::string name;
    Sound sound;
    uint32_t seed;
    int32_t threads;
    int32_t frames;
    int32_t checkpoint_every;
    std::vector<Size> sizes; // the first at creation, then one resize per equal share of the frames
    int32_t force_every;     // 0: never; else mode (k % 10) + 1 on every force_every-th frame
    std::vector<ParamChange> changes;
    const char* look = nullptr; // null: the look an engine starts with (exact)
};

// The name alone: gtest would otherwise print the record's bytes.
void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

Digests run_api_scenario(const Scenario& s) {
    Digests digests;
    zarn_engine* engine = zarn_create(s.sizes[0].width, s.sizes[0].height, s.seed);
    if (engine == nullptr || zarn_set_threads(engine, s.threads) != 0 ||
        (s.look != nullptr && zarn_set_look(engine, s.look) != 0)) {
        zarn_destroy(engine);
        return digests;
    }
    SoundSource sound(s.sound);
    const auto share = static_cast<int32_t>(s.frames / static_cast<int32_t>(s.sizes.size()));
    Size size = s.sizes[0];
    std::vector<uint32_t> out(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    uint64_t hash = kFnvStart;
    for (int32_t frame = 0; frame < s.frames; ++frame) {
        const auto part = static_cast<std::size_t>(frame / share);
        if (frame % share == 0 && part > 0 && part < s.sizes.size()) {
            size = s.sizes[part];
            if (zarn_resize(engine, size.width, size.height) != 0) {
                break;
            }
            out.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0u);
        }
        for (const ParamChange& change : s.changes) {
            if (change.frame == frame &&
                zarn_param_set(engine, change.group, change.name, change.value) != 0) {
                zarn_destroy(engine);
                return {};
            }
        }
        int32_t forced = 0;
        if (s.force_every > 0 && frame % s.force_every == s.force_every - 1) {
            forced = (frame / s.force_every) % 10 + 1;
        }
        if (zarn_render(engine, sound.frame(frame), sound.channel_count(), 512, forced, out.data()) != 0) {
            break;
        }
        hash = hash_colours(out, hash);
        if ((frame + 1) % s.checkpoint_every == 0) {
            digests.push_back(hash);
        }
    }
    zarn_destroy(engine);
    return digests;
}

const std::vector<ParamChange> kParamChanges = {
    {150, "Bright Flash", "Flash Intensity", 180.0},
    {150, "Bright Flash", "Screen Brightness", 140.0},
    {200, "Particule System", "FX Mode", 2.0},
    {200, "Particule System", "Max Number of Particules", 4096.0},
    {250, "Sound", "Big Zarn Factor", 2.0},
    {250, "Sound", "Big Zarn Speed Limit", 0.0},
    {300, "3D Tentacles", "Enabled", 0.0},
    {350, "Zoom Filter", "Enabled", 0.0},
    {400, "Zoom Filter", "Enabled", 1.0},
    {450, "Particule System", "FX Mode", 3.0},
    {450, "Bright Flash", "Screen Brightness", 60.0},
    {500, "3D Tentacles", "Enabled", 1.0},
};

std::vector<Scenario> scenarios() {
    const std::vector<Size> qvga = {{320, 240}};
    return {
        {"music_320x240_seed1", Sound::Music, 1, 1, 2400, 300, qvga, 0, {}},
        {"music_320x240_seed2", Sound::Music, 2, 1, 1200, 300, qvga, 0, {}},
        {"music_640x360_seed7_threads1", Sound::Music, 7, 1, 600, 150, {{640, 360}}, 0, {}},
        {"music_640x360_seed7_threads3", Sound::Music, 7, 3, 600, 150, {{640, 360}}, 0, {}},
        {"silence_160x120", Sound::Silence, 1, 1, 600, 150, {{160, 120}}, 0, {}},
        {"full_scale_160x120", Sound::FullScale, 1, 1, 600, 150, {{160, 120}}, 0, {}},
        {"forced_modes_320x240", Sound::Music, 3, 1, 800, 200, qvga, 37, {}},
        {"resizes",
         Sound::Music,
         4,
         2,
         900,
         150,
         {{320, 240}, {1, 1}, {17, 17}, {640, 360}, {33, 1}, {320, 240}},
         0,
         {}},
        {"parameters_320x240", Sound::Music, 5, 1, 700, 100, qvga, 0, kParamChanges},
    };
}

// A look's scenario: 600 frames of the loud, quiet and silent music, with a
// checkpoint every 100.
Scenario look_scenario(const std::string& name, const char* look, uint32_t seed, int32_t threads,
                       std::vector<Size> sizes) {
    return {name, Sound::Dynamics, seed, threads, 600, 100, std::move(sizes), 0, {}, look};
}

// Every look the C API lists, exact among them, at a small size; the default
// look once more on three threads, which must give the same frames, and
// another through resizes, its grids laid out afresh for each size. With
// seed 17 the strobe guard of balanced and calm holds and lets go again
// during the second loud stretch, and with seed 8 lively's does while its
// frame is 1 x 1 and after.
std::vector<Scenario> look_scenarios() {
    const std::vector<Size> small = {{192, 128}};
    std::vector<Scenario> list;
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        const char* look = zarn_look_name(i);
        list.push_back(look_scenario(std::string("look_") + look + "_192x128", look, 17, 1, small));
    }
    list.push_back(look_scenario(std::string("look_") + ZARN_DEFAULT_LOOK + "_192x128_threads3",
                                 ZARN_DEFAULT_LOOK, 17, 3, small));
    list.push_back(
        look_scenario("look_lively_resizes", "lively", 8, 1, {{192, 128}, {41, 23}, {1, 1}, {256, 96}}));
    return list;
}

std::vector<Scenario> all_scenarios() {
    std::vector<Scenario> list = scenarios();
    for (Scenario& s : look_scenarios()) {
        list.push_back(std::move(s));
    }
    return list;
}

// --- The plug-in module's callbacks -------------------------------------------

// The module seeds its engine from an address, so its frames differ from run
// to run; here each life's engine is made with a seed and handed to the glue,
// which then drives it exactly as the module does. The second life starts from
// the process-wide state the first one left behind, as a host's second init
// does.
Digests run_module_scenario() {
    Digests digests;
    SoundSource sound(Sound::Music);
    std::vector<uint32_t> out(320u * 240u);
    uint64_t hash = kFnvStart;
    for (int32_t life = 0; life < 2; ++life) {
        zarn::vis_init(0);
        zarn::host_glue.instance = zarn::engine_create(320, 240, 11u, &zarn::host_shared_state());
        zarn::host_glue.known_width = 320;
        zarn::host_glue.known_height = 240;
        for (int32_t frame = 0; frame < 600; ++frame) {
            if (frame % 53 == 52) {
                for (int32_t press = 0; press <= frame % 4; ++press) {
                    zarn::vis_force_mode(0, 0);
                }
            }
            const SampleBlock block{512, 2, sound.frame(frame)};
            if (zarn::vis_render(out.data(), 320, 240, &block, 0) != 1) {
                zarn::vis_deinit();
                return {};
            }
            hash = hash_colours(out, hash);
            if ((frame + 1) % 150 == 0) {
                digests.push_back(hash);
            }
        }
        zarn::vis_deinit();
    }
    return digests;
}

// --- The table ---------------------------------------------------------------

struct Pinned {
    const char* scenario;
    Digests digests;
};

// Generated from the code as it stood; see the comment at the top.
// clang-format off
const std::vector<Pinned> kPinned = {
    {"forced_modes_320x240", {0x035d601c5358b822u, 0x4dc9b920a85bd120u, 0x9886274d519ea5a7u, 0xdec60861f04b5590u}},
    {"full_scale_160x120", {0xafa8711f0e07f710u, 0x0a680f575b2444f0u, 0x9e36605571785582u, 0x933c8b9b66fcafa1u}},
    {"look_balanced_192x128", {0xdab64954696495b9u, 0xf805325d1f5dc0e0u, 0xa281c8b905e553bau, 0x31c44b0922508df1u, 0x9745a753854c315cu, 0x631998480c769b7bu}},
    {"look_balanced_192x128_threads3", {0xdab64954696495b9u, 0xf805325d1f5dc0e0u, 0xa281c8b905e553bau, 0x31c44b0922508df1u, 0x9745a753854c315cu, 0x631998480c769b7bu}},
    {"look_calm_192x128", {0x6ba6b0c754652052u, 0x459be9aa0c6b1525u, 0x545707d9a594694au, 0x003009f178fa994fu, 0x4a24e34be353681fu, 0xc3e0d8a6aa780d99u}},
    {"look_exact_192x128",
     {0xdd0fea100317c5b4u, 0x32304b8c8ab54e06u, 0x29a5f8cf0a2db06cu, 0x58b96e491e608dc7u, 0x76b9bdfa9917a551u,
      0xfb6cf66bdace497eu}},
    {"look_lively_192x128", {0xce153542cd19b549u, 0xcdd79aa382e75a54u, 0xd1135d2fe5e88f67u, 0x67847a97b47fd78bu, 0x664b4ec76afeac94u, 0x33b2c8b4adcfc355u}},
    {"look_lively_resizes", {0xc72117286737702du, 0x1fca331f35af8830u, 0xd6bd134196b414d4u, 0x3ef8269c88000080u, 0x3d003f70c7f508ebu, 0xc490f8ed4bd9e7d6u}},
    {"module_two_lives_320x240",
     {0x422bec737ba9c3dfu, 0x9ca7e0495f7b0d06u, 0x4c2b9d23f0232640u, 0x981d337248259bdau, 0x7b217c991df6e420u,
      0x4fe1fb8b779b8387u, 0xd0e95e0fe61fe207u, 0x97dadbba06e1fbb7u}},
    {"music_320x240_seed1",
     {0x8a1b7e863723bdc0u, 0xb92ff30776436e5au, 0x33f81c43848565adu, 0x673c9a5b508cac9eu, 0x92986f45b8544b48u,
      0x9f6e5fdb61f3830eu, 0xb3f86e9086839428u, 0x7ccd65b2a2a97d78u}},
    {"music_320x240_seed2",
     {0xa4f01ef68c6bb451u, 0xdaad993118cfa644u, 0xaa05ed3bae0ac95bu, 0xad6e3f43be4aabf0u}},
    {"music_640x360_seed7_threads1",
     {0xab4ac7705c535fbbu, 0x7b8dfe16e65474d4u, 0xb5d848d7a43c055au, 0xfe65474210d15ea3u}},
    {"music_640x360_seed7_threads3",
     {0xab4ac7705c535fbbu, 0x7b8dfe16e65474d4u, 0xb5d848d7a43c055au, 0xfe65474210d15ea3u}},
    {"parameters_320x240",
     {0xa6f7bee8ed4512e1u, 0x2ac6f4ae953d699cu, 0xd03215d63888c7cfu, 0x0154d4b7fc1b9eb6u, 0xac225276d94df3c0u,
      0x59ead696eb04b3c9u, 0x86a8021c1e10dedau}},
    {"resizes",
     {0x8742f10dd98d50e7u, 0x90ccc262aae24c4eu, 0x82ef0f109b893cd1u, 0x2e6f90304918fff8u, 0x345f0cc29e320293u,
      0x009134fa24ef5f1eu}},
    {"silence_160x120", {0x55b2610fca1182f4u, 0x533f8804ffdd9946u, 0x50521c8484a8a71au, 0xa6c4b28f5f8d7c9fu}},
};
// clang-format on

const Digests* pinned(const std::string& name) {
    for (const Pinned& p : kPinned) {
        if (name == p.scenario) {
            return &p.digests;
        }
    }
    return nullptr;
}

std::string as_table_row(const std::string& name, const Digests& digests) {
    std::string row = "    {\"" + name + "\", {";
    for (std::size_t i = 0; i < digests.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%s0x%016" PRIx64 "u", i == 0 ? "" : ", ", digests[i]);
        row += text;
    }
    return row + "}},";
}

void expect_pinned(const std::string& name, const std::optional<Digests>& digests) {
    ASSERT_TRUE(digests.has_value()) << name << ": the run failed";
    const Digests* expected = pinned(name);
    ASSERT_NE(expected, nullptr) << "not in the table yet:\n" << as_table_row(name, *digests);
    ASSERT_EQ(digests->size(), expected->size()) << name;
    for (std::size_t i = 0; i < expected->size(); ++i) {
        EXPECT_EQ((*digests)[i], (*expected)[i])
            << name << ": frames up to checkpoint " << i << " changed; this run gives\n"
            << as_table_row(name, *digests);
    }
}

class FrameDigests : public testing::TestWithParam<Scenario> {};

TEST_P(FrameDigests, MatchThePinnedTable) {
    const Scenario& s = GetParam();
    expect_pinned(s.name, in_fresh_process([&s] { return run_api_scenario(s); }));
}

INSTANTIATE_TEST_SUITE_P(Api, FrameDigests, testing::ValuesIn(all_scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

TEST(FrameDigestsOfTheModule, TwoLivesMatchThePinnedTable) {
    expect_pinned("module_two_lives_320x240", in_fresh_process(run_module_scenario));
}

} // namespace
