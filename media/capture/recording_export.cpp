/*
 * Converts a recording into H.264 in an MP4 or Matroska file. An Exporter opens the recording and
 * its best video stream's decoder, opens a hidden file in the recording's folder, and decodes
 * every packet. The encoder and muxer are made lazily, from the first decoded picture's size and
 * range. Each picture is converted to 4:2:0 and encoded at 15 pictures a second, and the optional
 * progress callback may cancel after any picture. finish flushes the encoder, closes the file and
 * names it after the recording's stem, adding a suffix when the name is taken.
 */
#include "recording_export.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <cstdarg>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "log.h"
#include "whole_file.h"

namespace {

// Pictures a second of the exported file, as of the recording.
constexpr int EXPORT_FPS = 15;
// "_1" ... "_999" after a taken name.
constexpr int NAME_SUFFIXES = 1000;

struct FormatInputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// pb is opened by avio_open apart from the context, so it is closed here unless finish already
// closed it; avio_closep nulls it, so it is never closed twice.
struct FormatOutputFreer {
  void operator()(AVFormatContext* c) const {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputFreer>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// FFmpeg's own lines (the encoder's settings and statistics, a decoder's
// complaint about one picture) are detail: they go to the log at debug, and
// the export reports its failure once itself.
void ffmpeg_line(void* context, int level, const char* format, va_list args) {
  // A higher level is less severe, so verbose and debug chatter is dropped; formatting is skipped
  // entirely while debug logging is off.
  if (level > AV_LOG_INFO || !log_enabled(LogLevel::debug)) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
  LOG_DEBUG("ffmpeg: %s", line);
}

std::string av_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// "a/b.avi" gives "a", "/b.avi" gives "/", and "b.avi" gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "dir/rec.avi" -> "dir/rec"; a name without an extension stays whole.
std::string stem_of(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // The dot must follow the last slash, and a leading dot does not count: "a.d/rec" and "dir/.rec"
  // stay whole. With no slash, npos + 1 wraps to 0, so ".avi" stays whole too.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path;
  return path.substr(0, dot);
}

// The JPEG ("J") formats are their plain twins in full range.
AVPixelFormat plain_format(int format, bool* full_range) {
  // full_range is only ever set to true here; for other formats it keeps the caller's value, taken
  // from the frame.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: *full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full_range = true; return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(format);
  }
}

// One export, from the open recording to the named file.
class Exporter {
 public:
  // progress is kept by reference, so it must outlive the Exporter; export_recording keeps the
  // Exporter only for the length of run.
  Exporter(const std::string& avi, ExportContainer container, const ExportProgress& progress)
      : avi_(avi), container_(container), progress_(progress) {}

  ExportResult run() {
    // Each step runs only when the one before succeeded, so result_.error holds the first failure;
    // a cancelled run ends with ok false and no error.
    if (open_input() && open_temp() && decode_all() && finish()) result_.ok = true;
    return result_;
  }

 private:
  // Returns false, so callers can end with `return fail(...)`.
  bool fail(const std::string& why) {
    result_.error = why;
    return false;
  }

  bool open_input() {
    AVFormatContext* input = nullptr;
    int error = avformat_open_input(&input, avi_.c_str(), nullptr, nullptr);
    if (error < 0) return fail(avi_ + ": " + av_text(error));
    // Owned only once opening succeeded.
    input_.reset(input);
    error = avformat_find_stream_info(input, nullptr);
    if (error < 0) return fail(avi_ + ": " + av_text(error));
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) return fail(avi_ + ": no pictures to export");
    AVStream* stream = input->streams[stream_];
    // nb_frames is 0 when the container does not record it; total_ 0 then reaches progress as
    // "unknown".
    total_ = stream->nb_frames > 0 ? stream->nb_frames : 0;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return fail(av_text(AVERROR(ENOMEM)));
    error = avcodec_parameters_to_context(decoder_.get(), stream->codecpar);
    if (error >= 0) error = avcodec_open2(decoder_.get(), codec, nullptr);
    if (error < 0) return fail(avi_ + ": " + av_text(error));
    return true;
  }

