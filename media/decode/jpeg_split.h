// jpeg_split: a large baseline JPEG picture decoded on two threads, scaled
// by 1/2, 1/4 or 1/8, into its component planes.
//
// Reading the Huffman codes is most of a picture's decode and cannot be cut
// into pieces: where a block starts is only known once everything before it
// is read. So the helper thread starts reading in the middle of the data as
// if a block group (an MCU) started there. Huffman codes fall back into step
// within a few codes, and soon the helper stands at the true starts of MCUs.
// The calling thread reads from the start; once past the middle, at the
// start of each MCU it looks whether the helper read one from the same bit.
// When it did, the helper's MCUs from there on are the picture's own, their
// DC coefficients off by a constant per component (the helper began with
// predictors of 0), which is added back. Both threads then turn MCU rows
// into samples, a few at a time, until none are left. If the two never meet, the calling thread reads on
// to the end alone.
//
// It takes 3-component YCbCr pictures of one interleaved scan with Huffman
// tables, 8-bit, no restart markers, sampling factors 1 or 2, at most
// FFMPEG_DECODER_MAX_PIXELS, whose scan data has at least min_scan_bytes; anything
// else, and any picture with data it cannot read, is refused, to be decoded
// the usual way. The samples are jpeg_idct's, libjpeg's own arithmetic: the
// picture is the one libjpeg-turbo's scaled decode makes of the same data.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "jpeg_entropy.h"
#include "jpeg_idct.h"

class JpegSplitDecoder {
 public:
  // Where a component's samples go: the first `width` x `height` of them
  // are written, rows `pitch` apart.
  struct Plane {
    uint8_t* data;
    int pitch;
    int width;
    int height;
  };

  JpegSplitDecoder();
  ~JpegSplitDecoder();  // stops and joins the helper thread
  JpegSplitDecoder(const JpegSplitDecoder&) = delete;
  JpegSplitDecoder& operator=(const JpegSplitDecoder&) = delete;

  // Decodes `jpeg` at keep / 8 of its size (keep 1, 2 or 4) into the planes
  // of its components (Y, Cb, Cr). False when the picture is not one it
  // takes or its data cannot be read; the planes may then hold part of a
  // picture.
  bool decode(std::span<const uint8_t> jpeg, int keep, const Plane planes[3]);

  // Pictures with less scan data are refused (default 64 KiB).
  void set_min_scan_bytes(size_t bytes) { min_scan_bytes_ = bytes; }
  // Where in the scan data the helper starts, as a fraction (default 0.5);
  // 1 or more (or NaN): the helper does not read codes; below 0: from the
  // start.
  void set_split_at(double fraction) {
    split_at_ = !(fraction < 1.0) ? 1.0 : fraction > 0.0 ? fraction : 0.0;
  }

  // How the last picture decoded went: whether the helper's MCUs were used,
  // and how many bits past the helper's start the calling thread read
  // before they met.
  struct Outcome {
    bool met = false;
    uint64_t bits_to_meet = 0;
  };
  Outcome last_outcome() const { return outcome_; }

 private:
  struct Picture;
  struct Helper;

  bool read_header(std::span<const uint8_t> jpeg, int keep, Picture* picture);
  // What the decode needs of the header libjpeg has read; no libjpeg calls.
  bool take_header(std::span<const uint8_t> jpeg, int keep, Picture* picture);
  void helper_main();
  void helper_read();
  // Before the plan is known: turns the next few MCU rows into samples
  // when the calling thread has read them all; false when it has not.
  bool take_ready_rows();
  // Turns MCU rows into samples, taking them from next_row_ until none are
  // left.
  void to_samples();
  // MCUs from `meet` on are the helper's.
  void to_samples(uint32_t row_begin, uint32_t row_end, uint32_t meet);
  // Until the helper has read more than `seen` MCUs or is done; how many
  // it has read.
  uint32_t wait_for_helper(uint32_t seen);
  void wait_until(const std::atomic<bool>& flag);
  void raise(std::atomic<bool>& flag);

  std::unique_ptr<Picture> picture_;
  size_t min_scan_bytes_ = 64 * 1024;
  double split_at_ = 0.5;
  Outcome outcome_;

  // The unstuffed scan data and the MCUs each thread read, MCU after MCU.
  std::vector<uint8_t> data_;
  size_t data_size_ = 0;
  std::vector<int16_t> main_coef_;
  std::vector<int16_t> helper_coef_;
  // By MCU the helper read: the bit it started at, its DC predictors then,
  // and how often the helper had lost its way before it.
  std::vector<uint64_t> helper_start_;
  std::vector<int32_t> helper_pred_;  // 3 per MCU
  std::vector<uint32_t> helper_restarts_;

  // The helper thread and what the two threads share.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t job_ = 0;  // under mutex_: raised for each picture
  bool quit_ = false;
  uint64_t helper_start_bit_ = 0;
  std::atomic<uint32_t> helper_count_{0};  // MCUs the helper has read
  std::atomic<bool> helper_read_done_{false};
  std::atomic<bool> main_waits_{false};  // for the helper's next MCU
  std::atomic<bool> cancel_{false};
  std::atomic<bool> plan_ready_{false};
  std::atomic<bool> helper_done_{false};
  // The plan, set before plan_ready_: MCUs from `meet_mcu` on are the
  // helper's from `meet_helper` on, DC plus dc_delta_.
  bool plan_go_ = false;
  uint32_t meet_mcu_ = 0;
  uint32_t meet_helper_ = 0;
  int32_t dc_delta_[3] = {};
  std::atomic<uint32_t> next_row_{0};    // the next MCU row to turn into samples
  std::atomic<uint32_t> main_count_{0};  // MCUs the calling thread has read
};
