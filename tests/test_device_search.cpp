// The subnet search and the station set-up: their datagrams, the list of
// found cameras, and both against cameras on loopback. Every search here
// sweeps a 127.0.15x.0/24 network of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "shell.h"
#include "command_channel.h"
#include "device_search.h"
#include "log.h"
#include "platform.h"
#include "search_wire.h"
#include "station_check.h"
#include "station_setup.h"
#include "test_support.h"
#include "udp_peer.h"
#include "zudared.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds an IPv4 address from dotted text and a port. A text that does not parse fails the test
// through EXPECT but still returns the zero-filled address, so the caller goes on.
sockaddr_in address(const char* text, uint16_t port) {
  sockaddr_in out{};
  EXPECT_TRUE(platform_make_addr(text, port, &out)) << text;
  return out;
}

// The lines of every datagram the search reads are debug lines: shown while
// one of these lives.
struct DebugLines {
  // Member initialisers run before the constructor body, so `saved` holds the level in force
  // before debug is set, and the destructor puts that level back.
  LogLevel saved = log_level();
  DebugLines() { log_set_level(LogLevel::debug); }
  ~DebugLines() { log_set_level(saved); }
};

std::string dotted(const sockaddr_in& addr) { return search_address_text(addr).text; }

// The 24-byte header the search datagrams start with: bytes 0-1 are 0x99, the type is
// little-endian at byte 2, the sequence at byte 4 and the payload length at byte 12, and every
// other byte is zero. Type 0x1002 thus gives bytes 02 10 at offsets 2 and 3.
Bytes header(uint16_t type, uint32_t seq, uint32_t length) {
  Bytes out(24, 0);
  out[0] = out[1] = 0x99;
  platform_put_le16(out.data() + 2, type);
  platform_put_le32(out.data() + 4, seq);
  platform_put_le32(out.data() + 12, length);
  return out;
}

// A fixed 32-byte text field, zero-padded and cut at 32 bytes. A 32-byte text therefore fills it
// with no terminating NUL.
Bytes field(const std::string& text) {
  Bytes out(32, 0);
  std::memcpy(out.data(), text.data(), std::min<size_t>(text.size(), 32));
  return out;
}

