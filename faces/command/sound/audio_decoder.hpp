// Decodes the audio of any file FFmpeg understands a little at a time: float
// samples at the file's own rate (never resampled), in one or two channels
// (mono stays mono, more are mixed down to two), so frames are drawn from
// exactly the samples the file holds. Only the last decoded frame is kept; the reader keeps what it needs.
#pragma once

#include "sound/av_handles.hpp"
#include "sound/input_file.hpp"
#include "sound/sample_source.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarn::cli {

// How exactly a seek must land. A render wants the very samples a decode from
// the start gives, however long that takes; a player wants sound at once, and
// a jump that lands a few samples off, or with noise drawn afresh, is not heard.
enum class SeekAccuracy { exact, nearby };

class AudioDecoder final : public SampleSource {
  public:
    using Warn = std::function<void(const std::string&)>;

    // Fails for a missing or unreadable file, a file without an audio stream or
    // one from which nothing decodes. A damaged or truncated file gives what
    // decodes, and one warning line through warn when its end is reached.
    // Only local files are read (input_file.hpp). stop, when given, is the
    // flag an interrupt sets: a read waiting for a FIFO's writer then ends
    // with the error of an interrupted render.
    AudioDecoder(std::string path, Warn warn, SeekAccuracy accuracy = SeekAccuracy::exact,
                 const std::atomic<bool>* stop = nullptr);
    ~AudioDecoder() override;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int64_t sample_rate() const override { return sample_rate_; }
    uint32_t channel_count() const override { return channel_count_; }
    int64_t read(float* const* planes, int64_t max_count) override;
    // Jumps with the demuxer to shortly before first and decodes forward to it
    // where the file's timestamps count its samples exactly and the decoder
    // forgets its past within the lead; elsewhere, for exact seeks, decodes
    // from the start again, which is slower but gives the same samples.
    void seek(int64_t first) override;
    int64_t position() const override { return position_; }
    std::optional<int64_t> length() const override;
    double expected_seconds() const override;
    void abandon() override { abandoned_ = true; }

  private:
    struct Trouble {
        int damaged_packets = 0;
        std::string read_error;
        bool rate_changed = false;
    };

    void open();
    bool decode_next();
    bool feed_packet();
    bool stage(const AVFrame* frame);
    bool prepare_converter(const AVFrame* frame);
    ResamplerPtr make_converter(const AVChannelLayout& input, const AVChannelLayout& output,
                                int format) const;
    void note_timestamp(const AVFrame* frame);
    void discard(int64_t count);
    bool seek_near(int64_t first);
    bool can_jump() const;
    void restart();
    void reach_end();

    std::string path_;
    Warn warn_;
    SeekAccuracy accuracy_;
    const std::atomic<bool>* stop_;
    std::atomic<bool> abandoned_{false};
    std::unique_ptr<InputFile> input_; // before format_, which reads through it
    InputFormatPtr format_;
    CodecContextPtr context_;
    AVStream* stream_ = nullptr;
    int stream_index_ = -1;
    PacketPtr packet_;
    FramePtr frame_;

    ResamplerPtr converter_;
    AVChannelLayout layout_{};
    int format_id_ = -1;
    std::vector<std::vector<float>> converted_; // every channel of the last decoded frame
    int64_t staged_ = 0;                        // samples in converted_
    int64_t staged_used_ = 0;                   // of which already read

    int64_t sample_rate_ = 0;
    uint32_t channel_count_ = 0;
    int64_t position_ = 0; // the sample at converted_[staged_used_]
    bool draining_ = false;
    bool ended_ = false;
    Trouble trouble_;
    bool reported_ = false;
    bool mixed_down_noted_ = false;

    // Seeking by timestamp needs timestamps that count samples: one tick is an
    // exact fraction of a sample (ticks_per_sample_), and every frame so far
    // began where the one before it ended.
    int64_t ticks_per_sample_ = 0;
    std::optional<int64_t> origin_ticks_; // the timestamp of sample 0
    bool timestamps_count_samples_ = false;
    bool chained_ = false; // a chained Ogg file, found by decoding through rather than by jumps
};

} // namespace zarn::cli
