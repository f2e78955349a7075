// The AddressSanitizer settings of the fuzz targets, for speed; ASAN_OPTIONS still overrides
// each of them. A finding is run again with the defaults to see where its memory came from.
//   malloc_context_size=0   no stack trace at every allocation (a quarter of an input's cost)
//   quarantine_size_mb=16   freed memory comes back sooner, still long after one input's use
//   max_malloc_fill_size=0  new memory is not filled with 0xbe first: the filling only makes
//                           a read of uninitialized memory likelier to show, which is
//                           MemorySanitizer's work
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=0:quarantine_size_mb=16:max_malloc_fill_size=0";
}
