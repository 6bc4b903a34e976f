// The sources a read takes its bytes from (R memory, a regular file, an R
// connection), the one read callback that serves them all, and the looks for
// a pending interrupt while libxml2 parses.
//
// A parse runs on R's thread, and the read callback looks for an interrupt
// every 4 MiB of input. An R error must not long-jump through the parser's
// frames (it would leak what they hold), so the look runs as a top-level R
// context that catches the condition; the callback then reports an input
// error, the parser stops by itself, and the read raises the interrupt (or
// the error) once the parser is released.
//
// That answers Ctrl-C soon only while libxml2 keeps asking for input. One
// case makes it work for long without asking: before 2.12 it checks a start
// tag's attributes for duplicates pair by pair once the tag is read, which
// takes seconds for a tag of 100,000 attributes. So the callback watches for
// a long run of bytes without a ">" (no real message has one), and when it
// sees one the parse stops and starts again from the first byte on a worker
// thread that never calls R. R's thread then waits for it, looking for an
// interrupt every tenth of a second and after every 4 MiB the worker took,
// and reads R connections for it. Once an interrupt comes, the worker's next
// request for input fails; a worker that does not ask in time is left to
// finish and free its own work, and the read returns at once. Ordinary
// messages never pay for a thread, whose memory (a separate malloc arena)
// made the parse itself up to twice as slow.
#include "../quax.h"

// Rf_onintr, R's own way to raise a user interrupt, is declared with the
// graphics device interface, whose interrupt macros use it.
#include <R_ext/GraphicsEngine.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Bytes asked of a connection at a time.
static const int connection_chunk = 1 << 20;
// The longest run of bytes without a ">" parsed on R's thread: a start tag of
// this length holds at most a few thousand attributes, whose pairwise check
// takes milliseconds; a longer run goes to a worker.
static const size_t long_run = static_cast<size_t>(32) << 10;
// The parser's input limit, the largest int.
static const uint64_t input_limit = INT_MAX;

void record_stop(xml_call *call, int stop, const char *message) {
  if (call->stop != STOP_NONE) return;
  call->stop = stop;
  snprintf(call->stop_message, sizeof call->stop_message, "%s", message == NULL ? "" : message);
}

// The condition caught while R looked for an interrupt or read a connection.
static SEXP keep_condition(SEXP condition, void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  if (Rf_inherits(condition, "interrupt")) {
    record_stop(call, STOP_INTERRUPT, NULL);
  } else {
    const char *message = "";
    if (TYPEOF(condition) == VECSXP && XLENGTH(condition) > 0) {
      SEXP text = VECTOR_ELT(condition, 0);
      if (TYPEOF(text) == STRSXP && XLENGTH(text) > 0) message = Rf_translateChar(STRING_ELT(text, 0));
    }
    record_stop(call, STOP_ERROR, message);
  }
  return R_NilValue;
}

struct guarded_step {
  SEXP (*body)(void *);
  xml_call *call;
};

static SEXP check_interrupt_body(void *data) {
  (void) data;
  R_CheckUserInterrupt();
  return R_NilValue;
}

// Runs inside R_ToplevelExec: whatever R raises stays in this frame.
static void run_guarded(void *data) {
  guarded_step *step = static_cast<guarded_step *>(data);
  SEXP classes = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(classes, 0, Rf_mkChar("interrupt"));
  SET_STRING_ELT(classes, 1, Rf_mkChar("error"));
  R_tryCatch(step->body, step->call, classes, keep_condition, step->call, NULL, NULL);
  UNPROTECT(1);
}

// Runs `body` where an R error or interrupt cannot escape; false when it
// raised one, which is then recorded in the call's input.
static bool run_without_jump(xml_call *call, SEXP (*body)(void *)) {
  guarded_step step = {body, call};
  // Only a failure outside the caught region (R out of memory) gets here.
  if (!R_ToplevelExec(run_guarded, &step)) record_stop(call, STOP_ERROR, "R could not run while reading XML.");
  return call->stop == STOP_NONE;
}

bool poll_for_stop(xml_call *call) { return !run_without_jump(call, check_interrupt_body); }

// How long R's thread waits for the worker between two looks for an
// interrupt, and how long a stopped worker gets to let go before the read
// returns without it.
static const std::chrono::milliseconds watch_period(100);
static const std::chrono::milliseconds stop_grace(500);