  // The hidden file the export is written into, in the target's folder.
  bool open_temp() {
    // The hidden file lives in the recording's folder, so the finished export is named beside the
    // recording.
    int error = temp_.open(folder_of(avi_));
    if (error != 0) return fail(folder_of(avi_) + ": " + strerror(error));
    return true;
  }

  // The encoder and the muxer, made for the first picture's size.
  bool open_output(int width, int height, bool full_range) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // libx264 is preferred by name; any other H.264 encoder is the fallback.
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return fail("no H.264 encoder in this system's FFmpeg");
    // x264 wants even sizes in 4:2:0; an odd last row or column is dropped.
    width &= ~1;
    // 641x481 becomes 640x480; a 1-pixel side becomes 0 and fails below.
    height &= ~1;
    if (width <= 0 || height <= 0) return fail(avi_ + ": pictures too small to export");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) return fail(av_text(AVERROR(ENOMEM)));
    AVCodecContext* enc = encoder_.get();
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // The first picture's range is kept for the whole export; a later picture in the other range
    // goes through the scaler.
    enc->color_range = full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    enc->time_base = AVRational{1, EXPORT_FPS};
    enc->framerate = AVRational{EXPORT_FPS, 1};
    enc->sample_aspect_ratio = AVRational{1, 1};
    av_opt_set(enc->priv_data, "preset", "veryfast", 0);

    const char* format = container_ == ExportContainer::mp4 ? "mp4" : "matroska";
    AVFormatContext* output = nullptr;
    // The muxer is chosen by name; the file itself is opened later by avio_open.
    int error = avformat_alloc_output_context2(&output, nullptr, format, temp_.temp_path().c_str());
    if (error < 0 || output == nullptr) return fail(av_text(error));
    output_.reset(output);
    // Must be set before avcodec_open2, so that the encoder puts its headers in extradata for the
    // container.
    if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    error = avcodec_open2(enc, codec, nullptr);
    if (error < 0) return fail(std::string("H.264 encoder: ") + av_text(error));

    out_stream_ = avformat_new_stream(output, nullptr);
    if (out_stream_ == nullptr) return fail(av_text(AVERROR(ENOMEM)));
    error = avcodec_parameters_from_context(out_stream_->codecpar, enc);
    if (error < 0) return fail(av_text(error));
    // avformat_write_header may change this time base, which is why encode rescales every packet.
    out_stream_->time_base = enc->time_base;
    out_stream_->avg_frame_rate = enc->framerate;
    error = avio_open(&output->pb, temp_.temp_path().c_str(), AVIO_FLAG_WRITE);
    if (error < 0) return fail(temp_.temp_path() + ": " + av_text(error));
    AVDictionary* options = nullptr;
    // The index at the front: the file plays while it is still downloading.
    if (container_ == ExportContainer::mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    error = avformat_write_header(output, &options);
    av_dict_free(&options);
    if (error < 0) return fail(temp_.temp_path() + ": " + av_text(error));

    // One frame is reused for every picture; take makes it writable each time, because the encoder
    // may still hold its buffers.
    picture_.reset(av_frame_alloc());
    if (!picture_) return fail(av_text(AVERROR(ENOMEM)));
    picture_->format = enc->pix_fmt;
    picture_->width = width;
    picture_->height = height;
    picture_->color_range = enc->color_range;
    error = av_frame_get_buffer(picture_.get(), 0);
    if (error < 0) return fail(av_text(error));
    packet_.reset(av_packet_alloc());
    if (!packet_) return fail(av_text(AVERROR(ENOMEM)));
    result_.width = width;
    result_.height = height;
    return true;
  }

