#pragma once
// Test hooks of the host link: compiled into the library, never exported, at their defaults
// (the real waits, no port remap, no injected faults) unless a test sets them. tests/support/
// wraps them.

namespace vork::hooks {

// Every wait of the link, in milliseconds. The defaults are the system's.
struct LinkWaits {
  int connect_ms = 2000;          // each of the two connect attempts
  int pause_ms = 50;              // the pause on the line that ends a receive
  int plain_second_ms = 1000;     // one second of the plain exchange's wait argument
  int plain_answer_ms = 26000;    // the plain exchange's answer wait when 0 is given
  int secure_key_ms = 5000;       // single exchange: the host's public key
  int secure_ack_ms = 15000;      // single exchange: the ACKs when 0 or more than 60,000 is given
  int secure_answer_ms = 26000;   // single exchange: the answer
  int ack_key_ms = 3000;          // acknowledged exchange: the host's public key
  int ack_ack_ms = 3000;          // acknowledged exchange: the ACKs when 0 is given
  int ack_reply_ms = 3000;        // acknowledged exchange: each ACK or NAK reply
  int ack_answer_ms = 20000;      // acknowledged exchange: the answer packets
  int ack_esc_ms = 3000;          // acknowledged exchange: the closing ESC packet
};
const LinkWaits& Link_Waits();
void Link_SetWaits(const LinkWaits& waits);
void Link_ResetWaits();

// Port remap: a connect to port `from` goes to port `to` instead (for fixed ports such as the
// key download's). Default: none.
void Link_SetPortRemap(int from, int to);
void Link_ClearPortRemap();
int Link_RemapPort(int port);

// Faults that a loopback host cannot cause.
struct LinkFaults {
  bool startup_fails = false;  // the socket start-up reports a failure
  bool socket_fails = false;   // no socket can be created
  bool random_fails = false;   // the strong random generator fails
  int fail_send = 0;           // the n-th send after Link_SetFaults fails (0: none)
};
const LinkFaults& Link_Faults();
void Link_SetFaults(const LinkFaults& faults);

// The socket start-up count, and the RSA objects of the link that are alive.
int Link_StartupCount();
int Link_LiveRsaObjects();
// Forgets the process's key pair of GetRsaKey (as in a new process).
void Link_ForgetKeyPair();

}  // namespace vork::hooks
