// The built kpl-zarn.so driven the way a host player drives it: loaded with
// dlopen, entered through KPLVIS_GetInterface and called through the record.
#include "music_signal.hpp"
#include "zarn/kplvis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Checks the two built shared objects from outside: first by parsing their ELF tables from disk,
// then by calling the module's record of routines. The module is loaded once for the whole suite
// and each test fetches the record anew, so whatever the module keeps between calls outlives a
// test. For that reason each test that calls init ends with deinit. Frames go through one helper
// that prefills the buffer with a marker value and judges a call by both its result and the pixels
// it left alone.
extern "C" size_t kplvis_host_interface_size_in_c(void);

namespace {

// The names of the symbols a shared object defines in its dynamic symbol
// table: what another program can bind to.
std::set<std::string> defined_dynamic_symbols(const char* path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives an empty vector, which the size test below
    // turns into a failure.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // The size test must come first: the magic and the class byte are read only once a whole ELF
    // header is known to be there.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    // Copies instead of casting, because a char buffer promises neither the alignment nor the type
    // of an ELF record. The type of the pointer passed in decides how many bytes are taken.
    auto at = [&](std::size_t offset, auto* record) {
        std::memcpy(record, bytes.data() + offset, sizeof *record);
    };
    Elf64_Ehdr header;
    at(0, &header);
    // All section headers are read before any is used, since a symbol table names its string table
    // by index and that section may come earlier or later.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        at(header.e_shoff + i * header.e_shentsize, &sections[i]);
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        const Elf64_Shdr& strings = sections[section.sh_link];
        // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at 1. A
        // table of 72 bytes holds three 24-byte entries, and entries 1 and 2 are looked at.
        for (std::size_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
            Elf64_Sym symbol;
            at(section.sh_offset + i * sizeof(Elf64_Sym), &symbol);
            // Undefined entries are what the object imports from others, such as C library
            // functions; they are not exports.
            if (symbol.st_shndx != SHN_UNDEF) {
                names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
            }
        }
    }
    return names;
}

TEST(Exports, TheModuleShowsOnlyItsEntry) {
    // The sets are compared whole, so an extra export fails the test just as a missing one does.
    EXPECT_EQ(defined_dynamic_symbols(KPL_ZARN_PATH), std::set<std::string>{"KPLVIS_GetInterface"});
}

TEST(Exports, TheLibraryShowsOnlyTheApi) {
    const std::set<std::string> expected = {
        "zarn_create",
        "zarn_destroy",
        "zarn_resize",
        "zarn_render",
        "zarn_param_group_count",
        "zarn_param_group_name",
        "zarn_param_count",
        "zarn_param_get",
        "zarn_param_set",
        "zarn_set_threads",
        "zarn_render_strided",
        "zarn_result_text",
        "zarn_version",
        "zarn_version_string",
        "zarn_frame_first_sample",
        "zarn_frame_count",
        "zarn_frame_time_ns",
        "zarn_frame_at_time_ns",
        "zarn_look_count",
        "zarn_look_name",
        "zarn_look_summary",
        "zarn_set_look",
        "zarn_get_look",
        "zarn_look_or_default",
        "zarn_shown_text",
        "zarn_param_parse",
        "zarn_load_look",
        "zarn_load_look_file",
        "zarn_writable_param",
        "zarn_param_joined_name",
        "zarn_forced_mode_press",
        "zarn_timeline_create",
        "zarn_timeline_destroy",
        "zarn_timeline_add",
        "zarn_timeline_room",
        "zarn_timeline_reset",
        "zarn_timeline_set_fps",
        "zarn_timeline_end_ns",
        "zarn_timeline_samples_until",
        "zarn_timeline_next",
        "zarn_timeline_advance",
        "zarn_timeline_skip_to",
    };
    EXPECT_EQ(defined_dynamic_symbols(LIBZARN_PATH), expected);
}

// A pixel that still holds this value after a call counts as not written, so the check relies on
// no drawn pixel having exactly this value.
constexpr uint32_t kSentinel = 0xDEADBEEFu;
constexpr std::size_t kGuard = 64;

class ModuleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // RTLD_NOW makes an unresolved symbol fail here and not at some later call. A failure is
        // only kept as a null pointer, which SetUp turns into a fatal failure of each test.
        module_ = dlopen(KPL_ZARN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module_ != nullptr) {
            entry_ = reinterpret_cast<KplvisGetInterfaceRoutine>(dlsym(module_, "KPLVIS_GetInterface"));
        }
    }
    static void TearDownTestSuite() {
        if (module_ != nullptr) {
            dlclose(module_);
        }
        module_ = nullptr;
        entry_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr) << dlerror();
        ASSERT_NE(entry_, nullptr);
        host_ = entry_(0, 0);
        ASSERT_NE(host_, nullptr);
    }

    // Renders into a fresh buffer with a guard zone; true when the call
    // returned expected and wrote exactly what a result of that kind allows:
    // every pixel of the frame for 1, nothing at all for 0.
    bool render_checked(int32_t width, int32_t height, const SampleBlock* block, int32_t expected) {
        // The product is taken in 64 bits, as 65536 x 65536 does not fit in 32. Sizes that are not
        // positive or reach 2^24 pixels get a 16-pixel buffer, enough because such calls are
        // expected to write nothing; 64x48 gets its real 3072 pixels.
        const std::size_t pixels = width > 0 && height > 0 && static_cast<int64_t>(width) * height < (1 << 24)
                                       ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                       : 16;
        std::vector<uint32_t> buffer(pixels + kGuard, kSentinel);
        const int32_t result = host_->render(buffer.data(), width, height, block, 0);
        const auto untouched = std::count(buffer.begin(), buffer.begin() + pixels, kSentinel);
        const bool guard =
            std::all_of(buffer.end() - kGuard, buffer.end(), [](uint32_t v) { return v == kSentinel; });
        EXPECT_EQ(result, expected) << width << "x" << height;
        EXPECT_TRUE(guard) << width << "x" << height << ": written past the frame";
        // For a drawn 64x48 frame the count must be 0; for a refused 65536x65536 it must be all 16
        // pixels of the small buffer.
        EXPECT_EQ(untouched, expected == 1 ? 0 : static_cast<std::ptrdiff_t>(pixels))
            << width << "x" << height;
        return result == expected && guard;
    }

    static void* module_;
    static KplvisGetInterfaceRoutine entry_;
    const HostInterface* host_ = nullptr;
};