  bool decode_all() {
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return fail(av_text(AVERROR(ENOMEM)));
    for (;;) {
      int error = av_read_frame(input_.get(), packet.get());
      // End of file ends the loop; any other read error aborts the whole export.
      if (error == AVERROR_EOF) break;
      if (error < 0) return fail(avi_ + ": " + av_text(error));
      if (packet->stream_index == stream_) {
        error = avcodec_send_packet(decoder_.get(), packet.get());
        // A picture the decoder refuses is skipped, as a player skips it.
        if (error < 0 && error != AVERROR(EAGAIN)) LOG_DEBUG("export: picture skipped (%s)\n", av_text(error).c_str());
        if (!drain_decoder(frame.get())) {
          av_packet_unref(packet.get());
          return false;
        }
      }
      av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder, so that the pictures it still holds come out.
    avcodec_send_packet(decoder_.get(), nullptr);
    if (!drain_decoder(frame.get())) return false;
    // A cancelled run returns false without setting an error, so export_recording stays quiet
    // about it.
    if (result_.pictures == 0 && !result_.cancelled) return fail(avi_ + ": no pictures to export");
    return !result_.cancelled;
  }

  bool drain_decoder(AVFrame* frame) {
    for (;;) {
      int error = avcodec_receive_frame(decoder_.get(), frame);
      // EAGAIN means the decoder needs more input; EOF means the flush is complete.
      if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
      if (error < 0) {
        LOG_DEBUG("export: picture skipped (%s)\n", av_text(error).c_str());
        return true;
      }
      // false means an encoder failure or a cancellation; the frame is unreferenced before either
      // return.
      bool went_on = take(frame);
      av_frame_unref(frame);
      if (!went_on) return false;
    }
  }

  // Converts one decoded picture into the encoder's and encodes it.
  bool take(const AVFrame* frame) {
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = plain_format(frame->format, &full_range);
    // The output is opened on the first picture only, because size and range are known only then.
    if (!encoder_ && !open_output(frame->width, frame->height, full_range)) return false;
    int error = av_frame_make_writable(picture_.get());
    if (error < 0) return fail(av_text(error));
    if (!convert(frame, format, full_range)) return false;
    // pts counts pictures in the 1/15 time base, so picture 30 sits at 2 s; the recording's own
    // timestamps are ignored.
    picture_->pts = result_.pictures;
    if (!encode(picture_.get())) return false;
    result_.pictures++;
    // Progress gets the pictures done so far and total_; a false answer cancels the export after
    // this picture.
    if (progress_ && !progress_(result_.pictures, total_)) {
      result_.cancelled = true;
      return false;
    }
    return true;
  }

  bool convert(const AVFrame* frame, AVPixelFormat format, bool full_range) {
    AVFrame* to = picture_.get();
    // A picture one row or column larger than the export (an odd size) is
    // cropped, never scaled; one of another size is scaled to the export's.
    bool cropped = frame->width - to->width >= 0 && frame->width - to->width < 2 && frame->height - to->height >= 0 &&
                   frame->height - to->height < 2;
    int width = cropped ? to->width : frame->width;
    int height = cropped ? to->height : frame->height;
    // Same range and already 4:2:0: the top-left region is copied as it is.
    if (cropped && full_range == is_full_range() && format == AV_PIX_FMT_YUV420P) {
      av_image_copy(to->data, to->linesize, const_cast<const uint8_t**>(frame->data), frame->linesize, format,
                    width, height);
      return true;
    }
    // The camera's 4:2:2: luma as it is, each pair of chroma rows averaged,
    // exactly and faster than a scaler.
    if (cropped && full_range == is_full_range() && format == AV_PIX_FMT_YUV422P) {
      av_image_copy_plane(to->data[0], to->linesize[0], frame->data[0], frame->linesize[0], width, height);
      for (int p = 1; p <= 2; p++) {
        // Chroma row y of the output averages source rows 2y and 2y+1; adding 1 rounds halves up,
        // so 100 and 101 give 101.
        for (int y = 0; y < height / 2; y++) {
          const uint8_t* a = frame->data[p] + size_t(2 * y) * frame->linesize[p];
          const uint8_t* b = a + frame->linesize[p];
          uint8_t* out = to->data[p] + size_t(y) * to->linesize[p];
          for (int x = 0; x < width / 2; x++) out[x] = uint8_t((a[x] + b[x] + 1) >> 1);
        }
      }
      return true;
    }
    // sws_getCachedContext reuses the scaler when nothing changed and frees it otherwise; release
    // hands it over so it is not freed twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, format, to->width, to->height,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return fail(avi_ + ": a picture cannot be converted");
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    // The source and destination ranges are set apart, so that full and limited range are mapped;
    // 0 and 1 << 16 are neutral brightness, contrast and saturation in 16.16.
    sws_setColorspaceDetails(scaler_.get(), table, full_range ? 1 : 0, table, is_full_range() ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, height, to->data, to->linesize);
    return true;
  }

  // Needs encoder_; it is called only after open_output succeeded.
  bool is_full_range() const { return encoder_->color_range == AVCOL_RANGE_JPEG; }

  // Sends `picture` (null: the end) and writes every packet that comes out.
  bool encode(const AVFrame* picture) {
    int error = avcodec_send_frame(encoder_.get(), picture);
    if (error < 0) return fail(std::string("H.264 encoder: ") + av_text(error));
    for (;;) {
      error = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
      if (error < 0) return fail(std::string("H.264 encoder: ") + av_text(error));
      // A packet without a duration is given one picture, so that the muxer always gets a
      // duration.
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, out_stream_->time_base);
      packet_->stream_index = out_stream_->index;
      error = av_interleaved_write_frame(output_.get(), packet_.get());
      if (error < 0) return fail(temp_.temp_path() + ": " + av_text(error));
    }
  }

