#include "live_status.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStringList>

#include <cstring>
#include <vector>

#include "app_preview.h"
#include "platform.h"
#include "video_screen.h"

namespace {

constexpr int REFRESH_MS = 500;
constexpr int NOTICE_MS = 6000;

QString file_name(const QString& path) {
  int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

LiveStatus::LiveStatus(QStatusBar* bar, std::function<Recording()> recording, QObject* parent)
    : QObject(parent), bar_(bar), state_(new QLabel(bar)), recording_(std::move(recording)) {
  state_->setTextFormat(Qt::PlainText);
  bar_->addWidget(state_, 1);
  timer_.setInterval(REFRESH_MS);
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
}

void LiveStatus::started(const QString& address) {
  address_ = address;
  live_ = true;
  meter_.reset(platform_tick_ms());
  timer_.start();
  refresh();
}

void LiveStatus::stopped() {
  live_ = false;
  timer_.stop();
  refresh();
  if (health_shown_) video_screen().set_overlay({}, 0, 0);
}

void LiveStatus::notice(const QString& text) {
  bar_->showMessage(text, NOTICE_MS);
  last_file_.clear();
}

void LiveStatus::photo_saved(const QString& path) {
  bar_->showMessage(tr("Photo saved: %1").arg(file_name(path)), NOTICE_MS);
  last_file_ = path;
}

void LiveStatus::set_health_shown(bool shown) {
  health_shown_ = shown;
  if (!shown) video_screen().set_overlay({}, 0, 0);
  refresh();
}

QString LiveStatus::text() const { return state_->text(); }

void LiveStatus::refresh() {
  LinkFigures f = meter_.update(app_live_view().health(), platform_tick_ms());
  state_->setText(state_text(f));
  if (health_shown_ && live_) draw_health(f);
}

QString LiveStatus::state_text(const LinkFigures& f) const {
  Recording rec = recording_ ? recording_() : Recording{};
  QString recording;
  if (!rec.file.isEmpty()) {
    recording = tr("Recording %1 · %2")
                    .arg(rec.file)
                    .arg(QStringLiteral("%1:%2").arg(rec.seconds / 60, 2, 10, QLatin1Char('0')).arg(rec.seconds % 60, 2, 10, QLatin1Char('0')));
  }
  if (!live_ || !f.live) return recording;
  QString state;
  if (f.silent_ms >= LIVE_SILENCE_MS) {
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
  return recording.isEmpty() ? state : recording + QStringLiteral("   ") + state;
}

void LiveStatus::draw_health(const LinkFigures& f) {
  QStringList lines;
  lines << tr("Received %1 fps · shown %2 fps").arg(f.fps_received, 0, 'f', 1).arg(f.fps_shown, 0, 'f', 1)
        << tr("Lost %1 (UDP %2, TCP %3)").arg(f.lost).arg(f.lost_udp).arg(f.lost_tcp)
        << tr("Picture age %1 ms").arg(f.age_ms)
        << tr("%1 · %2 × %3 · %4 Mbit/s")
               .arg(f.transport.empty() ? QStringLiteral("-") : QString::fromStdString(f.transport))
               .arg(f.width)
               .arg(f.height)
               .arg(f.mbit_per_s, 0, 'f', 1);
  QFont font(QStringLiteral("monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  QFontMetrics metrics(font);
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  int pad = 6, height = metrics.lineSpacing() * int(lines.size()) + 2 * pad;
  width += 2 * pad;
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(0, 0, 0, 160));
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(255, 255, 255));
  int y = pad + metrics.ascent();
  for (const QString& line : lines) {
    painter.drawText(pad, y, line);
    y += metrics.lineSpacing();
  }
  painter.end();
  std::vector<uint8_t> argb(size_t(width) * size_t(height) * 4);
  for (int row = 0; row < height; row++) {
    std::memcpy(argb.data() + size_t(row) * size_t(width) * 4, image.constScanLine(row), size_t(width) * 4);
  }
  video_screen().set_overlay(std::move(argb), width, height);
}
