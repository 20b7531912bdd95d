/*
 * Programs run as child processes whose input is empty and whose two output streams go to files in
 * the temporary folder, named after the process id. That id is the only link between starting and
 * finishing: every start needs one finish, which reaps the process, reads both files and deletes
 * them. Anything that polls a running process must therefore come before its finish. The audio,
 * video and picture helpers build on the same run-and-collect path, taking facts from ffprobe's
 * text or ffmpeg's raw output. Failures are reported as test failures at the point where they are
 * seen, usually with the tool's own error text.
 */
#include "support/command_harness.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zarn::cli::testing {
namespace {

// The name must match the one the child builds in start_program, or finish_program and output_size
// look at the wrong file.
std::filesystem::path capture_path(int process, const char* stream) {
    return std::filesystem::temp_directory_path() /
           ("zarn-cli-run-" + std::to_string(process) + "." + stream);
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits each line at its first '=', so "r_frame_rate=30/1" gives the key r_frame_rate and the
// value 30/1. Lines without '=' are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// A key that ffprobe left out reaches this as an empty string, and text without leading digits,
// such as "N/A", also parses to 0.
int64_t number_or_zero(const std::string& text) {
    return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& cwd) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer into words, so words must be complete before this loop and stay unchanged
    // until the fork. The closing null pointer is what execv takes as the end of the list.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Both strings are made before the fork because allocating memory in the child could deadlock
    // if another thread held the allocator's lock.
    const std::string folder = cwd.string();
    const std::string temp = std::filesystem::temp_directory_path().string();
    const pid_t process = fork();
    // The child names its files by getpid(), the same number fork returns to the parent, so both
    // sides arrive at the same paths without exchanging anything.
    if (process == 0) {
        // Only async-signal-safe calls between fork and exec.
        char out_name[4096];
        char err_name[4096];
        std::snprintf(out_name, sizeof out_name, "%s/zarn-cli-run-%d.out", temp.c_str(),
                      static_cast<int>(getpid()));
        std::snprintf(err_name, sizeof err_name, "%s/zarn-cli-run-%d.err", temp.c_str(),
                      static_cast<int>(getpid()));
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            // _exit leaves without flushing the stdio buffers copied from the parent, which would
            // otherwise print the test's pending output twice. Status 126 means the set-up failed,
            // 127 that the program could not be executed.
            _exit(126);
        }
        // execv does not search PATH, and a relative program path is resolved from cwd, since
        // chdir has already happened.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return static_cast<int>(process);
}

// Waits first and reads afterwards, so the files hold everything the process wrote. A failed
// fork's -1 skips the wait and leaves status at -1; an end by SIGINT, signal 2, gives 130.
CommandResult finish_program(int process) {
    CommandResult result;
    int status = 0;
    if (process > 0 && waitpid(process, &status, 0) == process) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    for (const char* stream : {"out", "err"}) {
        const std::filesystem::path file = capture_path(process, stream);
        (std::string(stream) == "out" ? result.out : result.err) = read_text(file);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return result;
}

double time_limit(double seconds) {
    const char* text = std::getenv("ZARN_TEST_TIMEOUT_SCALE");
    char* end = nullptr;
    const double scale = text != nullptr ? std::strtod(text, &end) : 1.0;
    // end equals text when no number could be read. With a scale of 3, 30 seconds become 90;
    // "abc", "0" and "-1" leave them at 30.
    return text != nullptr && end != text && scale > 0.0 ? seconds * scale : seconds;
}

bool wait_until(const std::function<bool()>& ready, double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(time_limit(seconds));
    // The condition is tested before the clock, so it is checked at least once, and once more
    // after the last sleep even if the limit passed meanwhile.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int open_writer(const std::filesystem::path& fifo) {
    int written = -1;
    // Without a reader, a non-blocking open for writing fails at once instead of hanging, which
    // lets the wait keep its time limit.
    EXPECT_TRUE(wait_until([&] { return (written = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 30));
    if (written >= 0) {
        // Clears O_NONBLOCK, so later writes wait for room in the pipe.
        fcntl(written, F_SETFL, 0);
    }
    return written;
}

// Counts newline characters, so a last line still being written does not count until it is
// finished.
size_t line_count(const std::filesystem::path& file) {
    std::ifstream in(file);
    return static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

uintmax_t output_size(int process) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(capture_path(process, "out"), error);
    return error ? 0 : size;
}

// Compares the link targets under /proc with file as written, so file must be the absolute path as
// the kernel reports it. A process that has gone has no descriptors to list, which gives false.
bool holds_open(int process, const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(process) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (std::filesystem::read_symlink(entry.path(), error) == file) {
            return true;
        }
    }
    return false;
}

CommandResult finish_program_within(int process, double seconds) {
    const bool ended = wait_until(
        [process] {
            siginfo_t info{};
            // WNOWAIT leaves the ended process unreaped, so finish_program can still collect its
            // status. With WNOHANG the call also returns 0 while the process runs; only si_pid,
            // zeroed beforehand, tells the two apart.
            return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == process;
        },
        seconds);
    if (!ended) {
        ADD_FAILURE() << "the command was still running after " << time_limit(seconds)
                      << " s, and was killed";
        kill(process, SIGKILL);
    }
    return finish_program(process);
}

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the six X characters in place, so name holds the real folder afterwards.
    std::string name = (std::filesystem::temp_directory_path() / "zarn-cli-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder";
    }
    path_ = name;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // A test may have taken away its own rights to the folder; without them remove_all could not
    // empty it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) {
    return finish_program(start_program(program, args, cwd));
}

CommandResult interrupt_waiting_zarn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                     const std::filesystem::path& fifo, const std::string& written,
                                     int signal) {
    // The process must start before the writer opens, because open_writer waits for a reader.
    const int process = start_zarn(args, cwd);
    const int writer = written.empty() ? -1 : open_writer(fifo);
    if (writer >= 0) {
        EXPECT_EQ(write(writer, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    }
    EXPECT_TRUE(wait_until([&] { return holds_open(process, fifo); }, 30));
    kill(process, signal);
    CommandResult run = finish_program_within(process, 30);
    // The writer stays open until the process has ended: closing it sooner would show the reader
    // an end of file instead of a stall.
    if (writer >= 0) {
        close(writer);
    }
    return run;
}

CommandResult run_zarn(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return run_program(ZARN_COMMAND, args, cwd);
}

CommandResult run_ffmpeg(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return run_program(FFMPEG_TOOL, args, cwd);
}

int start_zarn(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return start_program(ZARN_COMMAND, args, cwd);
}

CommandResult finish_zarn(int process, const std::filesystem::path& cwd) {
    (void)cwd;
    return finish_program(process);
}

// The low tone fades from 0.6 to about 0.01 within each half second, as exp(-4) is about 0.018.
// With the steady 0.2 the peak stays below 0.8, so nothing clips.
void make_audio(const std::filesystem::path& file, const AudioRecipe& recipe) {
    // Commas inside a filter's arguments are escaped for the filter graph.
    const std::string left = "0.6*sin(2*PI*110*t)*exp(-8*mod(t\\,0.5))+0.2*sin(2*PI*440*t)";
    const std::string right = "0.6*sin(2*PI*110*t)*exp(-8*mod(t\\,0.5))+0.2*sin(2*PI*660*t)";
    const std::string source =
        "aevalsrc=exprs=" + left + (recipe.channels == 2 ? "|" + right : std::string()) +
        ":s=" + std::to_string(recipe.sample_rate) + ":d=" + std::to_string(recipe.seconds);
    std::vector<std::string> args{"-v", "error", "-y", "-f", "lavfi", "-i", source};
    // ffmpeg applies options to the next file named, so the codec arguments must stand after the
    // input and before the output.
    args.insert(args.end(), recipe.codec_args.begin(), recipe.codec_args.end());
    args.push_back(file.string());
    const CommandResult made = run_program(FFMPEG_TOOL, args, file.parent_path());
    ASSERT_EQ(made.status, 0) << made.err;
}

void make_video_without_sound(const std::filesystem::path& file) {
    const CommandResult made = run_program(
        FFMPEG_TOOL,
        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=0.2:s=32x32", "-c:v", "png", file.string()},
        file.parent_path());
    ASSERT_EQ(made.status, 0) << made.err;
}

VideoInfo probe_video(const std::filesystem::path& file) {
    const CommandResult probed =
        run_program(FFPROBE_TOOL,
                    {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                     "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                     "default=noprint_wrappers=1", file.string()},
                    file.parent_path());
    EXPECT_EQ(probed.status, 0) << probed.err;
    // Values are looked up by key, so the order in which ffprobe prints them does not matter.
    auto values = key_values(probed.out);
    return VideoInfo{static_cast<int>(number_or_zero(values["width"])),
                     static_cast<int>(number_or_zero(values["height"])), values["r_frame_rate"],
                     number_or_zero(values["nb_read_frames"]), values["codec_name"]};
}

std::string stream_kinds(const std::filesystem::path& file) {
    const CommandResult probed = run_program(
        FFPROBE_TOOL, {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file.string()},
        file.parent_path());
    EXPECT_EQ(probed.status, 0) << probed.err;
    return probed.out;
}

AudioInfo probe_audio(const std::filesystem::path& file) {
    const CommandResult probed = run_program(FFPROBE_TOOL,
                                             {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                              "stream=codec_name,sample_rate,channels,duration", "-of",
                                              "default=noprint_wrappers=1", file.string()},
                                             file.parent_path());
    EXPECT_EQ(probed.status, 0) << probed.err;
    auto values = key_values(probed.out);
    AudioInfo info{values["codec_name"], static_cast<int>(number_or_zero(values["sample_rate"])),
                   static_cast<int>(number_or_zero(values["channels"])),
                   std::strtod(values["duration"].c_str(), nullptr), 0};
    // Decoding to mono floats at the stream's own rate counts the samples a player would play.
    const CommandResult decoded = run_program(
        FFMPEG_TOOL, {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-f", "f32le", "-"},
        file.parent_path());
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // One mono float takes 4 bytes, so the count is per channel whatever the source has: 2 seconds
    // at 44100 give 352800 bytes and 88200 samples.
    info.decoded_samples = static_cast<int64_t>(decoded.out.size() / 4);
    return info;
}

Picture read_png(const std::filesystem::path& file) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.string().c_str()) == 0) {
        ADD_FAILURE() << file << " is not a PNG picture: " << image.message;
        return picture;
    }
    // The format is set between the two read calls: the first fills in the size, and
    // PNG_IMAGE_SIZE needs both to give 3 bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << file << " does not decode: " << image.message;
        // Width and height remain set here, so an empty rgb is the sign of a picture that did not
        // decode.
        picture.rgb.clear();
    }
    png_image_free(&image);
    return picture;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
    const std::string text = read_text(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> rgb_of_raw_frame(const std::vector<uint8_t>& raw, size_t pixel_count, int64_t frame) {
    std::vector<uint8_t> rgb;
    const size_t start = static_cast<size_t>(frame) * pixel_count * 4;
    // Frames count from 0: with 4 pixels, frame 2 starts at byte 32 and needs 48 bytes in all. A
    // shorter input fails the test and returns nothing.
    if (start + pixel_count * 4 > raw.size()) {
        ADD_FAILURE() << "raw frames end before frame " << frame;
        return rgb;
    }
    for (size_t i = 0; i < pixel_count; ++i) {
        const uint8_t* pixel = raw.data() + start + 4 * i; // blue, green, red, unused
        rgb.insert(rgb.end(), {pixel[2], pixel[1], pixel[0]});
    }
    return rgb;
}

} // namespace zarn::cli::testing
