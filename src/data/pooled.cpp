// Character columns kept as an index into a table of strings.
//
// A data message repeats its values: every observation of a series carries
// the series' key and attributes, and an observation attribute or a time
// period takes a few hundred values over millions of rows. Made into plain
// character vectors, a million rows cost R a million pointers a column,
// which it must allocate, fill, write one by one and scan at every garbage
// collection. Here a column is the index the reader built anyway (one
// number a row, shared by every column that takes its value from the
// series) and a table with one R string per distinct value.
//
// To R it is an ordinary character vector: element access reads through the
// index, and anything that asks for the vector's memory (or writes to it)
// gets a plain vector, made once and kept. It has no serialization methods,
// so saveRDS() writes it as a plain character vector that reads back
// without this package.
#include "data.h"

#include <R_ext/Altrep.h>

#include <cstdlib>

static R_altrep_class_t pooled_class;

// data1: list(index, table). The index is an external pointer to the row
// store of one uint32_t a row (positions in the table), whose tag holds the
// row count as a double. data2: the plain vector once made, else NULL.

static SEXP index_of(SEXP x) { return VECTOR_ELT(R_altrep_data1(x), 0); }
static SEXP table_of(SEXP x) { return VECTOR_ELT(R_altrep_data1(x), 1); }
static const row_store *positions_of(SEXP x) {
  return static_cast<const row_store *>(R_ExternalPtrAddr(index_of(x)));
}

// A plain vector with the same elements.
static SEXP plain_copy(SEXP x, R_xlen_t length) {
  SEXP table = table_of(x);
  const row_store *positions = positions_of(x);
  SEXP plain = PROTECT(Rf_allocVector(STRSXP, length));
  const SEXP *strings = STRING_PTR_RO(table);
  uint64_t visits = 0;
  for (R_xlen_t i = 0; i < length; i++) {
    count_visit(&visits);
    SET_STRING_ELT(plain, i, strings[row_code(positions, static_cast<size_t>(i))]);
  }
  UNPROTECT(1);
  return plain;
}

extern "C" {

static void free_index(SEXP pointer) {
  free_row_store(static_cast<row_store *>(R_ExternalPtrAddr(pointer)));
  R_ClearExternalPtr(pointer);
}

static R_xlen_t pooled_length(SEXP x) {
  return static_cast<R_xlen_t>(REAL(R_ExternalPtrTag(index_of(x)))[0]);
}

// The plain vector, made on first need and kept in data2.
static SEXP plain_of(SEXP x) {
  SEXP plain = R_altrep_data2(x);
  if (plain != R_NilValue) return plain;
  plain = PROTECT(plain_copy(x, pooled_length(x)));
  R_set_altrep_data2(x, plain);
  UNPROTECT(1);
  return plain;
}

static SEXP pooled_elt(SEXP x, R_xlen_t i) {
  SEXP plain = R_altrep_data2(x);
  if (plain != R_NilValue) return STRING_ELT(plain, i);
  return STRING_ELT(table_of(x), static_cast<R_xlen_t>(row_code(positions_of(x), static_cast<size_t>(i))));
}

static void pooled_set_elt(SEXP x, R_xlen_t i, SEXP value) {
  SET_STRING_ELT(plain_of(x), i, value);
}

static void *pooled_dataptr(SEXP x, Rboolean writeable) {
  (void) writeable;
  return const_cast<SEXP *>(STRING_PTR_RO(plain_of(x)));
}

static const void *pooled_dataptr_or_null(SEXP x) {
  SEXP plain = R_altrep_data2(x);
  return plain == R_NilValue ? NULL : STRING_PTR_RO(plain);
}

// A copy is a plain vector: whoever copies means to change it.
static SEXP pooled_duplicate(SEXP x, Rboolean deep) {
  (void) deep;
  SEXP plain = R_altrep_data2(x);
  if (plain != R_NilValue) return Rf_duplicate(plain);
  return plain_copy(x, pooled_length(x));
}

static Rboolean pooled_inspect(SEXP x, int pre, int deep, int pvec, void (*inspect_sub)(SEXP, int, int, int)) {
  (void) pre;
  (void) deep;
  (void) pvec;
  (void) inspect_sub;
  Rprintf(" QUAXdata pooled strings: %.0f rows, %.0f distinct values%s\n", static_cast<double>(pooled_length(x)),
          static_cast<double>(XLENGTH(table_of(x))), R_altrep_data2(x) == R_NilValue ? "" : ", made plain");
  return TRUE;
}

}  // extern "C"

SEXP new_pooled_index(R_xlen_t length) {
  SEXP count = PROTECT(Rf_ScalarReal(static_cast<double>(length)));
  SEXP index = PROTECT(R_MakeExternalPtr(NULL, count, R_NilValue));
  R_RegisterCFinalizerEx(index, free_index, TRUE);
  UNPROTECT(2);
  return index;
}

SEXP new_pooled_strings(SEXP index, SEXP table) {
  SEXP parts = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(parts, 0, index);
  SET_VECTOR_ELT(parts, 1, table);
  SEXP x = R_new_altrep(pooled_class, parts, R_NilValue);
  UNPROTECT(1);
  return x;
}

void register_pooled_strings(DllInfo *dll) {
  pooled_class = R_make_altstring_class("quax_pooled_strings", "QUAXdata", dll);
  R_set_altrep_Length_method(pooled_class, pooled_length);
  R_set_altrep_Duplicate_method(pooled_class, pooled_duplicate);
  R_set_altrep_Inspect_method(pooled_class, pooled_inspect);
  R_set_altvec_Dataptr_method(pooled_class, pooled_dataptr);
  R_set_altvec_Dataptr_or_null_method(pooled_class, pooled_dataptr_or_null);
  R_set_altstring_Elt_method(pooled_class, pooled_elt);
  R_set_altstring_Set_elt_method(pooled_class, pooled_set_elt);
}