static SEXP read_chunk_body(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  SEXP size = PROTECT(Rf_ScalarInteger(connection_chunk));
  SEXP what = PROTECT(Rf_mkString("raw"));
  SEXP expression = PROTECT(Rf_lang4(Rf_install("readBin"), call->input.connection, what, size));
  SET_VECTOR_ELT(call->input.chunk_holder, 0, Rf_eval(expression, R_BaseEnv));
  UNPROTECT(3);
  return R_NilValue;
}

parse_job *new_parse_job(void) { return new (std::nothrow) parse_job(); }

// Frees what the job still holds; never calls R, so either thread may run it.
void free_parse_job(parse_job *job) {
  // Freeing the parser releases its input, whose close callback closes the
  // file and empties the slot: the test below sees only a file the parser
  // never took over.
  if (job->parser != NULL) xmlFreeParserCtxt(job->parser);
  if (job->file != NULL) fclose(job->file);
  if (job->doc != NULL) xmlFreeDoc(job->doc);
  if (job->state.owner != NULL) free_document_owner(job->state.owner);
  if (job->reader != NULL) job->free_reader(job->reader);
  free(job->chunk);
  delete job;
}

// Leaves a job whose worker may still run: the worker frees it when it is
// done. Called with the lock held; the job must not be touched afterwards.
static void leave_job(parse_job *job) {
  job->stop_requested = true;
  job->abandoned = true;
  job->worker.detach();
  job->changed.notify_all();
}

// For release_call: whatever state an unwind left the job in, it is freed
// now or by its worker. Never calls R and never throws.
void release_parse_job(parse_job *job) {
  try {
    if (job->worker.joinable()) {
      std::unique_lock<std::mutex> guard(job->lock);
      if (!job->done) {
        leave_job(job);
        return;
      }
      guard.unlock();
      job->worker.join();
    }
    free_parse_job(job);
  } catch (...) {
    // The lock or the thread failed: leaking the job is all that is safe.
  }
}

extern "C" {

// Copies what fits of a memory source from `*position` on and moves it.
static size_t copy_out(const char *from, size_t total, size_t *position, char *buffer, int length) {
  size_t available = total - *position;
  size_t count = available < static_cast<size_t>(length) ? available : static_cast<size_t>(length);
  memcpy(buffer, from + *position, count);
  *position += count;
  return count;
}

// The limit holds for what streams in, not only for what was measured
// before: a compressed file, or a file that grows while it is read.
static bool past_limit(parse_job *job, size_t count) {
  if (static_cast<uint64_t>(count) <= input_limit - job->delivered) return false;
  job->too_large = true;
  return true;
}

static int read_on_worker(parse_job *job, char *buffer, int length) {
  std::unique_lock<std::mutex> guard(job->lock);
  // A stopped read stays stopped: every later request is an input error. A
  // left job no longer reads R's memory, which may be gone.
  if (job->stop_requested) return -1;
  if (length <= 0) return 0;

  size_t count = 0;
  if (job->kind == INPUT_MEMORY) {
    count = copy_out(job->bytes, job->length, &job->position, buffer, length);
  } else if (job->kind == INPUT_FILE) {
    guard.unlock();
    if (job->file == NULL) return 0;
    count = fread(buffer, 1, static_cast<size_t>(length), job->file);
    if (count == 0 && ferror(job->file)) return -1;
    guard.lock();
  } else {
    // R's thread reads the connection: ask it, and wait.
    while (job->chunk_position >= job->chunk_length && !job->chunk_end && !job->stop_requested) {
      job->chunk_wanted = true;
      job->changed.notify_all();
      job->changed.wait(guard);
    }
    if (job->stop_requested) return -1;
    count = copy_out(reinterpret_cast<const char *>(job->chunk), job->chunk_length, &job->chunk_position, buffer, length);
  }

  if (past_limit(job, count)) return -1;
  uint64_t before = job->delivered;
  job->delivered += count;
  if (job->delivered / input_poll_interval != before / input_poll_interval) {
    job->polls_due++;
    job->changed.notify_all();
  }
  return static_cast<int>(count);
}

static void serve_chunk(xml_call *call, parse_job *job);

// The length of the run of bytes without a ">" at the end of `bytes`, given
// the run before them.
static size_t run_after(const char *bytes, size_t count, size_t run_before) {
  for (size_t i = count; i > 0; i--)
    if (bytes[i - 1] == '>') return count - i;
  return run_before + count;
}

static int read_here(parse_job *job, char *buffer, int length) {
  xml_call *call = job->call;
  if (job->stop_requested) return -1;
  if (length <= 0) return 0;
  if (job->delivered >= job->next_poll) {
    job->next_poll = job->delivered + input_poll_interval;
    if (poll_for_stop(call)) {
      job->stop_requested = true;
      return -1;
    }
  }

  size_t count = 0;
  if (job->kind == INPUT_MEMORY) {
    count = copy_out(job->bytes, job->length, &job->position, buffer, length);
  } else if (job->kind == INPUT_FILE) {
    if (job->file == NULL) return 0;
    count = fread(buffer, 1, static_cast<size_t>(length), job->file);
    if (count == 0 && ferror(job->file)) return -1;
  } else {
    if (job->chunk_position >= job->chunk_length && !job->chunk_end) serve_chunk(call, job);
    if (job->stop_requested) return -1;
    count = copy_out(reinterpret_cast<const char *>(job->chunk), job->chunk_length, &job->chunk_position, buffer, length);
  }

  if (past_limit(job, count)) return -1;
  if (!job->raw_bytes) job->since_tag_end = run_after(buffer, count, job->since_tag_end);
  if (job->since_tag_end > long_run) {
    job->wants_worker = true;
    job->stop_requested = true;
    return -1;
  }
  job->delivered += count;
  return static_cast<int>(count);
}

int input_read_callback(void *context, char *buffer, int length) {
  parse_job *job = static_cast<parse_job *>(context);
  if (!job->on_worker) return read_here(job, buffer, length);
  try {
    return read_on_worker(job, buffer, length);
  } catch (...) {
    return -1;
  }
}

// libxml2 calls this when it lets go of its input. The file stays open: a
// parse may start again from its first byte, and free_parse_job closes it.
int input_close_callback(void *context) {
  (void) context;
  return 0;
}

}  // extern "C"

