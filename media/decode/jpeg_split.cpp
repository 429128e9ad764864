#include "jpeg_split.h"

#include <pthread.h>

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include <jpeglib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SPIN_PAUSE() _mm_pause()
#else
#define SPIN_PAUSE() ((void)0)
#endif

#include "ffmpeg_decoder.h"
#include "log.h"

namespace {

// A wait for the other thread, which is about to finish, spins this many
// times (some 40 us here) before it sleeps.
constexpr int SPINS = 2000;
// MCU rows a thread turns into samples at a time: both threads take rows
// until none are left, so that neither waits long for the other.
constexpr uint32_t ROWS_PER_TAKE = 4;

struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void error_exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorExit*>(cinfo->err)->jump, 1); }
void no_message(j_common_ptr, int) {}

}  // namespace

struct JpegSplitDecoder::Picture {
  jpeg_decompress_struct cinfo{};
  ErrorExit error{};

  int keep = 4;
  JpegMcuLayout layout;
  JpegHuffman dc[NUM_HUFF_TBLS];
  JpegHuffman ac[NUM_HUFF_TBLS];
  JpegIdctQuant quant[3];
  // By block of an MCU: its component and its place in the MCU, in blocks.
  uint8_t block_x[JpegMcuLayout::MAX_BLOCKS] = {};
  uint8_t block_y[JpegMcuLayout::MAX_BLOCKS] = {};
  int samp_h[3] = {};
  int samp_v[3] = {};
  uint32_t mcus_per_row = 0;
  uint32_t mcu_rows = 0;
  uint32_t mcus = 0;
  size_t mcu_coefs = 0;  // coefficients kept per MCU
  size_t scan_offset = 0;  // where the scan's data starts in the picture
  Plane planes[3] = {};

  Picture() {
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = error_exit;
    error.manager.emit_message = no_message;
    jpeg_create_decompress(&cinfo);
  }
  ~Picture() { jpeg_destroy_decompress(&cinfo); }
};

JpegSplitDecoder::JpegSplitDecoder() : picture_(std::make_unique<Picture>()) {}

JpegSplitDecoder::~JpegSplitDecoder() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
}

bool JpegSplitDecoder::read_header(std::span<const uint8_t> jpeg, int keep, Picture* p) {
  jpeg_decompress_struct& c = p->cinfo;
  // libjpeg's error exit jumps back here from any of its calls below, all
  // made while this frame is live; nothing in it needs destroying. Once it
  // returns, no libjpeg call that can fail is made until the next picture.
  if (setjmp(p->error.jump) != 0) {
    jpeg_abort_decompress(&c);
    return false;
  }
  jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  bool ok = jpeg_read_header(&c, TRUE) == JPEG_HEADER_OK && take_header(jpeg, keep, p);
  jpeg_abort_decompress(&c);
  return ok;
}

