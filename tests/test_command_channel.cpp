// The command channel against a scripted camera on loopback: the request
// bytes, attempts, sequence numbers, which replies count, the resolution list;
// and the settings dialog's checks and texts on top of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_channel.h"
#include "shell.h"
#include "command_wire.h"
#include "platform.h"
#include "settings_actions.h"
#include "test_support.h"
#include "udp_peer.h"
#include "zudared.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a request as the channel should send it. The 14-byte header is the "SETCMD" magic, the
// sequence as a little-endian 32-bit value at offset 6, the code at 10 and the payload length at
// 12, then the payload. For example, sequence 5, code 8 and a 5-byte payload give 19 bytes with 08
// 00 05 00 at offsets 10 to 13.
Bytes request_bytes(uint32_t seq, uint16_t code, const Bytes& payload) {
  Bytes out = {'S', 'E', 'T', 'C', 'M', 'D', 0, 0, 0, 0, 0, 0, 0, 0};
  platform_put_le32(out.data() + 6, seq);
  platform_put_le16(out.data() + 10, code);
  platform_put_le16(out.data() + 12, uint16_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The payload carries the text's bytes only, with no terminating zero, so an expected name of
// "Cam-1" is exactly 5 bytes.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A reply as the camera sends it: "RETCMD", 4 bytes, code, 1 byte, length, payload.
Bytes reply(uint16_t code, const Bytes& payload = {}) {
  // The header is 15 bytes. The four bytes at offsets 6 to 9 and the one at 12 stay zero, so a
  // reply built here has sequence 0 unless a case overwrites it.
  Bytes out = {'R', 'E', 'T', 'C', 'M', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  platform_put_le16(out.data() + 10, code);
  platform_put_le16(out.data() + 13, uint16_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// One entry as list_payload encodes it; it is kept apart from ResolutionEntry so expected values
// and wire bytes stay independent.
struct Size {
  uint16_t width, height;
  uint8_t fps;
};

// Writes a count byte, then 5 bytes per entry: width and height little-endian, then fps. The count
// is passed separately from the entries so a case can announce more or fewer than it carries. For
// example, {640, 480, 30} becomes 80 02 E0 01 1E.
Bytes list_payload(const std::vector<Size>& sizes, uint8_t count) {
  Bytes out = {count};
  for (const Size& s : sizes) {
    out.insert(out.end(), {uint8_t(s.width), uint8_t(s.width >> 8), uint8_t(s.height), uint8_t(s.height >> 8), s.fps});
  }
  return out;
}

// Both read the request layout of request_bytes and give 0 for a datagram too short to hold the
// field, so a stray short datagram never matches a real code or sequence.
uint16_t code_of(const Bytes& request) { return request.size() >= 12 ? platform_le16(request.data() + 10) : 0; }
uint32_t seq_of(const Bytes& request) { return request.size() >= 10 ? platform_le32(request.data() + 6) : 0; }

// A camera on port 50000 of a loopback address that answers every request it
// reads with what `answer` gives for it (nothing, one or more datagrams), on
// a thread of its own, and keeps every request.
class ScriptedCamera {
 public:
  using Answer = std::function<std::vector<Bytes>(const Bytes& request)>;

  // A failed open only records a failure and the test goes on. The thread is started after the
  // peer is open, so run never reads an unopened peer.
  ScriptedCamera(const char* address, Answer answer) : answer_(std::move(answer)) {
    EXPECT_TRUE(udp_peer_open(&peer_, address, COMMAND_PORT)) << address;
    thread_ = std::thread([this] { run(); });
  }
  // Clearing running_ ends run's loop once its current receive gives up; the peer is closed only
  // after the join so the thread never touches a closed descriptor.
  ~ScriptedCamera() {
    running_ = false;
    thread_.join();
    udp_peer_close(&peer_);
  }
  // Returns a copy taken under the lock, so callers can walk it while the camera thread keeps
  // appending.
  std::vector<Bytes> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  // Retried copies of one command share its sequence, so this returns every copy of a single
  // command.
  std::vector<Bytes> requests_with(uint32_t seq) {
    std::vector<Bytes> out;
    for (const Bytes& r : requests()) {
      if (seq_of(r) == seq) out.push_back(r);
    }
    return out;
  }
  // Counts requests whose answer datagrams have all been sent; it is raised only after the last
  // reply goes out.
  int answered() const { return answered_; }
  // True when every request that reached the camera has been answered, so
  // that no reply is still on its way.
  bool quiet() {
    // The zero-timeout poll reports whether a request is waiting unread. Equality with the
    // recorded count then means the last recorded request's replies are already sent, because run
    // records a request before answering it.
    pollfd p{peer_.fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0 && answered_ == int(requests().size());
  }
  UdpPeer& peer() { return peer_; }

 private:
  // An empty result is a receive that timed out; the loop comes back to check running_. A request
  // is recorded before it is answered, so requests() already holds it by the time its reply can
  // arrive.
  void run() {
    while (running_) {
      Bytes request = udp_peer_receive(&peer_, 20);
      if (request.empty()) continue;
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
      }
      // Datagrams go out in the order answer_ returned them; an empty vector answers nothing,
      // which is how a case plays a silent camera.
      for (const Bytes& datagram : answer_(request)) udp_peer_reply(&peer_, datagram);
      answered_++;
    }
  }

  Answer answer_;
  UdpPeer peer_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::atomic<int> answered_{0};
  std::mutex lock_;
  std::vector<Bytes> requests_;
};

// Everything that reached a silent peer by now (sends on loopback are
// delivered before sendto returns).
std::vector<Bytes> drain(const UdpPeer* peer) {
  // MSG_DONTWAIT makes recv fail at once on an empty queue, which ends the loop. The 2048-byte
  // buffer is larger than any request these tests produce.
  std::vector<Bytes> out;
  uint8_t buffer[2048];
  for (;;) {
    ssize_t n = recv(peer->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return out;
    out.emplace_back(buffer, buffer + n);
  }
}

class CommandChannel : public testing::Test {
 protected:
  // The ASSERT leaves only this helper on failure, so the calling test goes on with a channel that
  // did not open.
  void open(const char* address) {
    test_set_camera(address);
    ASSERT_EQ(RV_InitSocket(), 1);
  }
  // Closes the channel after every test, so the next one opens a fresh socket; OpeningAndClosing
  // shows that closing an already closed channel is harmless.
  void TearDown() override { RV_DeinitSocket(); }
};

TEST_F(CommandChannel, RequestsCarryTheirBytesAndConsecutiveSequences) {
  // List requests get a one-entry list, because a list with no entry does not complete the
  // command; every other request gets a reply echoing its own code.
  ScriptedCamera camera("127.0.0.150", [](const Bytes& r) {
    if (code_of(r) == COMMAND_GET_RESOLUTION) return std::vector<Bytes>{reply(9, list_payload({{640, 480, 30}}, 1))};
    return std::vector<Bytes>{reply(code_of(r))};
  });
  open("127.0.0.150");
  // 32 bytes is the longest name the channel accepts; 33 is refused in TextsOutOfRangeSendNothing.
  const std::string name32(32, 'N');
  // Each case pairs a call with the code and payload its request must carry. The width case shows
  // that values are cut to their low 16 bits: 0x12345 is sent as 45 23 and -1 as FF FF. In both
  // resolution cases the fps byte 0x1E follows.
  struct Case {
    const char* what;
    std::function<int()> call;
    uint16_t code;
    Bytes payload;
  } cases[] = {
      {"name", [] { return RV_SendSetSSID("Cam-1"); }, 1, text_bytes("Cam-1")},
      {"32-byte name", [&] { return RV_SendSetSSID(name32.c_str()); }, 1, text_bytes(name32)},
      {"8-byte password", [] { return RV_SendSetPassword("12345678"); }, 2, text_bytes("12345678")},
      {"clear password", [] { return RV_SendClearPass(); }, 3, {}},
      {"reboot", [] { return RV_SendReboot(); }, 4, {}},
      {"640 x 480", [] { return RV_SendSetResolution(640, 480); }, 8, {0x80, 0x02, 0xE0, 0x01, 0x1E}},
      {"width beyond 16 bits", [] { return RV_SendSetResolution(0x12345, -1); }, 8, {0x45, 0x23, 0xFF, 0xFF, 0x1E}},
      {"resolution list", [] {
         // The list is released with std::free; only whether one came back matters here.
         ResolutionList* list = RV_SendGetResolution();
         std::free(list);
         return list != nullptr ? 1 : 0;
       }, 9, {}},
  };
  // command_seq is the channel's shared counter. Every command that sends takes exactly the next
  // value, however many attempts it makes.
  uint32_t previous = command_seq.load();
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 1) << c.what;
    uint32_t seq = command_seq.load();
    EXPECT_EQ(seq, previous + 1) << c.what;
    previous = seq;
    // The camera may have got the request more than once: every copy is the same.
    ASSERT_TRUE(test_wait_until([&] { return !camera.requests_with(seq).empty(); })) << c.what;
    for (const Bytes& r : camera.requests_with(seq)) EXPECT_EQ(r, request_bytes(seq, c.code, c.payload)) << c.what;
  }
  // The 640 x 480 request, byte for byte.
  std::vector<Bytes> sent = camera.requests_with(previous - 2);
  ASSERT_FALSE(sent.empty());
  // Written out byte by byte, so this check does not depend on request_bytes being right: code 08
  // 00, length 05 00, then the payload.
  Bytes expected = {'S', 'E', 'T', 'C', 'M', 'D', 0, 0, 0, 0, 0x08, 0x00, 0x05, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x1E};
  platform_put_le32(expected.data() + 6, previous - 2);
  EXPECT_EQ(sent[0], expected);
}

// Each refused text must return 0, leave command_seq unchanged and put nothing on the wire. The
// accepted range is 1 to 32 bytes for a name and 8 to 32 for a password.
TEST_F(CommandChannel, TextsOutOfRangeSendNothing) {
  UdpPeer camera;
  ASSERT_TRUE(udp_peer_open(&camera, "127.0.0.151", COMMAND_PORT));
  open("127.0.0.151");
  const std::string long33(33, 'x');
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"empty name", [] { return RV_SendSetSSID(""); }},
      {"33-byte name", [&] { return RV_SendSetSSID(long33.c_str()); }},
      {"no name", [] { return RV_SendSetSSID(nullptr); }},
      {"7-byte password", [] { return RV_SendSetPassword("1234567"); }},
      {"33-byte password", [&] { return RV_SendSetPassword(long33.c_str()); }},
      {"no password", [] { return RV_SendSetPassword(nullptr); }},
  };
  for (const Case& c : cases) {
    uint32_t seq = command_seq.load();
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(command_seq.load(), seq) << c.what;
    // No wait is needed before draining, because a refused call sends nothing at all.
    EXPECT_TRUE(drain(&camera).empty()) << c.what;
  }
  udp_peer_close(&camera);
}

// With no answer, every attempt goes out before the call returns 0. The expected number of copies
// per command is listed in the table.
TEST_F(CommandChannel, SilentCameraGetsEveryAttempt) {
  UdpPeer camera;
  ASSERT_TRUE(udp_peer_open(&camera, "127.0.0.152", COMMAND_PORT));
  open("127.0.0.152");
  struct Case {
    const char* what;
    std::function<int()> call;
    size_t attempts;
  } cases[] = {
      {"name", [] { return RV_SendSetSSID("Cam-1"); }, 11},
      {"password", [] { return RV_SendSetPassword("12345678"); }, 10},
      {"clear password", [] { return RV_SendClearPass(); }, 10},
      {"reboot", [] { return RV_SendReboot(); }, 10},
      {"resolution", [] { return RV_SendSetResolution(640, 480); }, 10},
      {"resolution list", [] { return RV_SendGetResolution() != nullptr ? 1 : 0; }, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 0) << c.what;
    // Draining right after the call is enough, because the call returns only once its last attempt
    // has been sent.
    std::vector<Bytes> got = drain(&camera);
    ASSERT_EQ(got.size(), c.attempts) << c.what;
    for (const Bytes& r : got) EXPECT_EQ(r, got[0]) << c.what;
    // Every retry carries the sequence the command took, which is the counter's current value.
    EXPECT_EQ(seq_of(got[0]), command_seq.load()) << c.what;
  }
  udp_peer_close(&camera);
}

// Shows which replies the channel accepts. The magic and the code must match, but the sequence is
// not compared.
TEST_F(CommandChannel, OnlyAMatchingReplyCompletesACommand) {
  Bytes truncated = reply(COMMAND_REBOOT);
  // Eleven bytes keep the magic and only the first byte of the two-byte code at offset 10.
  truncated.resize(11);
  Bytes other_magic = reply(COMMAND_REBOOT);
  // Offset 5 is the last letter of "RETCMD".
  other_magic[5] = 'X';
  Bytes other_sequence = reply(COMMAND_REBOOT);
  // Writes a nonzero value over the sequence bytes at offsets 6 to 9; the reply is still accepted.
  platform_put_le32(other_sequence.data() + 6, 0xDEADBEEF);
  struct Case {
    const char* what;
    Bytes answer;
    int result;
  } cases[] = {
      {"its own code", reply(COMMAND_REBOOT), 1},
      {"any sequence", other_sequence, 1},
      {"another command's code", reply(COMMAND_SET_PASSWORD), 0},
      {"another magic", other_magic, 0},
      {"cut inside the code", truncated, 0},
  };
  const char* address = "127.0.0.153";
  for (const Case& c : cases) {
    // Each case gets its own camera on the same address and port; the previous one is destroyed at
    // the end of its iteration, which frees the port.
    ScriptedCamera camera(address, [&](const Bytes&) { return std::vector<Bytes>{c.answer}; });
    open(address);
    EXPECT_EQ(RV_SendReboot(), c.result) << c.what;
    uint32_t seq = command_seq.load();
    // A rejected reply does not stop retrying, so all COMMAND_ATTEMPTS copies must reach the
    // camera.
    if (c.result == 0) {
      EXPECT_TRUE(test_wait_until([&] { return camera.requests_with(seq).size() == COMMAND_ATTEMPTS; })) << c.what;
    }
    // Closed here so the next case's open starts from a closed channel; TearDown closes it once
    // more at the end.
    RV_DeinitSocket();
  }
}

TEST_F(CommandChannel, ResolutionListComesFromTheReply) {
  // Atomic because the camera thread reads it inside the answer while the test changes it further
  // down.
  std::atomic<uint8_t> count{2};
  ScriptedCamera camera("127.0.0.154", [&](const Bytes&) {
    return std::vector<Bytes>{reply(9, list_payload({{640, 480, 30}, {320, 240, 5}}, count.load()))};
  });
  open("127.0.0.154");
  ResolutionList* list = nullptr;
  // The list call prints one line per entry, index first, which is captured and compared below.
  std::string out = test_capture_stdout([&] { list = RV_SendGetResolution(); });
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->entries[0].width, 640);
  EXPECT_EQ(list->entries[0].height, 480);
  EXPECT_EQ(list->entries[0].fps, 30);
  EXPECT_EQ(list->entries[1].width, 320);
  EXPECT_EQ(list->entries[1].fps, 5);
  EXPECT_EQ(out, "0 width=640 height=480 fps=30\n1 width=320 height=240 fps=5\n");
  std::free(list);
  // A late reply to an earlier copy of that request would be taken as this
  // one's answer (replies carry no sequence): let the camera catch up first.
  ASSERT_TRUE(test_wait_until([&] { return camera.quiet(); }));

  // A list with no entry does not count: every attempt is made, then null.
  count = 0;
  // A count of 0 makes the reply not count, so the command retries to the end and returns null.
  EXPECT_EQ(RV_SendGetResolution(), nullptr);
  uint32_t seq = command_seq.load();
  EXPECT_TRUE(test_wait_until([&] { return camera.requests_with(seq).size() == COMMAND_ATTEMPTS; }));
}

// Drives the parser directly on whole reply datagrams, with no sockets involved.
TEST(CommandWire, ResolutionListIsCutToWhatArrivedAndFits) {
  std::vector<Size> twenty;
  for (uint16_t i = 0; i < 20; i++) twenty.push_back({uint16_t(100 + i), uint16_t(50 + i), uint8_t(i)});
  // A length field of 1000 with only 11 payload bytes present: parsing is limited by the datagram,
  // so both entries still come through.
  Bytes long_length = reply(9, list_payload({{640, 480, 30}, {320, 240, 5}}, 2));
  platform_put_le16(long_length.data() + 13, 1000);  // announces more than arrived
  // A length of 3 covers the count byte and the two width bytes only, so one entry is made with
  // width 640 and height and fps left at 0.
  Bytes short_length = reply(9, {1, 0x80, 0x02, 0xE0, 0x01, 0x1E});
  platform_put_le16(short_length.data() + 13, 3);  // only the count and the width
  // Twelve bytes end before the length field at offset 13, so the reply yields no list.
  Bytes header_only = reply(9);
  header_only.resize(12);
  // Twenty entries take 101 payload bytes; the rest up to 300 is 0xAB filler with a length of 300.
  // The result is still capped at 16 entries.
  Bytes big = reply(9, list_payload(twenty, 20));
  big.resize(15 + 300, 0xAB);  // a payload longer than the work area
  platform_put_le16(big.data() + 13, 300);
  struct Case {
    const char* what;
    Bytes reply;
    int count;
    ResolutionEntry first, last;
  } cases[] = {
      {"two entries", reply(9, list_payload({{640, 480, 30}, {320, 240, 5}}, 2)), 2, {640, 480, 30}, {320, 240, 5}},
      {"more than 16 announced", reply(9, list_payload(twenty, 20)), 16, {100, 50, 0}, {115, 65, 15}},
      {"payload longer than the work area", big, 16, {100, 50, 0}, {115, 65, 15}},
      {"length beyond the datagram", long_length, 2, {640, 480, 30}, {320, 240, 5}},
      {"entry cut by the length", short_length, 1, {640, 0, 0}, {640, 0, 0}},
      {"count 0", reply(9, list_payload({{640, 480, 30}}, 0)), 0, {}, {}},
      {"no payload", reply(9), 0, {}, {}},
      {"header only", header_only, 0, {}, {}},
  };
  for (const Case& c : cases) {
    // An exact-size copy, so that a read past the datagram is caught.
    Bytes exact = c.reply;
    // Left uninitialised, so the check on list.count shows the parser sets it even when it finds
    // nothing.
    ResolutionList list;
    EXPECT_EQ(command_parse_resolutions(exact.data(), exact.size(), &list), c.count) << c.what;
    EXPECT_EQ(list.count, c.count) << c.what;
    // With no entries there is nothing to read in list.entries.
    if (c.count == 0) continue;
    const ResolutionEntry& first = list.entries[0];
    const ResolutionEntry& last = list.entries[c.count - 1];
    EXPECT_EQ(first.width, c.first.width) << c.what;
    EXPECT_EQ(first.height, c.first.height) << c.what;
    EXPECT_EQ(first.fps, c.first.fps) << c.what;
    EXPECT_EQ(last.width, c.last.width) << c.what;
    EXPECT_EQ(last.height, c.last.height) << c.what;
    EXPECT_EQ(last.fps, c.last.fps) << c.what;
  }
}

// The second reply to the first request waits in the socket when the second command starts; it
// must not complete that command.
TEST_F(CommandChannel, LeftoverReplyIsNotTakenForTheNextCommand) {
  // The camera answers the first request twice and nothing after it.
  std::atomic<bool> answered_twice{false};
  ScriptedCamera camera("127.0.0.155", [&](const Bytes& r) {
    if (answered_twice) return std::vector<Bytes>{};
    answered_twice = true;
    return std::vector<Bytes>{reply(code_of(r)), reply(code_of(r))};
  });
  open("127.0.0.155");
  EXPECT_EQ(RV_SendClearPass(), 1);
  // Waits until both replies have been sent, so the leftover is surely queued before the next
  // command.
  ASSERT_TRUE(test_wait_until([&] { return camera.answered() >= 1; }));
  EXPECT_EQ(RV_SendClearPass(), 0);
  uint32_t seq = command_seq.load();
  EXPECT_TRUE(test_wait_until([&] { return camera.requests_with(seq).size() == COMMAND_ATTEMPTS; }));
}

TEST_F(CommandChannel, AReplyRedirectsLaterRequestsToItsSender) {
  UdpPeer other;
  // A second peer on the same address, one port up, plays the camera's other port.
  ASSERT_TRUE(udp_peer_open(&other, "127.0.0.156", COMMAND_PORT + 1));
  // The camera answers from its other port.
  ScriptedCamera camera("127.0.0.156", [&](const Bytes& r) {
    // Copies the request's sender so that other's reply goes back to the channel; the camera
    // itself answers nothing.
    other.last_sender = camera.peer().last_sender;
    udp_peer_reply(&other, reply(code_of(r)));
    return std::vector<Bytes>{};
  });
  open("127.0.0.156");
  EXPECT_EQ(RV_SendReboot(), 1);
  // The channel now aims at the port the accepted reply came from.
  EXPECT_EQ(ntohs(zudared_command_channel().peer().sin_port), COMMAND_PORT + 1);
  // The next request goes to the port the reply came from.
  EXPECT_EQ(RV_SendClearPass(), 0);
  std::vector<Bytes> got = drain(&other);
  ASSERT_EQ(got.size(), COMMAND_ATTEMPTS);
  EXPECT_EQ(code_of(got[0]), COMMAND_CLEAR_PASS);
  udp_peer_close(&other);
}

// The count includes "." and ".." and the directory's own descriptor; callers compare two counts
// only, so these constants cancel out.
int open_descriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) n++;
  if (dir != nullptr) closedir(dir);
  return n;
}