static void parse_on_worker(parse_job *job) {
  // libxml2's process-wide handlers are per thread in a threaded build.
  saved_error_handlers saved = mute_global_error_handlers();
  xmlDoc *doc = xmlCtxtReadIO(job->parser, input_read_callback, input_close_callback, job, NULL, NULL,
                              job->options);
  restore_global_error_handlers(&saved);
  bool abandoned = false;
  try {
    std::lock_guard<std::mutex> guard(job->lock);
    job->doc = doc;
    job->done = true;
    abandoned = job->abandoned;
    job->changed.notify_all();
  } catch (...) {
    // Cannot happen with a working lock; R's thread would wait for ever.
  }
  if (abandoned) free_parse_job(job);
}

// Starts the worker with every signal blocked, so that Ctrl-C and R's other
// signals reach R's thread.
static bool start_worker(parse_job *job) {
#ifndef _WIN32
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
#endif
  bool started = true;
  try {
    job->worker = std::thread(parse_on_worker, job);
  } catch (...) {
    started = false;
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &old, NULL);
#endif
  return started;
}

// Hands the parser the next chunk of the connection (none at its end).
static void serve_chunk(xml_call *call, parse_job *job) {
  bool read = run_without_jump(call, read_chunk_body);
  SEXP chunk = VECTOR_ELT(call->input.chunk_holder, 0);
  std::lock_guard<std::mutex> guard(job->lock);
  job->chunk_wanted = false;
  job->chunk_position = 0;
  job->chunk_length = 0;
  if (!read) {
    job->stop_requested = true;
  } else if (TYPEOF(chunk) != RAWSXP || XLENGTH(chunk) == 0) {
    job->chunk_end = true;
  } else {
    job->chunk_length = static_cast<size_t>(XLENGTH(chunk));
    memcpy(job->chunk, RAW(chunk), job->chunk_length);
  }
  job->changed.notify_all();
}

// R's side of the parse: waits for the worker, serves its connection reads
// and looks for an interrupt every watch period and for every stretch of
// input the worker took, until the worker is done or a stop was recorded.
// Holds C++ objects, so it never raises an R error: a stop is only recorded.
static void watch_parse(xml_call *call, parse_job *job) {
  uint64_t polls_done = 0;
  for (;;) {
    bool finished, wanted, poll;
    {
      std::unique_lock<std::mutex> guard(job->lock);
      bool woken = job->changed.wait_for(guard, watch_period, [job, polls_done] {
        return job->done || job->chunk_wanted || job->polls_due > polls_done;
      });
      finished = job->done;
      wanted = job->chunk_wanted && !job->done;
      poll = !woken || job->polls_due > polls_done;
      if (job->polls_due > polls_done) polls_done++;
      // Looks owed for input already taken are made before the end, so each
      // stretch of input is followed by one look, as if it were read here.
      if (finished && job->polls_due > polls_done) finished = false;
    }
    if (poll && poll_for_stop(call)) return;
    if (wanted) serve_chunk(call, job);
    if (call->stop != STOP_NONE) return;
    if (finished) return;
  }
}