bool JpegSplitDecoder::take_header(std::span<const uint8_t> jpeg, int keep, Picture* p) {
  const jpeg_decompress_struct& c = p->cinfo;
  bool ok = c.num_components == 3 && c.comps_in_scan == 3 && c.jpeg_color_space == JCS_YCbCr &&
            !c.progressive_mode && !c.arith_code && c.data_precision == 8 && c.restart_interval == 0 &&
            c.Ss == 0 && c.Se == 63 && c.Ah == 0 && c.Al == 0 && c.image_width > 0 && c.image_height > 0 &&
            int64_t(c.image_width) * c.image_height <= FFMPEG_DECODER_MAX_PIXELS;
  // Sampling factors of 1 or 2, such as 2x2 1x1 1x1 (4:2:0), 2x1 1x1 1x1
  // or 2x2 1x2 1x2 (both 4:2:2), 1x1 1x1 1x1 (4:4:4).
  int max_h = 0, max_v = 0, blocks = 0;
  for (int i = 0; ok && i < 3; i++) {
    int h = c.comp_info[i].h_samp_factor, v = c.comp_info[i].v_samp_factor;
    ok = h >= 1 && h <= 2 && v >= 1 && v <= 2;
    max_h = h > max_h ? h : max_h;
    max_v = v > max_v ? v : max_v;
    blocks += h * v;
  }
  ok = ok && blocks <= JpegMcuLayout::MAX_BLOCKS;

  p->keep = keep;
  p->layout = JpegMcuLayout{};
  p->layout.keep = keep;
  for (int s = 0; ok && s < 3; s++) {
    const jpeg_component_info* comp = c.cur_comp_info[s];
    int index = comp->component_index;
    int dc_no = comp->dc_tbl_no, ac_no = comp->ac_tbl_no, q_no = comp->quant_tbl_no;
    ok = index >= 0 && index < 3 && dc_no >= 0 && dc_no < NUM_HUFF_TBLS && ac_no >= 0 && ac_no < NUM_HUFF_TBLS &&
         q_no >= 0 && q_no < NUM_QUANT_TBLS && c.dc_huff_tbl_ptrs[dc_no] != nullptr &&
         c.ac_huff_tbl_ptrs[ac_no] != nullptr && c.quant_tbl_ptrs[q_no] != nullptr;
    if (!ok) break;
    ok = p->dc[dc_no].build(c.dc_huff_tbl_ptrs[dc_no]->bits, c.dc_huff_tbl_ptrs[dc_no]->huffval, true) &&
         p->ac[ac_no].build(c.ac_huff_tbl_ptrs[ac_no]->bits, c.ac_huff_tbl_ptrs[ac_no]->huffval, false);
    if (!ok) break;
    jpeg_idct_quant(c.quant_tbl_ptrs[q_no]->quantval, keep, &p->quant[index]);
    p->samp_h[index] = comp->h_samp_factor;
    p->samp_v[index] = comp->v_samp_factor;
    for (int by = 0; by < comp->v_samp_factor; by++) {
      for (int bx = 0; bx < comp->h_samp_factor; bx++) {
        int b = p->layout.blocks++;
        p->layout.component[b] = uint8_t(index);
        p->layout.dc[b] = &p->dc[dc_no];
        p->layout.ac[b] = &p->ac[ac_no];
        p->block_x[b] = uint8_t(bx);
        p->block_y[b] = uint8_t(by);
      }
    }
  }
  if (ok) {
    p->mcus_per_row = (c.image_width + 8 * max_h - 1) / (8 * max_h);
    p->mcu_rows = (c.image_height + 8 * max_v - 1) / (8 * max_v);
    p->mcus = p->mcus_per_row * p->mcu_rows;
    p->mcu_coefs = size_t(p->layout.blocks) * jpeg_idct_side(keep) * jpeg_idct_side(keep);
    p->scan_offset = size_t(c.src->next_input_byte - jpeg.data());
    ok = p->scan_offset <= jpeg.size();
  }
  return ok;
}

