/*
 * A half-second timer drives refresh(), which feeds the live view's health and the current tick
 * into the link meter and builds a Recording from the controller. It passes the resulting figures
 * to state_text() for the status-bar label and to draw_overlay() for the image over the picture.
 * The event methods (set_camera, started, stopped and the setters) change their field and refresh
 * at once rather than waiting for the timer. refresh() sets no_picture_ before either consumer
 * runs, because both read it. Notices go straight to the status bar's temporary message, which
 * hides the label while it lasts.
 */
#include "live_status.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

#include "live_controller.h"
#include "platform.h"
#include "rec_display.h"
#include "video_screen.h"

namespace {

// How often the meter is sampled and the label and overlay are redrawn.
constexpr int REFRESH_MS = 500;
// How long showMessage keeps a notice before the state label shows again.
constexpr int NOTICE_MS = 6000;
// The overlay's distance from the panel's edges, and the largest it may be.
constexpr int MARGIN = 8;
constexpr int OVERLAY_MAX = 4096;

// Everything after the last '/', or the whole path when there is none: "/media/a.avi" gives
// "a.avi". A backslash is not treated as a separator.
QString file_name(const QString& path) {
  int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// A box of white lines on translucent black, `pad` pixels around them.
QSize text_box_size(const QStringList& lines, const QFontMetrics& metrics, int pad) {
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  // The width is the widest line's advance and the height is one line spacing per line, plus
  // padding. For example, lines of 100 and 140 px with 16 px spacing and pad 6 give 152 × 44.
  return QSize(width + 2 * pad, metrics.lineSpacing() * int(lines.size()) + 2 * pad);
}

}  // namespace

LiveStatus::LiveStatus(QStatusBar* bar, const LiveController& controller, QObject* parent)
    : QObject(parent), bar_(bar), state_(new QLabel(bar)), controller_(controller) {
  // Plain text, so an address or file name that looks like markup is shown literally.
  state_->setTextFormat(Qt::PlainText);
  // Stretch 1 lets the label take the bar's free width.
  bar_->addWidget(state_, 1);
  // A notice covers the state; the bar hides it only while the bar is shown,
  // so a notice given in full screen would otherwise be drawn over it.
  connect(bar_, &QStatusBar::messageChanged, state_, [this](const QString& message) {
    state_->setVisible(message.isEmpty());
  });
  // Also while idle: a recording goes on after Stop, and its time with it.
  timer_.setInterval(REFRESH_MS);
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_.start();
}

void LiveStatus::set_camera(const QString& address, bool simulated) {
  camera_ = address;
  simulated_ = simulated;
  // Refreshes now so the idle line names the new camera without waiting for the timer.
  refresh();
}

void LiveStatus::started(const QString& address) {
  address_ = address;
  live_ = true;
  // The meter is reset with the start tick before the first refresh samples it.
  meter_.reset(platform_tick_ms());
  refresh();
}

void LiveStatus::stopped() {
  live_ = false;
  refresh();
}

void LiveStatus::notice(const QString& text) {
  bar_->showMessage(text, NOTICE_MS);
  // A plain notice names no file, so a later click or Playback opens the folder without selecting
  // an older file.
  last_file_.clear();
}

// The notice shows only the file name, and the full path is kept for selecting the file.
void LiveStatus::photo_saved(const QString& path) { file_notice(tr("Photo saved: %1").arg(file_name(path)), path); }

void LiveStatus::file_notice(const QString& text, const QString& path) {
  bar_->showMessage(text, NOTICE_MS);
  last_file_ = path;
}

void LiveStatus::set_health_shown(bool shown) {
  health_shown_ = shown;
  refresh();
}

void LiveStatus::set_fullscreen(bool on) {
  fullscreen_ = on;
  refresh();
}

QString LiveStatus::text() const { return state_->text(); }

void LiveStatus::refresh() {
  // The meter is sampled on every refresh, whether a preview runs or not.
  LinkFigures f = meter_.update(controller_.live_view().health(), platform_tick_ms());
  Recording rec;
  // An empty path means no recording: rec keeps an empty name and zero seconds, which both
  // consumers read as none.
  if (!controller_.recording_path().isEmpty()) {
    rec = Recording{file_name(controller_.recording_path()), controller_.recording_seconds()};
  }
  // There is no picture when the figures are not live, no frame has ever come, or silent_ms
  // reaches PICTURE_FROZEN_MS. For example, silent_ms 1200 counts as no picture and 900 does not.
  no_picture_ = !f.live || !f.any_frame || f.silent_ms >= PICTURE_FROZEN_MS;
  state_->setText(state_text(f, rec));
  draw_overlay(f, rec);
}

QString LiveStatus::state_text(const LinkFigures& f, const Recording& rec) const {
  QString recording;
  if (!rec.file.isEmpty()) {
    recording = tr("Recording %1 · %2").arg(rec.file, QString::fromStdString(rec_time_text(rec.seconds)));
    if (no_picture_) recording += tr(" · no picture");
  }
  // Not live, by this window's started/stopped or by the figures. The line is then the recording
  // alone, or the idle prompt when there is no recording and a camera is known, or empty when
  // there is neither.
  if (!live_ || !f.live) {
    if (!recording.isEmpty() || camera_.isEmpty()) return recording;
    return simulated_ ? tr("Ready · simulated camera · press Start") : tr("Ready · camera %1 · press Start").arg(camera_);
  }
  QString state;
  // These cases are checked in order. A camera that sent no frame for LIVE_SILENCE_MS does not
  // answer. Frames that came once and stopped for PICTURE_FROZEN_MS mean a stall. No frame yet is
  // still connecting. Otherwise the preview is live. For example, any_frame false with silent_ms
  // 2000 reads Connecting.
  if (!f.any_frame && f.silent_ms >= LIVE_SILENCE_MS) {
    state = tr("No answer from %1 — is this computer on the camera's Wi-Fi?").arg(address_);
  } else if (f.any_frame && f.silent_ms >= PICTURE_FROZEN_MS) {
    // Whole seconds, truncated: 2700 ms shows 2 s.
    state = tr("No picture for %1 s — still trying %2").arg(f.silent_ms / 1000).arg(address_);
  } else if (!f.any_frame) {
    state = tr("Connecting to %1…").arg(address_);
  } else {
    state = tr("Live · %1 · %2 fps · %3 × %4")
                .arg(QString::fromStdString(f.transport))
                .arg(qRound(f.fps_received))
                .arg(f.width)
                .arg(f.height);
  }
  // Three spaces separate the recording part from the state.
  return recording.isEmpty() ? state : recording + QStringLiteral("   ") + state;
}

void LiveStatus::draw_overlay(const LinkFigures& f, const Recording& rec) {
  // What goes over the picture: the figures at the top left, the REC
  // indicator at the top right in full screen, and over everything the dimming
  // of a picture that no newer one has replaced for a second.
  int32_t panel_w = 0, panel_h = 0;
  // Sizes that are not positive count as an unknown panel, which keeps the dimming and the REC box
  // off.
  video_screen().shown_size(&panel_w, &panel_h);
  // Clamped so the image never exceeds OVERLAY_MAX in either direction.
  panel_w = std::min(panel_w, OVERLAY_MAX);
  panel_h = std::min(panel_h, OVERLAY_MAX);
  bool panel_known = panel_w > 0 && panel_h > 0;
  // The figures need only a live preview and the option, not a known panel size, because their box
  // has its own size.
  bool health = live_ && health_shown_;
  // Dimming needs a shown picture whose age reaches PICTURE_FROZEN_MS: age_ms 1500 dims and 800
  // does not.
  dimmed_ = live_ && panel_known && f.picture_shown && f.age_ms >= PICTURE_FROZEN_MS;
  bool rec_shown = live_ && panel_known && fullscreen_ && !rec.file.isEmpty();
  // With nothing to draw, the screen's overlay is cleared only if one was set, so idle refreshes
  // do not call set_overlay every half second.
  if (!health && !dimmed_ && !rec_shown) {
    if (overlay_set_) video_screen().set_overlay({}, 0, 0);
    overlay_set_ = false;
    return;
  }

  QFont small(QStringLiteral("monospace"));
  small.setStyleHint(QFont::TypeWriter);
  small.setPixelSize(13);
  QFontMetrics small_metrics(small);
  QStringList figures;
  if (health) {
    figures << tr("Received %1 fps · shown %2 fps").arg(f.fps_received, 0, 'f', 1).arg(f.fps_shown, 0, 'f', 1)
            << tr("Lost %1 (UDP %2, TCP %3)").arg(f.lost).arg(f.lost_udp).arg(f.lost_tcp)
            << tr("Picture age %1 ms").arg(f.age_ms)
            << tr("%1 · %2 × %3 · %4 Mbit/s")
                   .arg(f.transport.empty() ? QStringLiteral("-") : QString::fromStdString(f.transport))
                   .arg(f.width)
                   .arg(f.height)
                   .arg(f.mbit_per_s, 0, 'f', 1);
  }
  // Six pixels of padding around the figures.
  QSize figures_box = health ? text_box_size(figures, small_metrics, 6) : QSize();

  QFont large;
  // Scales with the panel, with a floor of 16: a 1080 px tall panel gives 67 px text.
  large.setPixelSize(std::max(16, panel_h / 16));
  large.setBold(true);
  QFontMetrics large_metrics(large);
  QString rec_line = tr("REC: %1").arg(QString::fromStdString(rec_time_text(rec.seconds)));
  if (no_picture_) rec_line += tr(" · no picture");
  QFont rec_font = large;
  // The REC line is smaller, with a floor of 14: 1080 / 28 gives 38 px.
  rec_font.setPixelSize(std::max(14, panel_h / 28));
  QFontMetrics rec_metrics(rec_font);
  // The red dot is as wide and as tall as the REC font's ascent.
  int dot = rec_metrics.ascent();
  // The width is text plus dot plus 24 px, which is 8 before the dot, 8 between dot and text and 8
  // after the text. The height is one line plus 12.
  QSize rec_box = rec_shown ? QSize(rec_metrics.horizontalAdvance(rec_line) + dot + 24, rec_metrics.lineSpacing() + 12)
                            : QSize();

  // Dimming covers the panel and REC sits at its right edge, so either one needs the full panel
  // width. The figures alone need only their box plus the left margin: a 300 × 80 box gives a 308
  // × 88 image.
  int width = dimmed_ || rec_shown ? panel_w : figures_box.width() + MARGIN;
  int height = dimmed_ ? panel_h : std::max(figures_box.height(), rec_box.height()) + MARGIN;
  width = std::min(width, OVERLAY_MAX);
  height = std::min(height, OVERLAY_MAX);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // Starts transparent, so only the drawn boxes cover the picture.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (dimmed_) {
    // Alpha 150 darkens the whole picture behind the centred age text, which is given in whole
    // seconds.
    painter.fillRect(image.rect(), QColor(0, 0, 0, 150));
    painter.setFont(large);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(image.rect(), Qt::AlignCenter, tr("No picture for %1 s").arg(f.age_ms / 1000));
  }
  if (health) {
    painter.fillRect(QRect(QPoint(MARGIN, MARGIN), figures_box), QColor(0, 0, 0, 160));
    painter.setFont(small);
    painter.setPen(QColor(255, 255, 255));
    // The first baseline is margin, then padding, then ascent; each further line sits one line
    // spacing lower.
    int y = MARGIN + 6 + small_metrics.ascent();
    for (const QString& line : figures) {
      painter.drawText(MARGIN + 6, y, line);
      y += small_metrics.lineSpacing();
    }
  }
  if (rec_shown) {
    // Placed MARGIN from the image's right edge, which is the panel's edge because width is
    // panel_w here.
    QRect box(QPoint(width - MARGIN - rec_box.width(), MARGIN), rec_box);
    painter.fillRect(box, QColor(0, 0, 0, 160));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    // The dot is centred vertically in the box, 8 px from its left edge.
    painter.drawEllipse(QRect(box.left() + 8, box.top() + (box.height() - dot) / 2, dot, dot));
    painter.setFont(rec_font);
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(box.adjusted(dot + 16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, rec_line);
  }
  // The painter must end before the image is converted and copied.
  painter.end();

  // Straight alpha, rows without padding, as the screen takes it.
  QImage straight = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint8_t> argb(size_t(width) * size_t(height) * 4);
  // Each row is copied separately from constScanLine, so the vector holds exactly width × 4 bytes
  // per row.
  for (int row = 0; row < height; row++) {
    std::memcpy(argb.data() + size_t(row) * size_t(width) * 4, straight.constScanLine(row), size_t(width) * 4);
  }
  video_screen().set_overlay(std::move(argb), width, height);
  // Recorded so a later refresh with nothing to draw knows there is an overlay to clear.
  overlay_set_ = true;
}
