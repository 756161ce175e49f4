// A library that does nothing: the benchmarks load copies of it to give the process as many
// loaded libraries as a large host has.
extern "C" __attribute__((visibility("default"))) int bench_filler_value() { return 1; }