bool JpegSplitDecoder::decode(std::span<const uint8_t> jpeg, int keep, const Plane planes[3]) {
  outcome_ = Outcome{};
  if (keep != 1 && keep != 2 && keep != 4) return false;
  if (jpeg.size() < min_scan_bytes_ || jpeg.size() > (size_t(1) << 30)) return false;
  Picture& p = *picture_;
  if (!read_header(jpeg, keep, &p)) return false;
  // The blocks must cover each plane.
  for (int i = 0; i < 3; i++) {
    p.planes[i] = planes[i];
    int blocks_w = int(p.mcus_per_row) * p.samp_h[i], blocks_h = int(p.mcu_rows) * p.samp_v[i];
    if (planes[i].data == nullptr || planes[i].width <= 0 || planes[i].height <= 0 ||
        planes[i].width > blocks_w * keep || planes[i].height > blocks_h * keep || planes[i].pitch < planes[i].width) {
      return false;
    }
  }
  // Every block takes at least two bits (a DC code and a block's end): a
  // header whose picture the scan data cannot hold is refused before its
  // coefficients are given room.
  size_t scan_size = jpeg.size() - p.scan_offset;
  if (uint64_t(p.mcus) * uint64_t(p.layout.blocks) * 2 > uint64_t(scan_size) * 8) return false;
  uint8_t marker = 0;
  try {
    data_size_ = jpeg_unstuff(jpeg.data() + p.scan_offset, scan_size, &data_, &marker);
    if (data_size_ < min_scan_bytes_ || (marker >= 0xD0 && marker <= 0xD7)) return false;
    main_coef_.resize(p.mcus * p.mcu_coefs);
    helper_coef_.resize(p.mcus * p.mcu_coefs);
    helper_start_.resize(p.mcus);
    helper_pred_.resize(size_t(p.mcus) * 3);
    helper_restarts_.resize(p.mcus);
  } catch (const std::bad_alloc&) {
    LOG_WARN("jpeg_split: no memory for a %ux%u picture; it goes to TurboJPEG\n", p.cinfo.image_width,
             p.cinfo.image_height);
    return false;
  }

  uint64_t split_bit = split_at_ < 1.0 ? uint64_t(double(data_size_) * split_at_) * 8 : uint64_t(data_size_) * 8 + 8;
  bool helping = split_at_ < 1.0;
  helper_count_.store(0, std::memory_order_relaxed);
  helper_read_done_.store(!helping, std::memory_order_relaxed);
  cancel_.store(false, std::memory_order_relaxed);
  plan_ready_.store(false, std::memory_order_relaxed);
  helper_done_.store(false, std::memory_order_relaxed);
  main_count_.store(0, std::memory_order_relaxed);
  next_row_.store(0, std::memory_order_relaxed);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { helper_main(); });
    } catch (const std::system_error& e) {
      LOG_WARN("jpeg_split: no helper thread (%s); large pictures go to TurboJPEG\n", e.what());
      min_scan_bytes_ = SIZE_MAX;
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    helper_start_bit_ = split_bit;
    job_++;
  }
  changed_.notify_all();

  // This thread reads from the start, watching for the helper's MCUs once
  // past its start.
  JpegBitReader bits(data_.data(), data_size_, 0);
  int32_t pred[3] = {0, 0, 0};
  uint32_t meet = p.mcus, at = 0;
  bool ok = true;
  for (uint32_t g = 0; g < p.mcus; g++) {
    uint64_t position = bits.position();
    if (helping && position >= split_bit) {
      // The helper's MCUs so far; while all of them start before this one,
      // wait for more, so that the two meet wherever the helper's reading
      // is in step, however late it started.
      uint32_t seen = helper_count_.load(std::memory_order_acquire);
      for (;;) {
        while (at < seen && helper_start_[at] < position) at++;
        if (at < seen || helper_read_done_.load(std::memory_order_acquire)) break;
        seen = wait_for_helper(seen);
      }
      seen = helper_count_.load(std::memory_order_acquire);
      if (at < seen && helper_start_[at] == position) {
        meet = g;
        outcome_.bits_to_meet = position - split_bit;
        break;
      }
    }
    if (!bits.read_mcu(p.layout, pred, &main_coef_[g * p.mcu_coefs]) || bits.overrun()) {
      ok = false;
      break;
    }
    main_count_.store(g + 1, std::memory_order_release);
  }

  if (meet < p.mcus) {
    // The rows before the meeting are this thread's alone: they can be
    // turned into samples while the helper finishes reading.
    while (ok && !helper_read_done_.load(std::memory_order_acquire) && take_ready_rows()) {
    }
    wait_until(helper_read_done_);
    // From the meeting on, the helper must have read the rest without once
    // losing its way; otherwise this thread reads the rest itself.
    uint32_t count = helper_count_.load(std::memory_order_acquire);
    uint32_t last = at + (p.mcus - meet) - 1;
    if (last < count && helper_restarts_[last] == helper_restarts_[at]) {
      for (int i = 0; i < 3; i++) dc_delta_[i] = int32_t(uint32_t(pred[i]) - uint32_t(helper_pred_[size_t(at) * 3 + i]));
      outcome_.met = true;
    } else {
      for (uint32_t g = meet; g < p.mcus; g++) {
        if (!bits.read_mcu(p.layout, pred, &main_coef_[g * p.mcu_coefs]) || bits.overrun()) {
          ok = false;
          break;
        }
        main_count_.store(g + 1, std::memory_order_release);
      }
      meet = p.mcus;
    }
  } else {
    cancel_.store(true, std::memory_order_relaxed);
    wait_until(helper_read_done_);
  }

  meet_mcu_ = meet;
  meet_helper_ = at;
  plan_go_ = ok;
  raise(plan_ready_);
  if (ok) to_samples();
  wait_until(helper_done_);
  return ok;
}

