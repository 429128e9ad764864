/*
 * Searches a network for cameras from a dialog, lists the addresses found and lets the user take
 * one as the camera Start uses. It can then send that camera a network name and password to join
 * another network. One search runs at a time, recorded in g_searching; stop clears that, stops the
 * sweep timer and the search, and shows the final list. The search calls on_found on its own
 * thread, which queues a copy of the list to show_found on the user interface thread. A
 * single-shot timer ends each search after FIND_CAMERAS_SWEEP_MS.
 */
#include "find_cameras_dialog.h"

#include <arpa/inet.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <string>

#include "control_message.h"
#include "dialog_font.h"
#include "device_search.h"
#include "log.h"
#include "platform.h"
#include "station_check.h"
#include "station_setup.h"
#include "zudared.h"

namespace {

// The dialog whose search runs; only touched on the user interface thread.
FindCamerasDialog* g_searching = nullptr;

// Dropping empty lines and then the heading leaves line i for list.addresses[i], which is how
// show_found pairs each row with its address.
QStringList client_lines(const SearchList& list) {
  // "Clients List:\n" and one "N : A.B.C.D\n" line per address.
  QStringList lines = QString::fromStdString(search_clients_text(&list)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (!lines.isEmpty()) lines.removeFirst();
  return lines;
}

}  // namespace

FindCamerasDialog::FindCamerasDialog(QWidget* parent, const QString& base, std::function<QString()> camera,
                                     std::function<void(const QString&)> picked)
    : QDialog(parent), camera_(std::move(camera)), picked_hook_(std::move(picked)) {
  setObjectName(QStringLiteral("FindCamerasDialog"));
  setWindowTitle(tr("Find cameras"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(dialog_font());

  // An empty base falls back to the host's own network, which may itself be empty when the host
  // has no address.
  base_ = new QLineEdit(base.isEmpty() ? find_cameras_host_network() : base, this);
  base_->setObjectName(QStringLiteral("search_base"));
  search_ = new QPushButton(tr("Search"), this);
  search_->setObjectName(QStringLiteral("search"));
  stop_ = new QPushButton(tr("Stop"), this);
  stop_->setObjectName(QStringLiteral("stop"));
  // Stop is enabled only while this dialog's search runs; Use waits for a selected row.
  stop_->setEnabled(false);
  auto* search_row = new QHBoxLayout;
  search_row->addWidget(new QLabel(tr("Network:"), this));
  search_row->addWidget(base_, 1);
  search_row->addWidget(search_);
  search_row->addWidget(stop_);

  heading_ = new QLabel(tr("Clients List:"), this);
  found_ = new QListWidget(this);
  found_->setObjectName(QStringLiteral("found"));
  use_ = new QPushButton(tr("Use this camera"), this);
  use_->setObjectName(QStringLiteral("use"));
  use_->setEnabled(false);

  start_camera_ = new QLabel(this);
  start_camera_->setObjectName(QStringLiteral("start_camera"));
  start_camera_->setTextFormat(Qt::PlainText);

  station_name_ = new QLineEdit(this);
  station_name_->setObjectName(QStringLiteral("station_name"));
  station_password_ = new QLineEdit(this);
  station_password_->setObjectName(QStringLiteral("station_password"));
  // The password is readable while being typed and is masked once the field loses focus.
  station_password_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  station_ = new QPushButton(tr("Join network"), this);
  station_->setObjectName(QStringLiteral("station"));
  // Joining a network becomes possible only after on_use has taken a camera.
  station_->setEnabled(false);
  auto* station_form = new QFormLayout;
  station_form->addRow(tr("Network name:"), station_name_);
  station_form->addRow(tr("Password:"), station_password_);
  station_form->addRow(QString(), station_);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(search_row);
  layout->addWidget(heading_);
  layout->addWidget(found_, 1);
  auto* use_row = new QHBoxLayout;
  use_row->addWidget(start_camera_, 1);
  use_row->addWidget(use_);
  layout->addLayout(use_row);
  layout->addLayout(station_form);
  layout->addWidget(status_);

  connect(search_, &QPushButton::clicked, this, &FindCamerasDialog::on_search);
  // Enter searches from the network field and sends from the station fields;
  // no button is a default one that Enter would press from anywhere.
  for (QPushButton* button : {search_, stop_, use_, station_}) button->setAutoDefault(false);
  connect(base_, &QLineEdit::returnPressed, this, &FindCamerasDialog::on_search);
  for (QLineEdit* edit : {station_name_, station_password_})
    connect(edit, &QLineEdit::returnPressed, this, [this] {
      if (station_->isEnabled()) on_station();
    });
  connect(stop_, &QPushButton::clicked, this, &FindCamerasDialog::on_stop);
  connect(use_, &QPushButton::clicked, this, &FindCamerasDialog::on_use);
  connect(found_, &QListWidget::itemDoubleClicked, this, &FindCamerasDialog::on_use);
  // Clearing the list gives row -1, which disables Use again.
  connect(found_, &QListWidget::currentRowChanged, this, [this](int row) { use_->setEnabled(row >= 0); });
  connect(station_, &QPushButton::clicked, this, &FindCamerasDialog::on_station);
  // Single-shot, so each search ends once. on_search starts the timer again.
  sweep_timer_.setSingleShot(true);
  sweep_timer_.setInterval(FIND_CAMERAS_SWEEP_MS);
  connect(&sweep_timer_, &QTimer::timeout, this, &FindCamerasDialog::on_swept);
  show_start_camera();
}

// stop does nothing unless this dialog owns the running search.
FindCamerasDialog::~FindCamerasDialog() { stop(); }

void FindCamerasDialog::done(int result) {
  stop();
  QDialog::done(result);
}

void FindCamerasDialog::on_search() {
  QByteArray base = base_->text().trimmed().toUtf8();
  // A running search is stopped and joined first, whoever started it.
  if (g_searching != nullptr) g_searching->stop();
  found_->clear();
  use_->setEnabled(false);
  std::string why;
  // Zero makes show_found drop any queued copy until the new search's generation is known.
  generation_ = 0;
  // An empty base never reaches start_search; it gets the same message as an address that is not
  // IPv4.
  if (base.isEmpty() || !start_search(base.constData(), this, &FindCamerasDialog::on_found, &why)) {
    g_searching = nullptr;
    // An empty reason and the address reason share one translated text. Any other reason is shown
    // as it came.
    if (why.empty() || why == "the network must be an IPv4 address") {
      status_->setText(tr("No search: the network must be an IPv4 address."));
    } else {
      status_->setText(tr("No search: %1.").arg(QString::fromStdString(why)));
    }
    search_->setEnabled(true);
    stop_->setEnabled(false);
    return;
  }
  // Recorded before the generation is read, so stop and on_swept treat this search as running from
  // here on.
  g_searching = this;
  generation_ = search_found().generation;
  status_->setText(tr("Searching %1…").arg(QString::fromUtf8(base)));
  stop_->setEnabled(true);
  sweep_timer_.start();
}

void FindCamerasDialog::on_swept() {
  // A timeout after this dialog's search was stopped or replaced does nothing.
  if (g_searching != this) return;
  stop();
  int count = found_->count();
  status_->setText(count == 1 ? tr("1 camera found") : tr("%1 cameras found").arg(count));
}

void FindCamerasDialog::on_stop() {
  stop();
  status_->setText(tr("Stopped."));
}

void FindCamerasDialog::stop() {
  if (g_searching != this) return;
  g_searching = nullptr;
  sweep_timer_.stop();
  stop_search();
  stop_->setEnabled(false);
  search_->setEnabled(true);
  // The button's caption changes once a search has ended.
  search_->setText(tr("Search again"));
  // The list as the search left it; notifications still queued only repeat it.
  show_found(search_found());
}

// On the search's receiver thread: the list is copied and shown on the user
// interface thread; nothing here waits for it.
void FindCamerasDialog::on_found(void* owner, const SearchList* list) {
  auto* dialog = static_cast<FindCamerasDialog*>(owner);
  // The copy goes into the queued call, so the user interface thread never reads the search's own
  // list.
  SearchList copy = *list;
  // The dialog is the call's context, so a call still queued when the dialog is destroyed is
  // dropped.
  QMetaObject::invokeMethod(dialog, [dialog, copy] { dialog->show_found(copy); }, Qt::QueuedConnection);
}

void FindCamerasDialog::show_found(const SearchList& list) {
  // Only the current search's list enters; a copy queued by an earlier
  // search (or after a failed start) is left out.
  if (list.generation != generation_ || generation_ == 0) return;
  QStringList lines = client_lines(list);
  // The list only grows during a search; a shorter copy is an older one.
  if (lines.size() < found_->count()) return;
  // Only rows past the current count are added, which keeps the selection. For example, with 2
  // rows shown and 5 lines, rows 2 to 4 are added.
  for (int i = found_->count(); i < lines.size(); i++) {
    auto* item = new QListWidgetItem(lines[i], found_);
    // The row keeps the bare address, which on_use and the bold marking compare.
    item->setData(Qt::UserRole, QString::fromLatin1(search_address_text(list.addresses[i]).text));
  }
  show_start_camera();
}

void FindCamerasDialog::show_start_camera() {
  QString address = camera_ ? camera_().trimmed() : QString();
  // With no camera hook or an empty address, the default address is shown and marked.
  if (address.isEmpty()) address = QString::fromLatin1(CAMERA_DEFAULT_ADDRESS);
  start_camera_->setText(tr("Start uses the camera at %1").arg(address));
  // That camera stands out in the list.
  for (int i = 0; i < found_->count(); i++) {
    QListWidgetItem* item = found_->item(i);
    QFont font = item->font();
    // Rows are compared by their stored address, so marking doesn't depend on the row's text.
    font.setBold(item->data(Qt::UserRole).toString() == address);
    item->setFont(font);
  }
}

void FindCamerasDialog::on_use() {
  QListWidgetItem* item = found_->currentItem();
  if (item == nullptr) return;
  // Kept so that on_station sends only to this camera.
  picked_ = item->data(Qt::UserRole).toString();
  // The hook makes the taken address the camera Start uses; show_start_camera below then reads it
  // back.
  if (picked_hook_) picked_hook_(picked_);
  station_->setEnabled(true);
  status_->setText(tr("Camera address: %1").arg(picked_));
  show_start_camera();
}

void FindCamerasDialog::on_station() {
  QByteArray name = station_name_->text().toUtf8();
  QByteArray password = station_password_->text().toUtf8();
  // Every case returns before sending except ok.
  switch (station_params_check(name.constData(), password.constData())) {
    case StationCheck::ok:
      break;
    case StationCheck::name_empty:
    case StationCheck::name_too_long:
      control_message_box(this, QMessageBox::Warning,
                          tr("The network name must have 1 to %1 bytes.").arg(STATION_TEXT_MAX));
      return;
    case StationCheck::password_too_short:
    case StationCheck::password_too_long:
      control_message_box(this, QMessageBox::Warning,
                          tr("A Wi-Fi password has %1 to %2 bytes, or none for an open network.")
                              .arg(STATION_PASSWORD_MIN)
                              .arg(STATION_TEXT_MAX));
      return;
  }
  // The station set-up goes to the camera Start uses: only when that is the
  // camera taken here is anything sent.
  QByteArray picked = picked_.toLatin1();
  // Taking a row when no camera hook is set, or when the hook reports another address, sends
  // nothing and shows the failure text.
  if (picked.isEmpty() || !camera_ || camera_().trimmed().toLatin1() != picked) {
    LOG_WARN("station set-up: the camera address is not %s\n", picked.constData());
    control_message_box(this, QMessageBox::Warning, QString::fromLatin1(STATION_TEXT_FAIL));
    return;
  }
  QString network = station_name_->text();
  // The network name is taken as typed for the question; the bytes sent are the UTF-8 form of that
  // same text.
  if (!control_confirm(this,
                       tr("The camera leaves this network and joins %1. It will then be found on that network "
                          "under a new address.")
                           .arg(network),
                       tr("Join %1").arg(network))) {
    return;
  }
  // The outcome's text and icon both follow the result: 1 means the camera confirmed, and any
  // other value shows the failure advice.
  int result = send_station_params(picked.constData(), name.constData(), password.constData());
  QString next = result == 1 ? tr("Join this computer to %1 too, then press Search again to find the camera "
                                  "there under its new address.")
                                   .arg(network)
                             : tr("The camera did not confirm. Check that it is on and that this computer is on "
                                  "its network, then try again.");
  control_message_box(this, control_outcome_icon(result),
                      QString::fromLatin1(result == 1 ? STATION_TEXT_OK : STATION_TEXT_FAIL) + QLatin1Char('\n') +
                          next);
}

// True while any dialog's search is running.
bool find_cameras_searching() { return g_searching != nullptr; }

void find_cameras_stop_search() {
  // Nothing happens without a running search.
  if (g_searching != nullptr) g_searching->stop();
}

QString find_cameras_host_network() {
  in_addr host{};
  if (!search_host_address(&host)) return QString();
  uint32_t network = ntohl(host.s_addr) & 0xFFFFFF00u;
  return QStringLiteral("%1.%2.%3.0").arg(network >> 24).arg((network >> 16) & 0xFF).arg((network >> 8) & 0xFF);
}
