/* Sizes, offsets, table slots, identifiers and constants of the C headers, gathered by a C
 * translation unit for the C++ test that holds them against the runtime's own. */
#ifndef OSTREL_TESTS_C_VIEW_H
#define OSTREL_TESTS_C_VIEW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CViewLayout {
  const char* name;
  size_t value; /* a size or an offset, in bytes */
} CViewLayout;

typedef struct CViewSlot {
  const char* name;
  size_t index; /* position in the function table */
} CViewSlot;

typedef struct CViewIid {
  const char* name;
  const void* iid; /* 16 bytes */
} CViewIid;

typedef struct CViewConstant {
  const char* name;
  long long value;
} CViewConstant;

typedef struct CView {
  const CViewLayout* layouts;
  size_t layout_count;
  const CViewSlot* slots;
  size_t slot_count;
  const CViewIid* iids;
  size_t iid_count;
  const CViewConstant* constants;
  size_t constant_count;
} CView;

CView c_view(void);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_TESTS_C_VIEW_H */