void JpegSplitDecoder::helper_main() {
  pthread_setname_np(pthread_self(), "velmo-split");
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return quit_ || job_ != seen; });
      if (quit_) return;
      seen = job_;
    }
    if (!helper_read_done_.load(std::memory_order_relaxed)) helper_read();
    // Rows the calling thread has read can be turned into samples before
    // the plan is known; the rest wait for it.
    while (!plan_ready_.load(std::memory_order_acquire) && take_ready_rows()) {
    }
    wait_until(plan_ready_);
    if (plan_go_) to_samples();
    raise(helper_done_);
  }
}

void JpegSplitDecoder::helper_read() {
  const Picture& p = *picture_;
  uint64_t start = helper_start_bit_;
  JpegBitReader bits(data_.data(), data_size_, start);
  int32_t pred[3] = {0, 0, 0};
  uint32_t count = 0, restarts = 0;
  while (count < p.mcus && !cancel_.load(std::memory_order_relaxed)) {
    uint64_t position = bits.position();
    helper_start_[count] = position;
    std::memcpy(&helper_pred_[size_t(count) * 3], pred, sizeof pred);
    helper_restarts_[count] = restarts;
    bool read = bits.read_mcu(p.layout, pred, &helper_coef_[count * p.mcu_coefs]);
    if (bits.overrun()) break;  // not an MCU of the picture
    if (!read) {
      // Out of step: try again a byte on.
      start = (position / 8 + 1) * 8;
      bits = JpegBitReader(data_.data(), data_size_, start);
      pred[0] = pred[1] = pred[2] = 0;
      restarts++;
      continue;
    }
    helper_count_.store(++count, std::memory_order_seq_cst);
    if (main_waits_.load(std::memory_order_seq_cst)) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      changed_.notify_all();
    }
  }
  raise(helper_read_done_);
}

bool JpegSplitDecoder::take_ready_rows() {
  const Picture& p = *picture_;
  uint32_t ready = main_count_.load(std::memory_order_acquire) / p.mcus_per_row;
  uint32_t row = next_row_.load(std::memory_order_relaxed);
  if (row >= ready) return false;
  uint32_t end = std::min(row + ROWS_PER_TAKE, ready);
  if (next_row_.compare_exchange_strong(row, end, std::memory_order_relaxed)) to_samples(row, end, UINT32_MAX);
  return true;
}

void JpegSplitDecoder::to_samples() {
  for (;;) {
    uint32_t row = next_row_.fetch_add(ROWS_PER_TAKE, std::memory_order_relaxed);
    if (row >= picture_->mcu_rows) return;
    to_samples(row, std::min(row + ROWS_PER_TAKE, picture_->mcu_rows), meet_mcu_);
  }
}