TEST_F(CommandChannel, OpeningAndClosing) {
  // Empty command_ip aims at the camera's default address. Nothing is sent here.
  test_set_camera("127.0.0.157");
  // Opening the channel sends nothing; only the destination it would use is
  // checked.
  command_ip[0] = '\0';
  // The opening message is part of the expected output and is compared exactly.
  std::string out = test_capture_stdout([] { EXPECT_EQ(RV_InitSocket(), 1); });
  EXPECT_EQ(out, "socket init success...\n");
  EXPECT_EQ(zudared_command_channel().peer().sin_family, AF_INET);
  EXPECT_EQ(ntohs(zudared_command_channel().peer().sin_port), 50000);
  char text[INET_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET, &zudared_command_channel().peer().sin_addr, text, sizeof text), "192.168.10.123");
  RV_DeinitSocket();

  // Text that is no address gives the all-ones address.
  std::snprintf(command_ip, sizeof command_ip, "camera");
  ASSERT_EQ(RV_InitSocket(), 1);
  EXPECT_EQ(zudared_command_channel().peer().sin_addr.s_addr, INADDR_NONE);
  RV_DeinitSocket();

  // Opening an open channel closes the old socket first.
  test_set_camera("127.0.0.157");
  ASSERT_EQ(RV_InitSocket(), 1);
  // Counted with the channel already open, so a second open that leaked its old socket would raise
  // the count.
  int descriptors = open_descriptors();
  ASSERT_EQ(RV_InitSocket(), 1);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(inet_ntop(AF_INET, &zudared_command_channel().peer().sin_addr, text, sizeof text), std::string("127.0.0.157"));

  // The socket does not outlive the program into another one it starts.
  EXPECT_EQ(fcntl(zudared_command_channel().socket(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  // The address is read once, at opening, and never beyond its 32 bytes: a
  // buffer without a terminator gives 31 bytes of text, which is no address.
  std::memset(command_ip, '1', sizeof command_ip);
  ASSERT_EQ(RV_InitSocket(), 1);
  EXPECT_EQ(zudared_command_channel().peer().sin_addr.s_addr, INADDR_NONE);
  // Puts back a terminated address so the closing checks and later tests read a valid buffer.
  test_set_camera("127.0.0.157");

  // Closing prints its message every time, even when already closed, and leaves the socket at -1.
  out = test_capture_stdout([] { RV_DeinitSocket(); });
  EXPECT_EQ(out, "RV_DeinitSocket...\n");
  EXPECT_EQ(zudared_command_channel().socket(), -1);
  out = test_capture_stdout([] { RV_DeinitSocket(); });
  EXPECT_EQ(out, "RV_DeinitSocket...\n");
  EXPECT_EQ(zudared_command_channel().socket(), -1);
}

TEST_F(CommandChannel, OpeningFailsWholeWhenNoSocketCanBeMade) {
  test_set_camera("127.0.0.161");
  // Counted before the attempt, so a socket left half-open by a failed open would show in the
  // comparison below.
  int descriptors = open_descriptors();
  int result = -1;
  std::string out = test_capture_stdout([&] {
    // The limit holds only inside this lambda's scope, so it is lifted again before the checks
    // below.
    NoMoreDescriptors limit;
    result = RV_InitSocket();
  });
  EXPECT_EQ(result, 0);
  // The cause, once, and the result.
  EXPECT_EQ(out, "创建Socket失败...\nsocket init failed...\n");
  EXPECT_EQ(zudared_command_channel().socket(), -1);
  // The failed open must leave no descriptor behind.
  EXPECT_EQ(open_descriptors(), descriptors);
  // Commands on the failed channel fail without pausing.
  EXPECT_EQ(RV_SendReboot(), 0);
}

TEST_F(CommandChannel, ClosedChannelFailsWithoutSending) {
  UdpPeer camera;
  ASSERT_TRUE(udp_peer_open(&camera, "127.0.0.158", COMMAND_PORT));
  test_set_camera("127.0.0.158");
  // Nothing opened the channel in this test, since TearDown closed the previous one.
  ASSERT_EQ(zudared_command_channel().socket(), -1);
  // Valid arguments fail without sending, because the channel has no socket.
  EXPECT_EQ(RV_SendSetSSID("Cam-1"), 0);
  EXPECT_EQ(RV_SendReboot(), 0);
  EXPECT_EQ(RV_SendGetResolution(), nullptr);
  EXPECT_TRUE(drain(&camera).empty());
  udp_peer_close(&camera);
}

// The settings dialog's side: what each button shows, and what it sends.

TEST(SettingsActions, InputIsCheckedBeforeAnythingIsSent) {
  // These are plain tests without the fixture, so each one opens and closes the channel itself.
  UdpPeer camera;
  ASSERT_TRUE(udp_peer_open(&camera, "127.0.0.159", COMMAND_PORT));
  test_set_camera("127.0.0.159");
  ASSERT_EQ(RV_InitSocket(), 1);
  struct Case {
    const char* what;
    std::function<SettingsOutcome()> action;
    const char* text;
  } cases[] = {
      {"3-byte name", [] { return settings_set_name("abc"); }, "错误的WIFI名，请重新输入"},
      {"no name", [] { return settings_set_name(""); }, "错误的WIFI名，请重新输入"},
      {"7-byte password", [] { return settings_set_password("1234567"); }, "错误的密码，请重新输入。"},
      {"letters for the width", [] { return settings_set_resolution("wide", "480"); }, "错误的分辨率"},
      {"width 0", [] { return settings_set_resolution("0", "480"); }, "错误的分辨率"},
      {"height -480", [] { return settings_set_resolution("640", "-480"); }, "错误的分辨率"},
  };
  for (const Case& c : cases) {
    // Each input error returns -1 and uses the application box with the case's text; nothing
    // reaches the camera.
    SettingsOutcome o = c.action();
    EXPECT_EQ(o.result, -1) << c.what;
    EXPECT_EQ(o.box, SETTINGS_BOX_APP) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
    EXPECT_TRUE(drain(&camera).empty()) << c.what;
  }
  RV_DeinitSocket();
  udp_peer_close(&camera);
}

TEST(SettingsActions, OutcomesAndTheirBoxes) {
  // Echoes each code, and answers the list request with one entry, so every button that sends gets
  // a success.
  ScriptedCamera camera("127.0.0.160", [](const Bytes& r) {
    if (code_of(r) == COMMAND_GET_RESOLUTION) return std::vector<Bytes>{reply(9, list_payload({{640, 480, 30}}, 1))};
    return std::vector<Bytes>{reply(code_of(r))};
  });
  test_set_camera("127.0.0.160");
  // 33 bytes passes the dialog's own check but the channel refuses it, so the outcome is a failure
  // in the dialog box and no sequence is used.
  const std::string name33(33, 'n');
  struct Case {
    const char* what;
    std::function<SettingsOutcome()> action;
    int result;
    SettingsBox box;
    const char* text;
    // The sequence is written as 0 here and replaced by the expected one before comparing.
    Bytes sent;  // the request's code and payload; empty when nothing goes out
  } cases[] = {
      {"4-byte name", [] { return settings_set_name("abcd"); }, 1, SETTINGS_BOX_DIALOG, "设置名称成功！",
       request_bytes(0, 1, text_bytes("abcd"))},
      {"33-byte name", [&] { return settings_set_name(name33.c_str()); }, 0, SETTINGS_BOX_DIALOG, "设置失败！",
       {}},
      {"8-byte password", [] { return settings_set_password("12345678"); }, 1, SETTINGS_BOX_DIALOG,
       "设置密码成功！", request_bytes(0, 2, text_bytes("12345678"))},
      {"width read up to its letters", [] { return settings_set_resolution("640px", " 480"); }, 1, SETTINGS_BOX_APP,
       "修改成功", request_bytes(0, 8, {0x80, 0x02, 0xE0, 0x01, 0x1E})},
      {"clear password", [] { return settings_clear_password(); }, 1, SETTINGS_BOX_DIALOG, "设置成功！",
       request_bytes(0, 3, {})},
      {"reboot", [] { return settings_reboot(); }, 1, SETTINGS_BOX_DIALOG, "设置成功！", request_bytes(0, 4, {})},
      {"list", [] { return settings_list_resolutions(); }, 1, SETTINGS_BOX_DIALOG,
       "支持的分辨率如下：\n0： 640 X 480\t@30\n", request_bytes(0, 9, {})},
  };
  // Opened after the camera has started, so the channel's first request finds it listening.
  ASSERT_EQ(RV_InitSocket(), 1);
  for (const Case& c : cases) {
    // A request that goes out must carry seq + 1, the next value of the counter.
    uint32_t seq = command_seq.load();
    SettingsOutcome o = c.action();
    EXPECT_EQ(o.result, c.result) << c.what;
    EXPECT_EQ(o.box, c.box) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
    // Nothing sent means the counter must not have moved.
    if (c.sent.empty()) {
      EXPECT_EQ(command_seq.load(), seq) << c.what;
      continue;
    }
    Bytes expected = c.sent;
    platform_put_le32(expected.data() + 6, seq + 1);
    ASSERT_TRUE(test_wait_until([&] { return !camera.requests_with(seq + 1).empty(); })) << c.what;
    EXPECT_EQ(camera.requests_with(seq + 1)[0], expected) << c.what;
  }
  // Closed on purpose so every button below meets a closed channel.
  RV_DeinitSocket();

  // On a closed channel (as when it failed to open) each button shows its failure.
  struct Failure {
    std::function<SettingsOutcome()> action;
    SettingsBox box;
    const char* text;
  } failures[] = {
      {[] { return settings_set_name("abcd"); }, SETTINGS_BOX_DIALOG, "设置失败！"},
      {[] { return settings_set_password("12345678"); }, SETTINGS_BOX_DIALOG, "设置失败！"},
      {[] { return settings_set_resolution("640", "480"); }, SETTINGS_BOX_APP, "修改失败"},
      {[] { return settings_clear_password(); }, SETTINGS_BOX_DIALOG, "设置失败！"},
      {[] { return settings_reboot(); }, SETTINGS_BOX_DIALOG, "设置失败！"},
      {[] { return settings_list_resolutions(); }, SETTINGS_BOX_DIALOG, "获取失败，请重试！"},
  };
  for (const Failure& f : failures) {
    SettingsOutcome o = f.action();
    EXPECT_EQ(o.result, 0) << f.text;
    EXPECT_EQ(o.box, f.box) << f.text;
    // Each failure returns 0 with that button's own box and text.
    EXPECT_EQ(o.text, f.text);
  }
}

// Numbers are read like atoi: leading spaces and a sign are allowed, and reading stops at the
// first non-digit. Text that starts with no digit gives 0. Values beyond int saturate to INT_MAX
// or INT_MIN, and nullptr gives 0.
TEST(SettingsActions, NumbersAreReadLikeAtoi) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"640", 640},  {"640abc", 640}, {"  42", 42}, {"+7", 7},       {"-480", -480},
      {"abc", 0},    {"", 0},         {"x640", 0},  {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_number(c.text), c.value) << c.text;
  EXPECT_EQ(settings_number(nullptr), 0);
}

// Each line is the index, "：", the width right-aligned in 4 columns, " X ", the height, a tab,
// "@", then fps right-aligned in 2 columns. So 640 becomes " 640" and fps 5 becomes "@ 5".
TEST(SettingsActions, ResolutionListText) {
  ResolutionList list{};
  list.count = 2;
  list.entries[0] = {640, 480, 30};
  list.entries[1] = {320, 240, 5};
  EXPECT_EQ(settings_resolution_text(&list), "支持的分辨率如下：\n0： 640 X 480\t@30\n1： 320 X 240\t@ 5\n");

  // Sixteen lines of the largest values fit.
  list.count = 16;
  // The widest values overflow the columns: 65535 takes 5 characters and 255 takes 3, so no
  // padding appears.
  for (auto& e : list.entries) e = {65535, 65535, 255};
  std::string text = settings_resolution_text(&list);
  // One header line plus 16 entry lines gives 17 newlines.
  EXPECT_EQ(test_count(text, "\n"), 17);
  EXPECT_NE(text.find("15：65535 X 65535\t@255\n"), std::string::npos) << text;
}

}  // namespace