// The station datagram is the header, one byte 2, then the name and password fields: 24 + 1 + 32 +
// 32 = 89 bytes. Its length field, 65, counts everything after the header.
TEST(SearchWire, ProbeAndStationBytes) {
  uint8_t probe[SEARCH_PROBE_SIZE];
  search_build_probe(probe, 0x01020304);
  Bytes expected = header(0x1002, 0x01020304, 0);
  EXPECT_EQ(Bytes(probe, probe + sizeof probe), expected);
  EXPECT_EQ(Bytes(probe, probe + 4), (Bytes{0x99, 0x99, 0x02, 0x10}));

  const std::string name32(32, 'N');
  struct Case {
    const char* what;
    const char* name;
    const char* password;
    std::string name_field, password_field;
  } cases[] = {
      {"short texts, zero-padded", "Home", "secret12", "Home", "secret12"},
      {"32-byte name without NUL", name32.c_str(), "pw", name32, "pw"},
      {"empty texts", "", "", "", ""},
      {"null texts count as empty", nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    uint8_t out[STATION_SIZE];
    ASSERT_TRUE(station_build(out, 7, c.name, c.password)) << c.what;
    Bytes want = header(0x1010, 7, 65);
    want.push_back(2);
    Bytes name = field(c.name_field), password = field(c.password_field);
    want.insert(want.end(), name.begin(), name.end());
    want.insert(want.end(), password.begin(), password.end());
    ASSERT_EQ(want.size(), 89u);
    EXPECT_EQ(Bytes(out, out + sizeof out), want) << c.what;
  }
  // A text of 33 bytes cannot fit a 32-byte field, so station_build must refuse it. The 0xEE fill
  // shows that the first byte of the output stays untouched.
  const std::string long33(33, 'x');
  uint8_t out[STATION_SIZE];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(station_build(out, 7, long33.c_str(), "pw"));
  EXPECT_FALSE(station_build(out, 7, "Home", long33.c_str()));
  EXPECT_EQ(out[0], 0xEE);  // nothing written
}

// Only the type in bytes 2-3 decides: 0x1010 little-endian (10 10) is an acknowledgement, whatever
// the marker bytes and however many bytes follow. Fewer than 4 bytes cannot hold the type.
TEST(SearchWire, AcknowledgementRules) {
  struct Case {
    Bytes datagram;
    bool ack;
  } cases[] = {
      {{0x00, 0x00, 0x10, 0x10}, true},          // bytes 0-1 are not examined
      {header(0x1010, 3, 0), true},
      {{0x12, 0x34, 0x10, 0x10, 0xFF, 0xFF}, true},
      {header(0x1002, 3, 0), false},
      {{0x99, 0x99, 0x11, 0x10}, false},
      {{0x99, 0x99, 0x10}, false},  // too short to hold the type
      {{}, false},
  };
  for (const Case& c : cases) {
    // A copy of exactly the datagram's length, so station_is_ack is given no more bytes than the
    // case lists.
    Bytes exact = c.datagram;
    EXPECT_EQ(station_is_ack(exact.data(), exact.size()), c.ack) << testing::PrintToString(c.datagram);
  }
}

TEST(SearchWire, ProbeAddressesCoverTheWholeNetwork) {
  // Address arithmetic only: nothing is sent.
  in_addr base{};
  ASSERT_EQ(inet_pton(AF_INET, "192.168.1.20", &base), 1);
  struct Case {
    uint8_t i;
    const char* to;
  } cases[] = {{0, "192.168.1.0"}, {1, "192.168.1.1"}, {20, "192.168.1.20"}, {255, "192.168.1.255"}};
  for (const Case& c : cases) {
    sockaddr_in to = search_probe_address(base, c.i);
    EXPECT_EQ(dotted(to), c.to);
    EXPECT_EQ(ntohs(to.sin_port), 50000);
    EXPECT_EQ(to.sin_family, AF_INET);
  }
}

TEST(SearchWire, HostAddressIsTheFirstUpNonLoopbackIPv4) {
  // A made-up interface list: nothing is sent.
  sockaddr_in lo = address("127.0.0.1", 0), eth0 = address("10.1.2.3", 0), eth1 = address("192.168.7.9", 0);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  auto node = [](const char* name, const void* addr, unsigned flags) {
    ifaddrs n{};
    n.ifa_name = const_cast<char*>(name);
    n.ifa_addr = static_cast<sockaddr*>(const_cast<void*>(addr));
    n.ifa_flags = flags;
    return n;
  };
  ifaddrs nodes[] = {
      node("lo", &lo, IFF_UP | IFF_LOOPBACK), node("eth0", &eth0, 0),  // down
      node("wlan0", &v6, IFF_UP),           node("tun0", nullptr, IFF_UP),
      node("eth1", &eth1, IFF_UP),          node("eth2", &eth0, IFF_UP),
  };
  // Links the array into the ifa_next chain that getifaddrs-style lists use, in array order.
  for (size_t i = 0; i + 1 < std::size(nodes); i++) nodes[i].ifa_next = &nodes[i + 1];
  in_addr found{};
  // lo is loopback, eth0 is down, wlan0 is IPv6 and tun0 has no address, so eth1 is the first
  // match. eth2, which is also up, comes after it and is not taken.
  ASSERT_TRUE(search_pick_host_address(nodes, &found));
  EXPECT_EQ(found.s_addr, eth1.sin_addr.s_addr);
  // Cuts the chain after tun0, which leaves only interfaces that each fail one rule.
  nodes[3].ifa_next = nullptr;  // only lo, a down interface, IPv6 and no address
  EXPECT_FALSE(search_pick_host_address(nodes, &found));
}

// Atomic because the notify callback can run on the search thread while the test thread reads the
// counts.
struct Notified {
  std::atomic<int> calls{0};
  std::atomic<void*> owner{nullptr};
};

// Finds its Notified through the list's owner pointer and records the owner argument the search
// passed, so a test can check that both are the same object.
void count_call(void* owner, const SearchList* list) {
  auto* n = static_cast<Notified*>(list->owner);
  n->owner = owner;
  n->calls++;
}

TEST(SearchWire, ListHoldsEachAddressOnceAndUpTo32) {
  DebugLines debug;
  Notified notified;
  SearchList list{};
  list.owner = &notified;
  list.notify = count_call;
  std::string out = test_capture_stdout([&] {
    // The first answer from an address adds it and notifies. The second, from port 40000, is
    // logged but neither added nor notified, and the stored port stays 50000.
    EXPECT_TRUE(search_receive_one(&list, address("127.0.0.5", 50000)));
    // The same address from another port is the same camera.
    EXPECT_TRUE(search_receive_one(&list, address("127.0.0.5", 40000)));
  });
  EXPECT_EQ(out, "recv msg, IP 127.0.0.5\nrecv msg, IP 127.0.0.5\n");
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(ntohs(list.addresses[0].sin_port), 50000);
  EXPECT_EQ(notified.calls, 1);
  EXPECT_EQ(notified.owner, &notified);

  for (int i = 2; i <= 32; i++) {
    std::string text = "127.0.0." + std::to_string(i + 10);
    EXPECT_EQ(search_list_add(&list, address(text.c_str(), 50000)), SEARCH_ADDED);
  }
  EXPECT_EQ(list.count, 32);
  EXPECT_EQ(search_list_add(&list, address("127.0.0.5", 50000)), SEARCH_FULL);
  // A datagram that finds the list full is logged and ends the receiver.
  out = test_capture_stdout([&] { EXPECT_FALSE(search_receive_one(&list, address("127.0.0.99", 50000))); });
  EXPECT_EQ(out, "recv msg, IP 127.0.0.99\n");
  EXPECT_EQ(list.count, 32);

  std::string text = search_clients_text(&list);
  // rfind(..., 0) == 0 tests that the text starts with the header and the first two entries. 33
  // newlines are the header line plus 32 entries.
  EXPECT_EQ(text.rfind("Clients List:\n1 : 127.0.0.5\n2 : 127.0.0.12\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n32 : 127.0.0.42\n"), std::string::npos) << text;
  EXPECT_EQ(test_count(text, "\n"), 33);
}

// Cameras that only answer probes: one socket per address on port 50000
// (and optionally a second port that answers too), served by one thread.
class ProbeAnswerers {
 public:
  // With `second_port`, each address gets two sockets, on 50000 and 50001, side by side in peers_.
  // Camera k's sockets then start at index k * ports, and probes_ has one slot per camera. The
  // thread starts last because run reads peers_ without the lock.
  ProbeAnswerers(const std::vector<std::string>& addresses, bool second_port = false) {
    for (const std::string& a : addresses) {
      for (int port = 0; port < (second_port ? 2 : 1); port++) {
        UdpPeer peer;
        EXPECT_TRUE(udp_peer_open(&peer, a.c_str(), uint16_t(50000 + port))) << a;
        peers_.push_back(peer);
      }
    }
    probes_.resize(addresses.size());
    thread_ = std::thread([this, second_port] { run(second_port ? 2 : 1); });
  }
  // Stops and joins the thread before closing the sockets, so poll never waits on a closed
  // descriptor.
  ~ProbeAnswerers() {
    running_ = false;
    thread_.join();
    for (UdpPeer& p : peers_) udp_peer_close(&p);
  }
  // The probes camera `i` received.
  std::vector<Bytes> probes(size_t i) {
    // Returns a copy taken under the lock while the serving thread may still be appending.
    std::lock_guard<std::mutex> hold(lock_);
    return probes_[i];
  }

 private:
  // Polls every 20 ms so a cleared running_ is seen quickly. Only the first socket of each camera
  // is read: with 2 ports, index 2 is camera 1, and its probe is stored at 2 / 2 = 1.
  void run(size_t ports) {
    std::vector<pollfd> fds;
    for (const UdpPeer& p : peers_) fds.push_back({p.fd, POLLIN, 0});
    while (running_) {
      // A timeout or a poll error just goes back to check running_.
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); i += ports) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        Bytes probe = udp_peer_receive(&peers_[i], 0);
        if (probe.empty()) continue;
        {
          std::lock_guard<std::mutex> hold(lock_);
          probes_[i / ports].push_back(probe);
        }
        // Answered from every port of the camera.
        for (size_t p = 0; p < ports; p++) {
          // Gives every port of the camera the probe's sender, so each one replies to the search
          // socket and the search gets one answer per port.
          peers_[i + p].last_sender = peers_[i].last_sender;
          udp_peer_reply(&peers_[i + p], {0x42});
        }
      }
    }
  }

  std::vector<UdpPeer> peers_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::mutex lock_;
  std::vector<std::vector<Bytes>> probes_;
};

