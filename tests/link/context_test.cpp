// The request record, the waits table, the close modes and error exits, the port remap, and
// the receive that ends on a pause.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/link_fixture.h"
#include "platform/platform.h"
#include "state/state.h"

namespace vork {
namespace {
using test::Bytes;
using test::GuardedBuffer;
using test::SocketPair;

TEST(RequestContext, ClearKeepsSocketRsaKindAndFlag) {
  RequestContext ctx;
  // The fill makes every byte non-zero, so a field that the clearing leaves out shows up below.
  // The cast to void* tells the compiler that writing raw bytes over the class is intended.
  std::memset(static_cast<void*>(&ctx), 0x5A, sizeof ctx);
  ctx.socket = 42;
  // The pointer is only compared, never followed; the record's own address merely serves as a
  // value that is not null.
  RsaObject* marker = reinterpret_cast<RsaObject*>(&ctx);
  ctx.rsa = marker;
  ctx.request_kind = 'F';
  ctx.in_flight = 1;
  RequestContext_Clear(&ctx);
  EXPECT_EQ(ctx.socket, 42);
  EXPECT_EQ(ctx.rsa, marker);
  EXPECT_EQ(ctx.request_kind, 'F');
  EXPECT_EQ(ctx.in_flight, 1);
  RequestContext zero;
  // Zeroed by hand because a default record is not all zero: its socket is -1. The arrays are
  // compared one by one, since the four kept fields differ from this record.
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  EXPECT_EQ(std::memcmp(ctx.message_number, zero.message_number, sizeof ctx.message_number), 0);
  EXPECT_EQ(std::memcmp(ctx.message, zero.message, sizeof ctx.message), 0);
  EXPECT_EQ(std::memcmp(ctx.mode, zero.mode, sizeof ctx.mode), 0);
  EXPECT_EQ(std::memcmp(ctx.reversal, zero.reversal, sizeof ctx.reversal), 0);
  EXPECT_EQ(std::memcmp(ctx.sent_log, zero.sent_log, sizeof ctx.sent_log), 0);
  // A new record has no socket.
  EXPECT_EQ(RequestContext{}.socket, -1);
}

TEST(LinkWaits, DefaultsAreTheSystemsWaits) {
  const hooks::LinkWaits w{};
  EXPECT_EQ(w.connect_ms, 2000);
  EXPECT_EQ(w.pause_ms, 50);
  EXPECT_EQ(w.plain_second_ms, 1000);
  EXPECT_EQ(w.plain_answer_ms, 26000);
  EXPECT_EQ(w.secure_key_ms, 5000);
  EXPECT_EQ(w.secure_ack_ms, 15000);
  EXPECT_EQ(w.secure_answer_ms, 26000);
  EXPECT_EQ(w.ack_key_ms, 3000);
  EXPECT_EQ(w.ack_ack_ms, 3000);
  EXPECT_EQ(w.ack_reply_ms, 3000);
  EXPECT_EQ(w.ack_answer_ms, 20000);
  EXPECT_EQ(w.ack_esc_ms, 3000);
  // Changing the waits first proves that the reset brings the defaults back. The hooks take no
  // object, so shortened waits would otherwise carry over into later tests.
  hooks::Link_SetWaits(test::ShortLinkWaits());
  hooks::Link_ResetWaits();
  EXPECT_EQ(hooks::Link_Waits().plain_answer_ms, 26000);
}

class LinkBasics : public test::LinkTest {};

TEST_F(LinkBasics, CloseModes) {
  // Modes 2 and 3 close the socket and lower the start-up count, 7 lowers the count only, 0 and 1
  // do neither.
  struct Case {
    int mode;
    bool closes;
    bool lowers_count;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, true},
                        Case{3, true, true}, Case{7, false, true}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Link_WinsockStart(), 0);
    ASSERT_EQ(hooks::Link_StartupCount(), 1);
    RequestContext ctx;
    ctx.socket = platform::Socket_Create();
    // Link_Close overwrites ctx.socket with -1 when it closes, so the handle is kept here for the
    // comparison and the clean-up.
    const int socket = ctx.socket;
    Link_Close(&ctx, c.mode);
    EXPECT_EQ(ctx.socket, c.closes ? -1 : socket);
    EXPECT_EQ(hooks::Link_StartupCount(), c.lowers_count ? 0 : 1);
    if (!c.closes) platform::Socket_Close(socket);
    // Brings the count back to 0 for the next case, whose start must give exactly 1. After modes
    // 2, 3 and 7 it is 0 already, and this call relies on it stopping there.
    Link_WinsockRelease();
  }
  Link_WinsockRelease();  // never below 0
  EXPECT_EQ(hooks::Link_StartupCount(), 0);
}