void* ModuleTest::module_ = nullptr;
KplvisGetInterfaceRoutine ModuleTest::entry_ = nullptr;

TEST_F(ModuleTest, HandsOutOneConstantRecord) {
    for (const int32_t second : {0, 1, -1, 12345}) {
        // Compares addresses, not contents: the second argument must not lead to another record.
        EXPECT_EQ(entry_(0, second), host_);
    }
    for (const int32_t selector : {1, 2, -1}) {
        EXPECT_EQ(entry_(selector, 0), nullptr) << selector;
    }
    // The C side measures the same struct with its own compiler, so a layout that differs in size
    // between C and C++ shows up here.
    EXPECT_EQ(kplvis_host_interface_size_in_c(), sizeof(HostInterface));
    EXPECT_EQ(host_->header, 1);
    EXPECT_STREQ(host_->display_name, "Zarn");
    EXPECT_EQ(host_->sample_window, 512);
    EXPECT_EQ(host_->reserved_a, 0);
    EXPECT_EQ(host_->reserved_b, 0);
    EXPECT_NE(host_->init, nullptr);
    EXPECT_NE(host_->deinit, nullptr);
    EXPECT_NE(host_->render, nullptr);
    EXPECT_EQ(host_->reserved_routine, nullptr);
    EXPECT_NE(host_->force_mode, nullptr);
}

TEST_F(ModuleTest, AHostSession) {
    ASSERT_EQ(host_->init(0), 1);
    for (int32_t expected = 1; expected <= 11; ++expected) {
        EXPECT_EQ(host_->force_mode(0, 0), expected);
    }
    // This is the twelfth call. The eleventh returned 11, not 0, and the count starts again from
    // 1.
    EXPECT_EQ(host_->force_mode(0, 0), 1) << "the eleventh call wrapped the count";

    zarn::test::MusicSignal music;
    const float* const* channels = music.frame(10);
    // These channels really hold 2000 samples each, so the block's count is true however many of
    // them are read.
    const std::vector<float> long_left(2000, 0.3f);
    const std::vector<float> long_right(2000, -0.3f);
    const float* long_channels[] = {long_left.data(), long_right.data()};
    const SampleBlock blocks[] = {
        {512, 1, channels},       // mono
        {512, 2, channels},       // stereo
        {100, 2, channels},       // short
        {2000, 2, long_channels}, // more than a frame uses
        {0, 2, channels},         // empty
        {512, 0, channels},       // no channels
        {512, 2, nullptr},        // no channel array
    };
    for (const SampleBlock& block : blocks) {
        EXPECT_TRUE(render_checked(64, 48, &block, 1)) << block.sample_count << " x " << block.channel_count;
    }
    EXPECT_TRUE(render_checked(64, 48, nullptr, 1));

    // Only the height changes, then the same size again.
    EXPECT_TRUE(render_checked(64, 32, &blocks[1], 1));
    EXPECT_TRUE(render_checked(64, 32, &blocks[1], 1));

    // Bad arguments and sizes too large for the engine write nothing; the
    // engine goes on at its size, and can still change it.
    EXPECT_EQ(host_->render(nullptr, 64, 32, &blocks[1], 0), 0);
    for (const auto& [width, height] : {std::pair{0, 32}, {64, 0}, {-64, 32}, {65536, 65536}}) {
        EXPECT_TRUE(render_checked(width, height, &blocks[1], 0));
    }
    EXPECT_TRUE(render_checked(64, 32, &blocks[1], 1));
    // A refusal followed at once by a different valid size shows that the refused size does not
    // get in the way of the next change.
    EXPECT_TRUE(render_checked(65536, 65536, &blocks[1], 0));
    EXPECT_TRUE(render_checked(64, 48, &blocks[1], 1));
    host_->deinit();
}

TEST_F(ModuleTest, DeinitWithoutRenderAndASecondLife) {
    ASSERT_EQ(host_->init(0), 1);
    host_->deinit();
    // A second deinit in a row has nothing left to release and must still leave the module ready
    // for the init below.
    host_->deinit();

    for (int life = 0; life < 2; ++life) {
        SCOPED_TRACE(life);
        ASSERT_EQ(host_->init(0), 1);
        zarn::test::MusicSignal music;
        for (int32_t f = 0; f < 20; ++f) {
            const SampleBlock block{512, 2, music.frame(f)};
            ASSERT_TRUE(render_checked(48, 32, &block, 1)) << "frame " << f;
        }
        host_->deinit();
    }
}

TEST_F(ModuleTest, OverflowingSizeBeforeAnyEngine) {
    ASSERT_EQ(host_->init(0), 1);
    // 65536 x 65536 is 2^32, which becomes 0 in 32 bits, so the size has to be refused before a
    // product that narrow is relied on. No render has come before it in this session.
    EXPECT_TRUE(render_checked(65536, 65536, nullptr, 0));
    EXPECT_TRUE(render_checked(64, 48, nullptr, 1)) << "the failed call left nothing behind";
    host_->deinit();
}

} // namespace
