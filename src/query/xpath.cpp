// XPath 1.0 selection of elements from a start element.
#include "../quax.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

static SEXP no_selection(bool first) { return first ? R_NilValue : Rf_allocVector(VECSXP, 0); }

static void require_element(const xmlNode *node) {
  if (node->type != XML_ELEMENT_NODE)
    Rf_error("Only element nodes are supported by the native XML XPath interface.");
}

// An expression may cost at most this many passes over its document (libxml2
// counts a step per node visited and per operation). Ordinary selections stay
// far below it; one whose cost grows with the square of the document (say
// "//a/following-sibling::a") meets it early, after time in proportion to the
// document, instead of running for hours. A small document gets the allowance
// of a document of a few thousand items.
static const uint64_t xpath_passes = 64;
static const uint64_t xpath_minimum_items = 4096;

// libxml2 has the operation limit from 2.9.11 on; earlier releases evaluate
// without one.
static void limit_xpath_cost(xmlXPathContext *context, const document_owner *owner) {
#if LIBXML_VERSION >= 20911
  uint64_t items = owner->items < xpath_minimum_items ? xpath_minimum_items : owner->items;
  uint64_t limit = items > UINT64_MAX / xpath_passes ? UINT64_MAX : items * xpath_passes;
  // opLimit is an unsigned long, 32 bits on Windows.
  context->opLimit = limit > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(limit);
  context->opCount = 0;
#else
  (void) context;
  (void) owner;
#endif
}

static bool cost_limit_reached(const xmlXPathContext *context) {
#if LIBXML_VERSION >= 20911
  return context->opLimit != 0 && context->opCount >= context->opLimit;
#else
  (void) context;
  return false;
#endif
}

// Evaluation on a large document runs on a worker thread while R's thread
// looks for an interrupt (or a time limit) every tenth of a second; once one
// comes, the context's operation limit is lowered under the worker's feet, so
// libxml2 stops at its next step and the interrupt is raised after it
// returned. Below this size the cost bound alone keeps an evaluation short.
static const uint64_t threaded_items = static_cast<uint64_t>(1) << 17;

struct xpath_job {
  xmlXPathContext *context;
  const xmlChar *path;
  xmlXPathObject *result;
  bool done;
  std::mutex lock;
  std::condition_variable finished;
};

static void evaluate_job(xpath_job *job) {
  // libxml2's process-wide handlers are per thread in a threaded build.
  saved_error_handlers saved = mute_global_error_handlers();
  xmlXPathObject *result = xmlXPathEvalExpression(job->path, job->context);
  restore_global_error_handlers(&saved);
  std::lock_guard<std::mutex> guard(job->lock);
  job->result = result;
  job->done = true;
  job->finished.notify_one();
}

// Holds C++ objects, so it never raises an R error: an interrupt is only
// recorded in the call, and raised by the caller.
static xmlXPathObject *evaluate_watched(xml_call *call, const xmlChar *path) {
#if LIBXML_VERSION >= 20911
  xpath_job job;
  job.context = call->xpath_ctx;
  job.path = path;
  job.result = NULL;
  job.done = false;
  try {
    std::thread worker(evaluate_job, &job);
    bool stopping = false;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(job.lock);
        if (job.finished.wait_for(guard, std::chrono::milliseconds(100), [&job] { return job.done; })) break;
      }
      if (!stopping && poll_for_stop(call)) {
        stopping = true;
        // The worker reads the limit at every step; a word-sized store is seen whole.
        *static_cast<volatile unsigned long *>(&call->xpath_ctx->opLimit) = 1;
      }
    }
    worker.join();
    return job.result;
  } catch (...) {
    // No thread could be started: evaluate here.
  }
#endif
  saved_error_handlers saved = mute_global_error_handlers();
  xmlXPathObject *result = xmlXPathEvalExpression(path, call->xpath_ctx);
  restore_global_error_handlers(&saved);
  return result;
}

SEXP select_xpath(xml_call *call) {
  xmlNode *start = node_of(call->args[0]);
  const xmlChar *path = xml_name(check_string(call->args[1], "path"));
  bool first = check_flag(call->args[2], "first");
  if (start == NULL) return no_selection(first);
  SEXP document = document_handle_of(call->args[0]);

  call->xpath_ctx = xmlXPathNewContext(start->doc);
  if (call->xpath_ctx == NULL) Rf_error("Cannot allocate an XPath context.");
  // Relative paths start at the element; absolute ones still at the document.
  call->xpath_ctx->node = start;
  // A faulty expression is reported by our own message only: its diagnostic
  // must reach neither the console nor another package's handlers.
  call->xpath_ctx->error = ignore_structured_error;
  call->xpath_ctx->userData = NULL;
  const document_owner *owner = static_cast<const document_owner *>(R_ExternalPtrAddr(document));
  limit_xpath_cost(call->xpath_ctx, owner);
  if (owner->items >= threaded_items) {
    call->xpath_result = evaluate_watched(call, path);
    raise_stop(call);
  } else {
    saved_error_handlers saved = mute_global_error_handlers();
    call->xpath_result = xmlXPathEvalExpression(path, call->xpath_ctx);
    restore_global_error_handlers(&saved);
  }
  if (call->xpath_result == NULL && cost_limit_reached(call->xpath_ctx))
    Rf_error("XPath expression is too costly for this document.");
  if (call->xpath_result == NULL || call->xpath_result->type != XPATH_NODESET)
    Rf_error("Invalid node-selection XPath expression.");

  const xmlNodeSet *set = call->xpath_result->nodesetval;
  if (set == NULL) return no_selection(first);
  if (first) {
    if (set->nodeNr == 0) return R_NilValue;
    require_element(set->nodeTab[0]);
    return make_node_handle(set->nodeTab[0], document);
  }

  SEXP list = PROTECT(Rf_allocVector(VECSXP, set->nodeNr));
  for (int i = 0; i < set->nodeNr; i++) {
    require_element(set->nodeTab[i]);
    SET_VECTOR_ELT(list, i, make_node_handle(set->nodeTab[i], document));
    if (i % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return list;
}
