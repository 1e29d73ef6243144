/*
 * first_approval: a POS program's first approvals with the Vork library, against the loopback
 * payment host vork-host, which this program starts as a child process.
 *
 *   first_approval [--keep-home] VORK_HOST_PROGRAM
 *
 * It runs, and prints what the host received (decoded, card data masked) and what the library
 * handed back:
 *   1. Main_Vork: a fixed-width approval request over the secured link, then Main_Confirm;
 *   2. Vork_Approval: a key=value approval request over the secured link;
 *   3. a Main_Vork request whose answer is lost (the host closes without answering): the
 *      reversal stays armed, even through Main_Confirm, and the next Main_Vork call sends it
 *      before its own request;
 *   4. the same on the key=value road: a lost answer arms the automatic reversal, which the next
 *      Vork_Approval sends first.
 * The library keeps its files in the documents folder of HOME; this program points HOME at a
 * new temporary folder first, so that the user's own documents are never touched, and removes
 * it at the end (--keep-home leaves it, to look at vork.ini and the log).
 *
 * Only include/vork.h and the library are used; copy what you need.
 * Exit status 0 when every step came out as described, 1 otherwise.
 */
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vork.h>

extern char** environ;

static pid_t host_pid = -1;
static int host_fd = -1;
static int failures = 0;

/* Reads one line of the host's output (with its '\n') into line; waits at most timeout_ms
 * for it. Returns 0 when none came. */
static int ReadHostLine(char* line, size_t capacity, int timeout_ms) {
  static char pending[8192];
  static size_t held = 0;
  for (;;) {
    char* end = memchr(pending, '\n', held);
    struct pollfd p;
    ssize_t n;
    if (end != NULL || held == sizeof pending) {
      size_t length = end != NULL ? (size_t)(end - pending) + 1 : held;
      size_t copied = length < capacity ? length : capacity - 1;
      memcpy(line, pending, copied);
      line[copied] = '\0';
      memmove(pending, pending + length, held - length);
      held -= length;
      return 1;
    }
    p.fd = host_fd;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    n = read(host_fd, pending + held, sizeof pending - held);
    if (n <= 0) return 0;
    held += (size_t)n;
  }
}

/* ------------------------------------------------------------------ the loopback host */

/* Starts vork-host on ten consecutive free ports (the Main_Vork and Vork_Approval roads rotate
 * through ten ports); the 3rd and 6th approval telegrams it receives get no answer. Returns the
 * first port, or 0. */
static int StartHost(const char* program) {
  int pipe_fds[2];
  posix_spawn_file_actions_t actions;
  char* argv[] = {(char*)program, "--ports", "10", "--lose-answer", "3", "--lose-answer", "6",
                  NULL};
  char line[256];
  int port = 0;
  if (pipe(pipe_fds) != 0) return 0;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  if (posix_spawn(&host_pid, program, &actions, NULL, argv, environ) != 0) host_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (host_pid < 0) {
    close(pipe_fds[0]);
    return 0;
  }
  host_fd = pipe_fds[0];
  if (ReadHostLine(line, sizeof line, 10000) &&
      sscanf(line, "vork-host listening on 127.0.0.1:%d", &port) == 1) {
    printf("host| %s", line);
    return port;
  }
  return 0;
}

static void StopHost(void) {
  if (host_pid > 0) {
    kill(host_pid, SIGTERM);
    waitpid(host_pid, NULL, 0);
  }
  if (host_fd >= 0) close(host_fd);
}

/* Prints the host's report of the next `telegrams` approval telegrams (each ends with its
 * "answer:" line). Waits at most 10 seconds for them. */
static void ShowHost(int telegrams) {
  char line[1024];
  while (telegrams > 0) {
    if (!ReadHostLine(line, sizeof line, 10000)) {
      printf("host| (no report from the host)\n");
      ++failures;
      return;
    }
    printf("host| %s", line);
    if (strncmp(line, "  answer:", 9) == 0) --telegrams;
  }
}

/* ------------------------------------------------------------------ checks */

static void Expect(int ok, const char* what) {
  printf("%s %s\n", ok ? "  ok:" : "  UNEXPECTED:", what);
  if (!ok) ++failures;
}

/* The library's one-line texts and answers carry no NUL on the key=value road: print the
 * bytes up to the first NUL of a zero-filled buffer. */
static void ShowText(const char* label, const char* text) {
  printf("  %s \"%s\"\n", label, text);
}

/* ------------------------------------------------------------------ the POS's requests */

/* A fixed-width request of 89 characters: kind "AA" (a credit approval), terminal id,
 * entry mode 'A' and 50 characters of card data, expiry, amount 1000, instalment "00", and
 * blank approval number and date. */
static void MakeColumnRequest(char* out) {
  snprintf(out, 90, "%-2s%-8s%c%-50s%-4s%08d%-2s%-8s%-6s", "AA", "12345678", 'A',
           "4111111111111111=2512", "2512", 1000, "00", "", "");
}

static int MainVork(const char* host, int port, char* answer) {
  char request[128];
  char port_text[16];
  char section[16] = "DEMO";
  MakeColumnRequest(request);
  snprintf(port_text, sizeof port_text, "%d", port);
  /* Mode "S": the secured link; the ten ports from port_text take turns (CPORT). */
  return Main_Vork(request, answer, host, port_text, "S", section);
}