// Asks the worker to stop and waits a little for it; a worker still busy
// after that is left to finish and free the job itself.
static void stop_parse(xml_call *call, parse_job *job) {
  std::unique_lock<std::mutex> guard(job->lock);
  job->stop_requested = true;
  job->changed.notify_all();
  if (!job->changed.wait_for(guard, stop_grace, [job] { return job->done; })) {
    leave_job(job);
    call->job = NULL;
    return;
  }
  guard.unlock();
  job->worker.join();
}

static void parse_here(xml_call *call, parse_job *job) {
  job->call = call;
  job->next_poll = input_poll_interval;
  saved_error_handlers saved = mute_global_error_handlers();
  job->doc = xmlCtxtReadIO(job->parser, input_read_callback, input_close_callback, job, NULL, NULL, job->options);
  restore_global_error_handlers(&saved);
}

// Parses, on R's thread or, for an input with a long run without a tag end,
// again on a worker; returns once the parse is over, or has been left to the
// worker (then call->job is NULL and a stop is recorded).
void run_parse(xml_call *call, parse_job *job) {
  parse_here(call, job);
  if (!job->wants_worker || call->stop != STOP_NONE) return;
  // The parser starts over (xmlCtxtReadIO resets it) with an empty index.
  if (job->doc != NULL) {
    xmlFreeDoc(job->doc);
    job->doc = NULL;
  }
  document_owner *owner = job->state.owner;
  if (owner != NULL) {
    for (int kind = 0; kind < STRUCTURE_KIND_COUNT; kind++) {
      free(owner->nodes[kind]);
      owner->nodes[kind] = NULL;
      owner->counts[kind] = 0;
      owner->capacities[kind] = 0;
    }
    free(owner->facts);
    owner->facts = NULL;
    owner->items = 0;
  }
  job->state.index_failed = false;
  job->state.parse_error[0] = '\0';
  if (job->reader != NULL && !job->reset_reader(job->reader)) {
    record_stop(call, STOP_ERROR, "Cannot allocate memory for the data.");
    return;
  }
  restart_input(call, job);
  if (call->stop != STOP_NONE) return;
  job->on_worker = true;
  // A left worker runs this library's code after the call returned.
  keep_library_mapped();
  if (!start_worker(job)) {
    record_stop(call, STOP_ERROR, "Cannot start a thread to parse XML.");
    return;
  }
  try {
    watch_parse(call, job);
    if (call->stop != STOP_NONE) {
      stop_parse(call, job);
    } else {
      job->worker.join();
    }
  } catch (...) {
    record_stop(call, STOP_ERROR, "Cannot watch the XML parser's thread.");
    release_parse_job(job);
    call->job = NULL;
  }
}

// Raises what stopped the parse, once the worker has let go of it (or was
// left with it): R's own interrupt, or the R error whose message the read
// kept.
void raise_stop(xml_call *call) {
  if (call->stop == STOP_NONE) return;
  if (call->job != NULL) {
    free_parse_job(call->job);
    call->job = NULL;
  }
  if (call->stop == STOP_INTERRUPT) {
    Rf_onintr();
    // Reached only if R holds interrupts back just now: the call fails all the same.
    Rf_error("The call was interrupted.");
  }
  Rf_error("%s", call->stop_message);
}

