// "Find cameras": searches a /24 network for cameras (one sweep, which ends by
// itself with the number found; "Search again" sweeps anew), lists the
// addresses that answer as they come in, names the camera Start uses, lets
// the user take one as the camera address and hands that camera the name and
// password of a Wi-Fi network to join (checked first, and asked before it is
// sent). The search runs only while the dialog is open: closing it stops the
// search and joins its threads.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "search_wire.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class FindCamerasDialog : public QDialog {
  Q_OBJECT

 public:
  // `base`: the network shown for searching (A.B.C.0); empty means the host's
  // own network. `camera` tells the camera Start uses (null or empty: the
  // camera's default address). `picked` learns the address the user takes.
  FindCamerasDialog(QWidget* parent, const QString& base, std::function<QString()> camera,
                    std::function<void(const QString&)> picked);
  ~FindCamerasDialog() override;

  void done(int result) override;

  // The address taken with "Use this camera"; empty before.
  QString picked_address() const { return picked_; }

  // Stops this dialog's search, if it runs one, and joins its threads.
  void stop();

 private:
  void on_search();
  void on_stop();
  // The sweep has had its time: the search ends and says what it found.
  void on_swept();
  void show_start_camera();
  void on_use();
  void on_station();
  void show_found(const SearchList& list);
  static void on_found(void* owner, const SearchList* list);

  QLineEdit* base_ = nullptr;
  QPushButton* search_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* heading_ = nullptr;
  QListWidget* found_ = nullptr;
  QPushButton* use_ = nullptr;
  QLineEdit* station_name_ = nullptr;
  QLineEdit* station_password_ = nullptr;
  QPushButton* station_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* start_camera_ = nullptr;
  QTimer sweep_timer_;
  std::function<QString()> camera_;
  std::function<void(const QString&)> picked_hook_;
  QString picked_;
  uint32_t generation_ = 0;  // the generation of this dialog's search; 0: none
};

// How long one sweep of 256 probes, 10 ms apart, and the answers to its last
// probes take.
inline constexpr int FIND_CAMERAS_SWEEP_MS = 256 * 10 + 1000;

// Whether a search the dialog started still runs; stops it and joins its
// threads. For the main window's close path; nothing happens without one.
bool find_cameras_searching();
void find_cameras_stop_search();

// The network the dialog offers at first: the host's own, as A.B.C.0 (empty
// when no interface qualifies).
QString find_cameras_host_network();
