// Paths that can be read only once: a pipe, a FIFO, a character device
// (/dev/stdin, a terminal) or a process substitution (/dev/fd/63). The
// readers take a path's bytes more than once: the format is told from the
// first bytes before the reader opens the path again, and the SDMX-CSV
// scanner and fread() each read the whole file. So such a path is copied
// whole, once, into a temporary regular file, which the R side then reads
// like any other file and removes (R/streams.R).
//
// The copy stops on Ctrl-C and on R's time limits, also while the writer
// sends nothing for ever. A blocking open or read would wait in the kernel,
// out of reach of both (R's signal handler lets the system call start
// again). So the path is opened without blocking and waited on with poll()
// a tenth of a second at a time, with a look for an interrupt after each
// wait and a tenth of a second after the last look while bytes flow. A FIFO
// opened this way before any writer has come reads as ended, but poll()
// reports it only once a writer has come (Linux does; the BSDs keep a
// writer count for the same purpose), so the end is taken from a read only
// after poll() said there is something to read.
#include "../quax.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Bytes read at a time: a pipe holds 64 KiB, a terminal a line.
static const size_t stream_chunk = static_cast<size_t>(1) << 16;
// The longest wait without a look for an interrupt, in milliseconds.
static const int look_period = 100;

// The record of one copy: the stream and the copy are closed by its
// clean-up, whichever way the routine ends. `io` only records what a look
// for an interrupt caught (poll_for_stop), to be raised once both are closed.
struct stream_call {
  xml_call io;
  int fd;           // the stream, -1 once closed
  FILE *copy;       // the temporary file
};
static_assert(std::is_trivially_destructible<stream_call>::value, "stream_call must survive a long jump");

static void release_stream_call(void *data, Rboolean jump) {
  (void) jump;
  stream_call *call = static_cast<stream_call *>(data);
#ifndef _WIN32
  if (call->fd >= 0) close(call->fd);
#endif
  call->fd = -1;
  if (call->copy != NULL) fclose(call->copy);
  call->copy = NULL;
}

#ifndef _WIN32

// What cannot be read twice. A socket is listed for completeness: open()
// refuses one, and the reader then names the path it cannot open.
static bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode); }

// Opens the path as a stream, or leaves call->fd at -1 when it is none (a
// regular file, a folder, a block device, nothing) or cannot be opened:
// then it is read as it is, and the reader names what is wrong with it.
static void open_stream(stream_call *call, const char *native_path) {
  struct stat status;
  if (stat(native_path, &status) != 0 || !is_stream(status.st_mode)) return;
  do {
    call->fd = open(native_path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  } while (call->fd < 0 && errno == EINTR);
  // The path may have changed between the two looks.
  if (call->fd >= 0 && (fstat(call->fd, &status) != 0 || !is_stream(status.st_mode))) {
    close(call->fd);
    call->fd = -1;
  }
}

// Copies the stream into call->copy until its end, a stop (recorded in
// call->io) or more than `limit` bytes (then *over is set). Gives the
// bytes copied.
static double copy_bytes(stream_call *call, double limit, bool *over, const char *shown_path) {
  using clock = std::chrono::steady_clock;
  char *buffer = R_alloc(stream_chunk, 1);
  double copied = 0;
  struct pollfd wanted;
  wanted.fd = call->fd;
  wanted.events = POLLIN;
  // A descriptor poll() cannot wait on (POLLNVAL) is read in short naps.
  bool pollable = true;
  clock::time_point last_look = clock::now();
  for (;;) {
    if (pollable) {
      wanted.revents = 0;
      int ready = poll(&wanted, 1, look_period);
      if (ready > 0 && (wanted.revents & POLLNVAL) != 0) pollable = false;
      // Nothing yet, or a signal (Ctrl-C) cut the wait short: look.
      if (ready <= 0) {
        if (ready < 0 && errno != EINTR) Rf_error("Cannot read file: %s", shown_path);
        last_look = clock::now();
        if (poll_for_stop(&call->io)) return copied;
        continue;
      }
    }
    ssize_t got = read(call->fd, buffer, stream_chunk);
    if (got == 0) return copied;
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) Rf_error("Cannot read file: %s", shown_path);
      if (!pollable) {
        struct timespec nap = {0, 10 * 1000 * 1000};
        nanosleep(&nap, NULL);
      }
    } else {
      copied += static_cast<double>(got);
      if (copied > limit) {
        *over = true;
        return copied;
      }
      if (fwrite(buffer, 1, static_cast<size_t>(got), call->copy) != static_cast<size_t>(got))
        Rf_error("Cannot write the temporary copy of %s.", shown_path);
    }
    if (clock::now() - last_look >= std::chrono::milliseconds(look_period)) {
      last_look = clock::now();
      if (poll_for_stop(&call->io)) return copied;
    }
  }
}

#endif

static SEXP copy_stream(void *data) {
  stream_call *call = static_cast<stream_call *>(data);
  check_string(call->io.args[0], "path");
  check_string(call->io.args[1], "target");
  SEXP limit_arg = call->io.args[2];
  double limit = TYPEOF(limit_arg) == REALSXP && XLENGTH(limit_arg) == 1 ? REAL(limit_arg)[0] : R_NaN;
  if (ISNAN(limit) || limit < 0) Rf_error("`limit` must be one number of at least 0.");
#ifdef _WIN32
  // No FIFOs or character devices to speak of: every path is read as it is.
  return R_NilValue;
#else
  const char *native_path = Rf_translateChar(STRING_ELT(call->io.args[0], 0));
  const char *native_target = Rf_translateChar(STRING_ELT(call->io.args[1], 0));
  open_stream(call, native_path);
  if (call->fd < 0) return R_NilValue;
  call->copy = fopen(native_target, "wb");
  if (call->copy == NULL) Rf_error("Cannot write the temporary copy of %s.", native_path);
  bool over = false;
  double copied = copy_bytes(call, limit, &over, native_path);
  close(call->fd);
  call->fd = -1;
  int closed = fclose(call->copy);
  call->copy = NULL;
  raise_stop(&call->io);
  if (closed != 0) Rf_error("Cannot write the temporary copy of %s.", native_path);
  return Rf_ScalarReal(over ? -1 : copied);
#endif
}

extern "C" {

// Copies the stream at `path` into the file `target`: the bytes copied, -1
// when the stream gave more than `limit` bytes (the copy then stops), or
// NULL when `path` is no stream and should be read as it is.
SEXP quax_stream_copy(SEXP path, SEXP target, SEXP limit) {
  stream_call call;
  memset(&call, 0, sizeof call);
  call.io.stop = STOP_NONE;
  call.io.args[0] = path;
  call.io.args[1] = target;
  call.io.args[2] = limit;
  call.io.args[3] = R_NilValue;
  call.fd = -1;
  return R_UnwindProtect(copy_stream, &call, release_stream_call, &call, NULL);
}

}  // extern "C"