// Opens a regular file for reading, or fails with the open message. Nothing
// else is read: a pipe or a device could block for ever or never end, and a
// directory has no bytes to parse. Opening without blocking keeps a pipe with
// no writer from stalling the open itself.
void open_input_file(xml_call *call, const char *utf8_path, const char *native_path) {
#ifdef _WIN32
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path, -1, NULL, 0);
  if (units == 0) Rf_error("Cannot convert the XML file name to UTF-16.");
  wchar_t *wide_path = reinterpret_cast<wchar_t *>(R_alloc(static_cast<size_t>(units), sizeof(wchar_t)));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path, -1, wide_path, units) == 0)
    Rf_error("Cannot convert the XML file name to UTF-16.");
  struct _stat64 status;
  if (_wstat64(wide_path, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
    Rf_error("Cannot open XML file: %s", native_path);
  call->job->file = _wfopen(wide_path, L"rb");
  if (call->job->file == NULL) Rf_error("Cannot open XML file: %s", native_path);
  if (static_cast<uint64_t>(status.st_size) > input_limit)
    Rf_error("XML input exceeds libxml2's memory input limit.");
#else
  // R's convention: file names are handed to the system in the native encoding.
  (void) utf8_path;
  int fd;
  do {
    fd = open(native_path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Rf_error("Cannot open XML file: %s", native_path);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    Rf_error("Cannot open XML file: %s", native_path);
  }
  call->job->file = fdopen(fd, "rb");
  if (call->job->file == NULL) {
    close(fd);
    Rf_error("Cannot open XML file: %s", native_path);
  }
  // Measured before a byte is read; the callback enforces the limit as well.
  if (static_cast<uint64_t>(status.st_size) > input_limit)
    Rf_error("XML input exceeds libxml2's memory input limit.");
#endif
}

// True when the file starts as a gzip, bzip2 or xz stream does; the file is
// left at its start.
bool is_compressed_file(FILE *file) {
  unsigned char head[6] = {0, 0, 0, 0, 0, 0};
  size_t got = fread(head, 1, sizeof head, file);
  rewind(file);
  if (got >= 2 && head[0] == 0x1f && head[1] == 0x8b) return true;
  if (got >= 3 && memcmp(head, "BZh", 3) == 0) return true;
  static const unsigned char xz[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  return got == 6 && memcmp(head, xz, 6) == 0;
}

static SEXP open_connection_body(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  SEXP path = VECTOR_ELT(call->input.chunk_holder, 2);
  SEXP mode = PROTECT(Rf_mkString("rb"));
  SEXP expression = PROTECT(Rf_lang3(Rf_install("gzfile"), path, mode));
  SET_VECTOR_ELT(call->input.chunk_holder, 1, Rf_eval(expression, R_BaseEnv));
  UNPROTECT(2);
  return R_NilValue;
}

// A compressed regular file, already checked and open as the job's file, is
// read through an R connection that decompresses as the parser asks for
// bytes, so the whole text is never held. R's thread reads it for the worker,
// a chunk at a time. The connection is kept in the holder's second element and
// closed by close_input_connection once the parse is over.
void open_input_connection(xml_call *call, SEXP path, const char *native_path) {
  parse_job *job = call->job;
  fclose(job->file);
  job->file = NULL;
  job->chunk = static_cast<unsigned char *>(malloc(connection_chunk));
  if (job->chunk == NULL) Rf_error("Cannot allocate a buffer for the XML input.");
  SET_VECTOR_ELT(call->input.chunk_holder, 2, path);
  if (!run_without_jump(call, open_connection_body)) {
    if (call->stop == STOP_INTERRUPT) return;
    Rf_error("Cannot open XML file: %s", native_path);
  }
  call->input.connection = VECTOR_ELT(call->input.chunk_holder, 1);
  job->kind = INPUT_CONNECTION;
}

static SEXP close_connection_body(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  SEXP expression = PROTECT(Rf_lang2(Rf_install("close"), call->input.connection));
  Rf_eval(expression, R_BaseEnv);
  UNPROTECT(1);
  return R_NilValue;
}

void close_input_connection(xml_call *call) {
  if (call->input.connection == NULL) return;
  run_without_jump(call, close_connection_body);
  call->input.connection = NULL;
}

// Takes the input back to its first byte for a parse that starts again: the
// memory from its start, the file rewound, the connection opened anew.
void restart_input(xml_call *call, parse_job *job) {
  job->position = 0;
  job->delivered = 0;
  job->since_tag_end = 0;
  job->stop_requested = false;
  job->wants_worker = false;
  if (job->kind == INPUT_FILE && job->file != NULL && fseek(job->file, 0, SEEK_SET) != 0)
    record_stop(call, STOP_ERROR, "Cannot read the XML file again from its start.");
  if (job->kind == INPUT_CONNECTION) {
    close_input_connection(call);
    job->chunk_length = 0;
    job->chunk_position = 0;
    job->chunk_end = false;
    if (call->stop == STOP_NONE && !run_without_jump(call, open_connection_body)) {
      if (call->stop == STOP_NONE) record_stop(call, STOP_ERROR, "Cannot open the XML file again.");
      return;
    }
    call->input.connection = VECTOR_ELT(call->input.chunk_holder, 1);
  }
}