  // Ends the stream, closes the file and names it.
  bool finish() {
    // A null frame flushes the pictures the encoder still holds.
    if (!encode(nullptr)) return false;
    int error = av_write_trailer(output_.get());
    if (error < 0) return fail(temp_.temp_path() + ": " + av_text(error));
    // The file is closed before it is named, so its buffered bytes are written first.
    error = avio_closep(&output_->pb);
    if (error < 0) return fail(temp_.temp_path() + ": " + av_text(error));
    std::string stem = stem_of(avi_);
    std::string extension = std::string(".") + export_container_extension(container_);
    for (int n = 0; n < NAME_SUFFIXES; n++) {
      // For "dir/rec.avi" and mp4: "dir/rec.mp4", then "dir/rec_1.mp4", up to "dir/rec_999.mp4".
      result_.path = n == 0 ? stem + extension : stem + "_" + std::to_string(n) + extension;
      int named = temp_.name(result_.path);
      if (named == 0) return true;
      // Only EEXIST moves on to the next name; any other error ends naming.
      if (named != EEXIST) return fail(result_.path + ": " + strerror(named));
    }
    // All 1000 names are taken.
    return fail(result_.path + ": " + strerror(EEXIST));
  }

  std::string avi_;
  ExportContainer container_;
  const ExportProgress& progress_;
  ExportResult result_;
  int64_t total_ = 0;
  int stream_ = -1;
  // Members are destroyed in reverse order of declaration, so the output, codecs and input are
  // freed before temp_.
  WholeFile temp_;
  InputPtr input_;
  CodecPtr decoder_;
  CodecPtr encoder_;
  OutputPtr output_;
  // Owned by output_.
  AVStream* out_stream_ = nullptr;
  FramePtr picture_;
  PacketPtr packet_;
  ScalerPtr scaler_;
};

}  // namespace

// Any container other than mp4 gives "mkv".
const char* export_container_extension(ExportContainer container) {
  return container == ExportContainer::mp4 ? "mp4" : "mkv";
}

bool export_container_parse(const std::string& text, ExportContainer* container) {
  // Case-insensitive: "MP4" and "Mkv" are accepted; on false, *container is left as it was.
  if (strcasecmp(text.c_str(), "mp4") == 0) {
    *container = ExportContainer::mp4;
    return true;
  }
  if (strcasecmp(text.c_str(), "mkv") == 0) {
    *container = ExportContainer::mkv;
    return true;
  }
  return false;
}

ExportResult export_recording(const std::string& avi, ExportContainer container, const ExportProgress& progress) {
  static std::once_flag ffmpeg_log;
  // The callback is installed once per process, even when exports start on several threads, and it
  // replaces FFmpeg's own printing for every FFmpeg user in the process.
  std::call_once(ffmpeg_log, [] { av_log_set_callback(ffmpeg_line); });
  // The temporary Exporter is destroyed at the end of this statement, which frees every FFmpeg
  // object it holds and its file.
  ExportResult result = Exporter(avi, container, progress).run();
  if (result.ok) {
    LOG_INFO("export: %s (%lld pictures)\n", result.path.c_str(), static_cast<long long>(result.pictures));
  } else if (!result.cancelled) {
    LOG_WARN("export: %s\n", result.error.c_str());
  }
  return result;
}