TEST_F(LinkBasics, FailIfCopiesTheTextWithItsNulCutToTheArea) {
  RequestContext ctx;
  const char* text = " = COMMUNICATION ERROR =    ACK Read Error           ";
  {
    GuardedBuffer area(100);
    EXPECT_EQ(Link_FailIf(0, text, area.data(), area.capacity(), &ctx, 3), 0);
    EXPECT_EQ(area.at(0), test::kGuardFill);
  }
  {
    GuardedBuffer area(100);
    EXPECT_EQ(Link_FailIf(-2020, text, area.data(), area.capacity(), &ctx, 1), -2020);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data())), text);
  }
  {
    // Ten bytes take nine characters and the NUL, so a cut text is still terminated.
    GuardedBuffer area(10);
    EXPECT_EQ(Link_FailIfSecure(-2020, text, area.data(), area.capacity(), &ctx, 1), -2020);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data())), std::string(text, 9));
    EXPECT_TRUE(area.GuardIntact());
  }
  // The secure form frees the RSA object.
  ctx.rsa = Rsa_New();
  const int live = hooks::Link_LiveRsaObjects();
  GuardedBuffer area(100);
  // Close mode 0 leaves the socket alone, yet the RSA object goes: freeing it does not hang on
  // closing the socket.
  Link_FailIfSecure(-2011, text, area.data(), area.capacity(), &ctx, 0);
  EXPECT_EQ(ctx.rsa, nullptr);
  EXPECT_EQ(hooks::Link_LiveRsaObjects(), live - 1);
}

TEST_F(LinkBasics, PortRemapLeadsAFixedPortToTheHost) {
  hostsim::HostConfig c;
  c.answer = Bytes("REMAPPED");
  hostsim::Host host(c);
  hooks::Link_SetPortRemap(9250, host.port());
  RequestContext ctx;
  std::vector<uint8_t> request = Bytes("DL");
  // With length 0 the exchange takes the request up to its NUL, so the terminator has to be there.
  request.push_back(0);
  GuardedBuffer area(16385);
  EXPECT_EQ(Link_ExchangePlain(&ctx, request.data(), 0, area.data(), area.capacity(),
                               "127.0.0.1", 9250, 0),
            8);
  EXPECT_EQ(host.Accepted(), 1u);
  EXPECT_EQ(hooks::Link_RemapPort(9250), host.port());
  EXPECT_EQ(hooks::Link_RemapPort(9251), 9251);
}

TEST_F(LinkBasics, ConnectRefusesBadAddressesAndPorts) {
  Paths_Init();
  int s = platform::Socket_Create();
  EXPECT_EQ(Link_ConnectTimeout(s, "not.an.address", 9, 100), -1);
  EXPECT_NE(LogText().find("[SEND][Failed in asynchronous mode]"), std::string::npos);
  // 65536 is one past the last port. Cut to 16 bits it would turn into 0, and -1 into 65535, so
  // both must be refused before any such conversion.
  EXPECT_EQ(Link_ConnectTimeout(s, "127.0.0.1", 65536, 100), -1);
  EXPECT_EQ(Link_ConnectTimeout(s, "127.0.0.1", -1, 100), -1);
  platform::Socket_Close(s);
}

TEST_F(LinkBasics, RecvAllEndsOnAPauseAndNeverOverflows) {
  {
    // Parts 20 ms apart join; a part after a 200 ms pause is not read.
    SocketPair p;
    std::thread writer([&] {
      p.Write("ONE ");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      p.Write("TWO");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      p.Write("LATE");
    });
    GuardedBuffer out(64);
    EXPECT_EQ(Link_RecvAll(p.library(), out.data(), 64, 1000), 7);
    EXPECT_EQ(out.Bytes(7), Bytes("ONE TWO"));
    // The thread uses p by reference and still has LATE to send, so it must end before p does.
    writer.join();
  }
  {
    SocketPair p;
    GuardedBuffer out(64);
    // -2 leaves the connection usable: the same socket is read again below and gives -1 for the
    // closed peer.
    EXPECT_EQ(Link_RecvAll(p.library(), out.data(), 64, 30), -2);  // nothing within the first wait
    p.ShutdownTestSide();
    EXPECT_EQ(Link_RecvAll(p.library(), out.data(), 64, 30), -1);  // the peer closed
  }
  for (size_t extra : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(extra);
    SocketPair p;
    p.Write(std::string(10 + extra, 'x'));
    GuardedBuffer out(10);
    // Ten bytes fill the area and are a valid result; with an eleventh the call reports
    // kLinkRecvTooLong instead of handing back a cut message.
    EXPECT_EQ(Link_RecvAll(p.library(), out.data(), 10, 1000), extra == 0 ? 10 : kLinkRecvTooLong);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(LinkBasics, RecvUntilEndsWhenTheBytesAreWholeAndLeavesWhatFollows) {
  // Whole at four bytes: the parts before join, the bytes after (within the pause) stay unread.
  const RecvComplete four = [](const uint8_t*, int n, const void*) { return n >= 4; };
  SocketPair p;
  std::thread writer([&] {
    p.Write("AB");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Write("CD");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.Write("NEXT");
  });
  GuardedBuffer out(64);
  EXPECT_EQ(Link_RecvUntil(p.library(), out.data(), 64, 1000, four, nullptr), 4);
  EXPECT_EQ(out.Bytes(4), Bytes("ABCD"));
  // After the join NEXT has been written in full, so the next receive can expect all four bytes at
  // once.
  writer.join();
  GuardedBuffer rest(64);
  EXPECT_EQ(Link_RecvAll(p.library(), rest.data(), 64, 1000), 4);
  EXPECT_EQ(rest.Bytes(4), Bytes("NEXT"));

  // Bytes that never become whole end on the pause, as Link_RecvAll's do.
  SocketPair q;
  q.Write("XYZ");
  EXPECT_EQ(Link_RecvUntil(q.library(), out.data(), 64, 1000, four, nullptr), 3);
}

}  // namespace
}  // namespace vork