void JpegSplitDecoder::to_samples(uint32_t row_begin, uint32_t row_end, uint32_t meet) {
  const Picture& p = *picture_;
  const int keep = p.keep;
  const int blocks = p.layout.blocks;
  const size_t block_coefs = size_t(jpeg_idct_side(keep)) * jpeg_idct_side(keep);
  // Where each block of an MCU of the row goes, worked out once per row.
  struct Place {
    uint8_t* row;  // the block's first row of samples, at x 0
    int pitch;
    int x;         // in the row's first MCU
    int step;      // from one MCU to the next
    int width;     // of the plane
    int height;    // rows written, 0 below the plane
    const JpegIdctQuant* quant;
  };
  Place places[JpegMcuLayout::MAX_BLOCKS];
  for (uint32_t row = row_begin; row < row_end; row++) {
    for (int b = 0; b < blocks; b++) {
      int i = p.layout.component[b];
      const Plane& plane = p.planes[i];
      int y = (int(row) * p.samp_v[i] + p.block_y[b]) * keep;
      Place& place = places[b];
      place.height = y >= plane.height ? 0 : std::min(keep, plane.height - y);
      place.row = plane.data + size_t(place.height > 0 ? y : 0) * plane.pitch;
      place.pitch = plane.pitch;
      place.x = p.block_x[b] * keep;
      place.step = p.samp_h[i] * keep;
      place.width = plane.width;
      place.quant = &p.quant[i];
    }
    // The row's MCUs before `meet` are this thread's, the rest the helper's.
    const uint32_t first = row * p.mcus_per_row, end = first + p.mcus_per_row;
    const uint32_t split = std::clamp(meet, first, end);
    for (int helpers = 0; helpers < 2; helpers++) {
      uint32_t begin = helpers ? split : first, stop = helpers ? end : split;
      if (begin == stop) continue;
      int16_t* mcus = helpers ? &helper_coef_[(begin - meet + meet_helper_) * p.mcu_coefs] : &main_coef_[begin * p.mcu_coefs];
      int count = int(stop - begin);
      // The helper's DC values were read from predictors of zero: each
      // block is taken once, so its DC is moved onto the picture's in place
      // (dc_delta_ is only known, and read, once the plan is).
      for (int m = 0; helpers && m < count; m++) {
        for (int b = 0; b < blocks; b++) {
          int16_t* coef = mcus + m * p.mcu_coefs + b * block_coefs;
          coef[0] = int16_t(uint16_t(coef[0]) + uint16_t(dc_delta_[p.layout.component[b]]));
        }
      }
      for (int b = 0; b < blocks; b++) {
        const Place& place = places[b];
        if (place.height == 0) continue;
        const int16_t* coef = mcus + b * block_coefs;
        int x = place.x + int(begin - first) * place.step;
        // Whole blocks first, then those the plane's right edge cuts.
        int whole = 0;
        if (place.height == keep && x + keep <= place.width) {
          whole = std::min(count, (place.width - keep - x) / place.step + 1);
          jpeg_idct_row(coef, p.mcu_coefs, whole, *place.quant, keep, place.row + x, place.step, place.pitch);
        }
        for (int m = whole; m < count; m++) {
          int at = x + m * place.step;
          if (at >= place.width) break;
          jpeg_idct(coef + m * p.mcu_coefs, *place.quant, keep, place.row + at, place.pitch,
                    std::min(keep, place.width - at), place.height);
        }
      }
    }
  }
}

uint32_t JpegSplitDecoder::wait_for_helper(uint32_t seen) {
  auto moved = [&] {
    return helper_count_.load(std::memory_order_seq_cst) > seen || helper_read_done_.load(std::memory_order_acquire);
  };
  for (int i = 0; i < SPINS && !moved(); i++) SPIN_PAUSE();
  if (!moved()) {
    std::unique_lock<std::mutex> lock(mutex_);
    main_waits_.store(true, std::memory_order_seq_cst);
    changed_.wait(lock, moved);
    main_waits_.store(false, std::memory_order_relaxed);
  }
  return helper_count_.load(std::memory_order_acquire);
}

void JpegSplitDecoder::wait_until(const std::atomic<bool>& flag) {
  for (int i = 0; i < SPINS; i++) {
    if (flag.load(std::memory_order_acquire)) return;
    SPIN_PAUSE();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return flag.load(std::memory_order_acquire); });
}

void JpegSplitDecoder::raise(std::atomic<bool>& flag) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flag.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}