// TearDown stops any search a failed assertion left running, and debug lines stay on for the whole
// test so the "recv msg" lines appear.
class Search : public testing::Test {
 protected:
  void TearDown() override { stop_search(); }
  DebugLines debug;
  Notified notified;
};

// A simulated camera on UDP alone, with the smallest picture and rate, because these tests need
// only its probe answers.
Camsim* start_camera(const char* address) {
  CamsimOptions options;
  options.address = address;
  options.tcp = false;
  options.width = options.height = 16;
  options.fps = 1;
  return camsim_start(options);
}

TEST_F(Search, FindsTheCamerasOfTheSweptNetwork) {
  Camsim* first = start_camera("127.0.150.3");
  Camsim* second = start_camera("127.0.150.40");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two neighbours that answer from two ports each.
  ProbeAnswerers scripted({"127.0.150.76", "127.0.150.77"}, true);

  std::string out = test_capture_stdout([&] {
    ASSERT_TRUE(start_search("127.0.150.0", &notified, count_call));
    EXPECT_TRUE(test_wait_until([&] { return notified.calls >= 4; }));
    stop_search();
  });
  // Exactly 4, although .76 and .77 answer twice each: the list keeps one entry per address. The
  // test expects them in ascending address order.
  ASSERT_EQ(search_found().count, 4) << out;
  const char* found[] = {"127.0.150.3", "127.0.150.40", "127.0.150.76", "127.0.150.77"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(dotted(search_found().addresses[i]), found[i]);
  EXPECT_EQ(ntohs(search_found().addresses[0].sin_port), 50000);
  EXPECT_EQ(notified.calls, 4);
  EXPECT_EQ(notified.owner, &notified);
  EXPECT_GE(camsim_device(first).probes, 1u);

  // Probes are 24 bytes with the counter as sequence, one apart per address.
  Bytes probe76 = scripted.probes(0).at(0), probe77 = scripted.probes(1).at(0);
  ASSERT_EQ(probe76.size(), 24u);
  EXPECT_EQ(Bytes(probe76.begin(), probe76.begin() + 4), (Bytes{0x99, 0x99, 0x02, 0x10}));
  // .77 follows .76 in the sweep, so its probe carries the next sequence number.
  EXPECT_EQ(platform_le32(probe77.data() + 4), platform_le32(probe76.data() + 4) + 1);

  EXPECT_EQ(out.rfind("Open socket success.\nStart searching thread ....\n", 0), 0u) << out;
  // Both answers of .76 were read (they came before .77's), and counted once.
  EXPECT_GE(test_count(out, "recv msg, IP 127.0.150.76\n"), 2) << out;
  // 27 is the length of the stop line with its newline, so the output must end with it.
  EXPECT_EQ(out.substr(out.size() - 27), "Stop searching thread ....\n");
  camsim_stop(second);
  camsim_stop(first);
}

// 33 answering cameras against a 32-entry list. The wait reaches the third camera's second probe,
// which shows a second sweep has begun ("try 0~255 again" once). Yet .1 is logged only once,
// because .33's answer filled the list and ended the receiver.
TEST_F(Search, FullListEndsTheReceiver) {
  std::vector<std::string> addresses;
  for (int i = 1; i <= 33; i++) addresses.push_back("127.0.151." + std::to_string(i));
  ProbeAnswerers cameras(addresses);
  std::string out = test_capture_stdout([&] {
    ASSERT_TRUE(start_search("127.0.151.0", &notified, count_call));
    // Wait into the second sweep: by then a receiver still running would have
    // logged the first cameras' second answers.
    EXPECT_TRUE(test_wait_until([&] { return cameras.probes(2).size() >= 2; }, 20000));
    stop_search();
  });
  EXPECT_EQ(search_found().count, 32);
  EXPECT_EQ(notified.calls, 32);
  EXPECT_EQ(dotted(search_found().addresses[31]), "127.0.151.32");
  EXPECT_EQ(test_count(out, "recv msg, IP 127.0.151.33\n"), 1) << out;
  EXPECT_EQ(test_count(out, "recv msg, IP 127.0.151.1\n"), 1) << out;
  EXPECT_EQ(test_count(out, "try 0~255 again.....\n"), 1) << out;
}

TEST_F(Search, SearchAgainStopsTheRunningOneFirst) {
  ProbeAnswerers camera({"127.0.152.5"});
  // Each start_search moves the generation on by one, so two starts give +2.
  uint32_t generation_before = search_found().generation;
  std::string out = test_capture_stdout([&] {
    ASSERT_TRUE(start_search("127.0.152.0", &notified, count_call));
    EXPECT_TRUE(test_wait_until([&] { return notified.calls >= 1; }));
    ASSERT_TRUE(start_search("127.0.152.0", &notified, count_call));
    EXPECT_TRUE(test_wait_until([&] { return notified.calls >= 2; }));
    stop_search();
  });
  EXPECT_EQ(search_found().count, 1);
  // Each search's list is told apart from the last one's.
  EXPECT_EQ(search_found().generation, generation_before + 2);
  // The second "Start searching thread" comes after the first stop line, which shows that the
  // running search was stopped before the new one began.
  size_t second_start = out.find("Start searching thread", out.find("Start searching thread") + 1);
  size_t first_stop = out.find("Stop searching thread ....\n");
  ASSERT_NE(second_start, std::string::npos) << out;
  EXPECT_LT(first_stop, second_start) << out;

  // A base that is no address starts nothing.
  std::string why;
  // Null owner and callback are allowed here, since an unparsable base returns before anything
  // starts.
  out = test_capture_stdout([&] { EXPECT_FALSE(start_search("net", nullptr, nullptr, &why)); });
  EXPECT_EQ(out, "bad search address net\n");
  EXPECT_EQ(why, "the network must be an IPv4 address");
  EXPECT_FALSE(search_is_running());
}

TEST_F(Search, FailsWhenItsSocketCannotBeOpened) {
  std::string why;
  bool started = true;
  std::string out = test_capture_stdout([&] {
    // While `limit` lives, opening the search socket fails. start_search must log, return false,
    // give a reason and leave the found list empty.
    NoMoreDescriptors limit;
    started = start_search("127.0.155.0", &notified, count_call, &why);
  });
  EXPECT_FALSE(started);
  EXPECT_FALSE(search_is_running());
  EXPECT_EQ(out, "创建Socket失败...\n");
  EXPECT_EQ(why.rfind("can't open the search socket: ", 0), 0u) << why;
  EXPECT_EQ(search_found().count, 0);
}

TEST_F(Search, StopWithoutSearchOnlyLogs) {
  // Stopping with no search running prints the same stop line and nothing more.
  std::string out = test_capture_stdout([] { stop_search(); });
  EXPECT_EQ(out, "Stop searching thread ....\n");
}

// Each case runs its own camera on its own loopback address. In every case the camera records the
// name and password once and command_seq rises by one, so only the reply decides the result.
TEST(StationSetup, AcknowledgedOnlyByTheRightAnswer) {
  struct Case {
    const char* what;
    const char* address;
    void (*fault)(CamsimFaults&);
    int result;
  } cases[] = {
      {"acknowledged", "127.0.0.165", [](CamsimFaults&) {}, 1},
      {"no answer", "127.0.0.166", [](CamsimFaults& f) { f.command_silent = true; }, 0},
      {"answer of another type", "127.0.0.167", [](CamsimFaults& f) { f.command_wrong_code = true; }, 0},
  };
  const std::string name32(32, 'N');
  for (const Case& c : cases) {
    CamsimOptions options;
    options.address = c.address;
    options.tcp = false;
    options.fps = 1;
    options.width = options.height = 16;
    c.fault(options.faults);
    Camsim* cam = camsim_start(options);
    ASSERT_NE(cam, nullptr) << c.what;
    test_set_camera(c.address);
    uint32_t seq = command_seq.load();
    int result = -1;
    std::string out = test_capture_stdout([&] { result = send_station_params(name32.c_str(), "secret12"); });
    EXPECT_EQ(result, c.result) << c.what;
    // The password is never logged, only its length.
    EXPECT_EQ(out, "ssid " + name32 + ", pass (8 bytes)\n") << c.what;
    EXPECT_EQ(command_seq.load(), seq + 1) << c.what;
    CamsimDevice device = camsim_device(cam);
    EXPECT_EQ(device.station_params, 1u) << c.what;
    EXPECT_EQ(device.station_name, name32) << c.what;
    EXPECT_EQ(device.station_password, "secret12") << c.what;
    camsim_stop(cam);
  }
}

TEST(StationSetup, RefusedWithoutSending) {
  CamsimOptions options;
  options.address = "127.0.0.168";
  options.tcp = false;
  options.fps = 1;
  options.width = options.height = 16;
  Camsim* cam = camsim_start(options);
  ASSERT_NE(cam, nullptr);
  test_set_camera("127.0.0.168");
  const std::string long33(33, 'x');
  uint32_t seq = command_seq.load();
  // Over-long texts are refused before sending: command_seq does not move.
  EXPECT_EQ(send_station_params(long33.c_str(), "secret12"), 0);
  EXPECT_EQ(send_station_params("Home", long33.c_str()), 0);
  EXPECT_EQ(command_seq.load(), seq);
  // With no usable camera address there is no endpoint, and no success.
  std::snprintf(video_ip, sizeof video_ip, "camera");
  EXPECT_EQ(send_station_params("Home", "secret12"), 0);
  // A good set-up afterwards is the first thing the camera sees.
  test_set_camera("127.0.0.168");
  // An empty password is accepted. A count of 1 on the camera shows that none of the refused calls
  // above reached it.
  EXPECT_EQ(send_station_params("Home", ""), 1);
  CamsimDevice device = camsim_device(cam);
  EXPECT_EQ(device.station_params, 1u);
  EXPECT_EQ(device.station_name, "Home");
  EXPECT_EQ(device.station_password, "");
  camsim_stop(cam);
}

}  // namespace

