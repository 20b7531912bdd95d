// Running the built zarn command (and ffmpeg / ffprobe) in a scratch folder,
// and reading back what it wrote, for the end-to-end tests of the command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zarn::cli::testing {

struct CommandResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries, sorted, hidden ones included.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// Runs program with args in folder cwd and waits for it.
CommandResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd);
// Starts program with args in folder cwd and returns its process id; finish_program waits for it.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& cwd);
CommandResult finish_program(int process);
// As finish_program, but a process still running after time_limit(seconds) is killed
// (SIGKILL, status 137) and the test fails: for a command that must end by itself.
CommandResult finish_program_within(int process, double seconds);
// A time limit of the tests, `seconds` times ZARN_TEST_TIMEOUT_SCALE (1 when
// unset or not a number above 0): a slow or sanitized build raises every limit
// at once. A test that passes waits for its condition, never for its limit.
double time_limit(double seconds);
// Checks `ready` every 10 ms until it holds or time_limit(seconds) passes; says whether it held.
bool wait_until(const std::function<bool()>& ready, double seconds);
// Opens fifo for writing once a reader has it open (a blocking writer from
// then on); -1, and a test failure, when none opens it within 30 s.
int open_writer(const std::filesystem::path& fifo);
// The lines of a text file, 0 when there is none yet.
size_t line_count(const std::filesystem::path& file);
// The bytes process has written to its standard output so far (start_program's capture).
uintmax_t output_size(int process);
// Whether process has file open.
bool holds_open(int process, const std::filesystem::path& file);
// Starts zarn with args in cwd, which reads fifo; writes `written` to fifo
// and no more when it is not empty (a stalled writer), else opens no writer;
// sends signal once zarn holds fifo open, and waits 30 s at most for its end.
CommandResult interrupt_waiting_zarn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                     const std::filesystem::path& fifo, const std::string& written,
                                     int signal);
CommandResult run_zarn(const std::vector<std::string>& args, const std::filesystem::path& cwd);
CommandResult run_ffmpeg(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// Starts zarn with args in cwd and returns its process id; finish_zarn waits for it.
int start_zarn(const std::vector<std::string>& args, const std::filesystem::path& cwd);
CommandResult finish_zarn(int process, const std::filesystem::path& cwd);

// A test signal with a beat every half second: a decaying low tone and a
// steady higher one, different on each side in stereo.
struct AudioRecipe {
    int sample_rate = 44100;
    int channels = 2;
    double seconds = 2.0;
    std::vector<std::string> codec_args; // e.g. {"-c:a", "pcm_s16le"}
};
void make_audio(const std::filesystem::path& file, const AudioRecipe& recipe);
// A short video file with no sound at all.
void make_video_without_sound(const std::filesystem::path& file);

struct VideoInfo {
    int width = 0;
    int height = 0;
    std::string frame_rate; // as ffprobe gives it: "30/1"
    int64_t frames = 0;     // counted by decoding
    std::string codec;      // FFmpeg's name: "h264"
};
VideoInfo probe_video(const std::filesystem::path& file);

struct AudioInfo {
    std::string codec;
    int sample_rate = 0;
    int channels = 0;
    double stream_seconds = 0.0; // the duration the container states, 0 when it states none
    int64_t decoded_samples = 0; // at sample_rate, after decoding the whole stream
    double seconds() const {
        return sample_rate > 0 ? static_cast<double>(decoded_samples) / sample_rate : 0.0;
    }
};
AudioInfo probe_audio(const std::filesystem::path& file);

// The kinds of the file's streams, as ffprobe names them, one a line ("video\naudio\n").
std::string stream_kinds(const std::filesystem::path& file);

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes a pixel
};
// Decodes a PNG file completely; records a test failure for anything but a valid PNG.
Picture read_png(const std::filesystem::path& file);

std::vector<uint8_t> read_bytes(const std::filesystem::path& file);

// The red, green, blue bytes of raw frame `frame` (engine pixels, 4 bytes each).
std::vector<uint8_t> rgb_of_raw_frame(const std::vector<uint8_t>& raw, size_t pixel_count, int64_t frame);

} // namespace zarn::cli::testing