static void ShowMainVork(int r, const char* answer) {
  printf("  Main_Vork returned %d, answer (fixed-width, %zu characters):\n  \"%s\"\n", r,
         strlen(answer), answer);
}

static int VorkApproval(const char* host, int port, char* answer, char* message) {
  char request[] = "S02=D1;S04=75;S05=1234567890;S06=   ;S08=A;S09=4111111111111111;S12=1000;";
  char sign_hex[1] = "";
  memset(answer, 0, 2048);
  memset(message, 0, 1024);
  /* Request type 3 (key=value text), answer type 3 (tag=value text), link type 0 (secured). */
  return Vork_Approval(3, request, (int)strlen(request), sign_hex, "", 3, answer, message, host,
                       port, 0, "1234567890", "TR0001");
}

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

int main(int argc, char** argv) {
  const char* host = "127.0.0.1";
  char home[] = "/tmp/vork-first-approval-XXXXXX";
  char documents[64];
  char answer[2048];
  char message[1024];
  char section[16] = "DEMO";
  int port;
  int r;
  int keep_home = argc == 3 && strcmp(argv[1], "--keep-home") == 0;
  const char* host_program = argv[argc - 1];

  if (argc != 2 && !keep_home) {
    fprintf(stderr, "usage: first_approval [--keep-home] VORK_HOST_PROGRAM\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* The library makes its folders inside the documents folder, which must be there (as it
   * always is on Windows). */
  if (mkdtemp(home) == NULL || snprintf(documents, sizeof documents, "%s/Documents", home) < 0 ||
      mkdir(documents, 0700) != 0 || setenv("HOME", home, 1) != 0 ||
      unsetenv("XDG_CONFIG_HOME") != 0) {
    fprintf(stderr, "first_approval: no temporary HOME: %s\n", strerror(errno));
    return 1;
  }
  printf("HOME is the new temporary folder %s: the library's data folder is\n"
         "%s/Documents/VORK/VorkDLL (vork.ini, the log, the reversal records); your own\n"
         "documents are not touched.\n\n", home, home);

  port = StartHost(host_program);
  if (port == 0) {
    fprintf(stderr, "first_approval: %s did not start\n", host_program);
    StopHost();
    nftw(home, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 1;
  }

  printf("\n== 1. Main_Vork: a fixed-width approval over the secured link (port %d)\n", port);
  r = MainVork(host, port, answer);
  ShowHost(1);
  ShowMainVork(r, answer);
  Expect(r > 0 && strncmp(answer + 8, "0000", 4) == 0,
         "approved: the result is the answer's length, columns 9-12 hold answer code 0000");
  printf("  The reversal of the request is stored and armed until the POS confirms the sale.\n");
  Expect(Main_Confirm(section) == 1, "Main_Confirm: the sale is kept, the reversal deleted");

  printf("\n== 2. Vork_Approval: a key=value approval over the secured link\n");
  r = VorkApproval(host, port, answer, message);
  ShowHost(1);
  printf("  Vork_Approval returned %d\n", r);
  ShowText("answer_out (tag=value text):", answer);
  ShowText("msg_out:", message);
  Expect(r == 0 && strstr(answer, "R07=0000;") != NULL,
         "approved: result 0, R07 (answer code) 0000");

  printf("\n== 3. Main_Vork: the host receives the request and its answer is lost\n");
  r = MainVork(host, port, answer);
  ShowHost(1);
  ShowMainVork(r, answer);
  Expect(r == -99, "-99: the exchange broke after the request went out (LASTOK 9999)");
  Expect(Main_Confirm(section) == 1,
         "Main_Confirm after the failure keeps the reversal armed (LASTOK 9999)");
  printf("  The next Main_Vork call of the section sends the stored reversal first:\n");
  r = MainVork(host, port, answer);
  ShowHost(2);
  ShowMainVork(r, answer);
  Expect(r > 0 && strncmp(answer + 8, "0000", 4) == 0,
         "reversal sent and answered, then the new request approved");
  Main_Confirm(section);

  printf("\n== 4. Vork_Approval: a lost answer arms the automatic reversal\n");
  r = VorkApproval(host, port, answer, message);
  ShowHost(1);
  printf("  Vork_Approval returned %d\n", r);
  ShowText("msg_out:", message);
  Expect(r <= -2050 && r >= -2099, "a link error from -2050 to -2099: AUTOR becomes YES");
  printf("  The next Vork_Approval of the terminal sends the stored reversal first:\n");
  r = VorkApproval(host, port, answer, message);
  ShowHost(2);
  printf("  Vork_Approval returned %d\n", r);
  Expect(r == 0, "reversal sent (Vork_RollBack), then the new request approved");

  StopHost();
  if (keep_home) {
    printf("\nThe temporary HOME %s is kept.\n", home);
  } else {
    nftw(home, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  printf("\n%s\n", failures == 0 ? "All steps came out as described."
                                 : "Some steps did not come out as described.");
  return failures == 0 ? 0 : 1;
}