// The rules velmo-cli's join-wifi and the window's Join network share: a
// name of 1 to 32 bytes, a password of 8 to 32 bytes or none (an open
// network); lengths in bytes.
TEST(StationCheck, NameAndPasswordRules) {
  // Lengths count bytes: the password 密码密码密 has five characters but 15 bytes, so it passes the
  // 8-byte minimum.
  const std::string b32(32, 'b'), b33(33, 'b');
  struct Case {
    const char* name;
    const char* password;
    StationCheck expected;
  } cases[] = {
      {"HomeNet", "secret123", StationCheck::ok},
      {"HomeNet", "", StationCheck::ok},
      {"HomeNet", nullptr, StationCheck::ok},
      {"H", "12345678", StationCheck::ok},
      {b32.c_str(), b32.c_str(), StationCheck::ok},
      {"", "secret123", StationCheck::name_empty},
      {nullptr, "secret123", StationCheck::name_empty},
      {b33.c_str(), "secret123", StationCheck::name_too_long},
      {"HomeNet", "1", StationCheck::password_too_short},
      {"HomeNet", "1234567", StationCheck::password_too_short},
      {"HomeNet", b33.c_str(), StationCheck::password_too_long},
      {"Café网络", "密码密码密", StationCheck::ok},  // 10 and 15 bytes
  };
  for (const Case& c : cases) {
    // Null texts are printed as "(null)" so a failing case can still be named.
    EXPECT_EQ(station_params_check(c.name, c.password), c.expected)
        << (c.name ? c.name : "(null)") << " / " << (c.password ? c.password : "(null)");
  }
}
