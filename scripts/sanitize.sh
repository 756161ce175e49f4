#!/bin/sh
# The readers', exports' and state images' tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for a short fixed time, in a clang build
# of its own (build-asan, or SANITIZE_BUILD_DIR).
# Last, the tests of instances on threads under ThreadSanitizer, in a clang build of their own.
#
#   FUZZ_SECONDS=600 ./scripts/sanitize.sh     # longer fuzzing (default 20 s a target)
#   SANITIZE_JOBS=3 ./scripts/sanitize.sh      # fewer compilers and fuzzers at a time
#
# Without SANITIZE_JOBS, CMAKE_BUILD_PARALLEL_LEVEL sets the compilers and CTEST_PARALLEL_LEVEL
# the test programs and fuzzers at a time (each every core when it is not set).
#
# A finding of a fuzzer is written to build-asan/fuzz-findings/<target>/; keep it as a
# reproducer in fuzz/reproducers/<target>/ once mended.
set -e
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
build="${SANITIZE_BUILD_DIR:-build-asan}"
jobs="${SANITIZE_JOBS:-${CTEST_PARALLEL_LEVEL:-$(nproc)}}"
build_jobs="${SANITIZE_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"

# Every test program but the longest sweeps and runs: the readers', the system record's, the
# runtimes', the libraries' and the units' own tests, the exports of every unit (Torkvale's unit and
# step tests, whose package comes with them and with the misuse probes), their misuse (handles
# checked while other threads run instances of their own too, and the set of live handles looked up
# while it grows), the units in a host with its own locale, floating-point environment and signals,
# calling them from its exit-time code, ending its process with threads inside their exports or
# ending one of its threads inside an export, loading copies side by side, running instances on
# threads at once, the packages' rules, Quellmark's state images and every unit's exports in every
# state; the longest first. Left to the CTest suite, each taking minutes of a core here: the
# packages' sweeps of call orders, of runs in one process and of stop times, the README's commands,
# the vehicle's co-simulation, the sweep of Torkvale's integer parameters, and DASKR's and the
# two-phase fluids' and gases' tests. The tests of the heap after unloading (host_unload_tests, and
# data_unload_tests, which this build leaves out) are not among them: they read the C library's heap
# figures, which the sanitizers' allocator does not keep. The stand-in's tests (cosim_unit_tests)
# unload each copy, so that what a unit leaves behind at its unload shows as a leak.
tests="torkvale_unit_tests quellmark_unit_tests host_environment_tests quellmark_sweep_tests
  host_exit_time_tests host_exit_threads_tests host_cancel_threads_tests misuse_probe_tests
  host_signal_tests package_tests state_table_tests powertrain_variable_step_tests
  cosim_unit_tests quellmark_kernel_tests thermohydraulic_tests fuzz_corpus_tests twophase_tests
  fp_trap_copies_tests host_copies_tests host_threads_tests rydmoor_unit_tests libeng_tests
  gas_library_tests ostrand_unit_tests concurrent_handles_tests live_set_tests
  powertrain_jacobian_blocks_tests powertrain_description_tests data_tests
  powertrain_evaluation_tests solvers_dassl_tests powertrain_jacobian_column_tests
  mechanical_signal_tests core_slave_tests ostrand_model_tests steering_runtime_tests
  solvers_lsoda_tests steering_cosim_tests powertrain_data_tests solvers_linearisation_tests
  libtr_sync_crank_tests core_protocol_tests torkvale_step_tests steering_integrator_tests
  steering_blocks_tests mechanical_library_tests steering_cosim_unit_tests core_streams_tests
  transmission_gear_tests core_tests steering_arrays_tests steering_model_tests
  gas_flow_loss_tests solvers_cfddp_tests core_params_tests solvers_autolinear_tests
  steering_curves_tests solvers_matrix_tests solvers_fixedstep_tests solvers_sparskit_tests
  steering_settings_tests steering_sparse_tests cosim_layer_tests core_runparams_tests
  steering_homotopy_tests driver_source_tests libeng_alloc_tests powertrain_global_alloc_tests
  solvers_sparse_choice_tests core_alloc_tests core_params_edge_tests driver_model_tests"
# The longest of them, each minutes long here, run in shards (below).
sharded="torkvale_unit_tests quellmark_unit_tests host_environment_tests quellmark_sweep_tests
  host_exit_threads_tests"
fuzzers="table_files units_text global_params_xml global_params_legacy parameter_set fluid_transfer
  response_surface jacobian_files linear_analysis state_image"

# -O1 with line tables: quick to build, fast enough to fuzz, readable reports. Warnings are
# errors here as in build/: clang warns of what GCC does not see. A tree configured before
# without them is configured again with them.
[ -f $build/CMakeCache.txt ] ||
  CC=clang CXX=clang++ cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DPROJECT_SANITIZE=ON -DPROJECT_FUZZ=ON -DWARNINGS_AS_ERRORS=ON
grep -q '^WARNINGS_AS_ERRORS:BOOL=ON$' $build/CMakeCache.txt ||
  cmake -S . -B $build -DWARNINGS_AS_ERRORS=ON
targets="$tests"
for f in $fuzzers; do targets="$targets fuzz_$f"; done
# shellcheck disable=SC2086
cmake --build $build -j"$build_jobs" --target $targets

# Each test program runs whole, in one process: starting the sanitizers' runtime for every
# single test would cost more than the tests. The sharded ones run in as many shards as there
# are jobs, each a process of its own with GoogleTest's sharding (test k of a program in shard
# k mod n), so that the longest programs do not keep a job busy long after the others; a shard
# takes its program's place in the list. A small quarantine keeps the memory warm. As many
# programs and shards run at a time as there are jobs, the longest (listed first) starting first.
export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=16"
# A test program loads a fresh copy of a unit for nearly every test and keeps it loaded, and
# each copy takes a few bytes of the loader's static TLS (the C++ runtime linked into it and
# the export guard's thread pointer): room for a few hundred copies instead of the default's
# few dozen.
export GLIBC_TUNABLES="glibc.rtld.optional_static_tls=16384"
export UBSAN_OPTIONS="print_stacktrace=1"
export build jobs
# A run is a program, or a shard of one as <program>.shard<k>; its log and status are named so.
runs=""
# shellcheck disable=SC2086
for t in $tests; do
  if [ "$jobs" -gt 1 ] && printf '%s\n' $sharded | grep -qx "$t"; then
    k=0
    while [ $k -lt "$jobs" ]; do
      runs="$runs $t.shard$k"
      k=$((k + 1))
    done
  else
    runs="$runs $t"
  fi
done
for r in $runs; do rm -f "$build/$r.status"; done
for t in $sharded; do rm -f "$build/$t".shard*.log "$build/$t".shard*.status; done
# shellcheck disable=SC2086,SC2016
printf '%s\n' $runs | xargs -P "$jobs" -n 1 sh -c '
  t="${1%.shard*}"
  program="$(find "$build" -name "$t" -type f -perm -u+x | head -n 1)"
  if [ "$t" = "$1" ]; then
    "$program" --gtest_brief=1 > "$build/$1.log" 2>&1
  else
    # Every passed test named in the log, for the check that the shards ran them all.
    GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="${1##*.shard}" "$program" > "$build/$1.log" 2>&1
  fi
  if [ $? -eq 0 ]; then
    echo passed > "$build/$1.status"
  else
    echo failed > "$build/$1.status"
  fi' sh
failed=""
for r in $runs; do
  case "$r" in
    *.shard*) name="${r%.shard*} (shard $((${r##*.shard} + 1)) of $jobs)" ;;
    *) name="$r" ;;
  esac
  if [ "$(cat "$build/$r.status" 2>/dev/null)" = passed ]; then
    echo "sanitized $name: $(grep -E '^\[  PASSED  \]' "$build/$r.log")"
  else
    echo "sanitized $name: FAILED"
    tail -n 80 "$build/$r.log"
    failed="$failed $r"
  fi
done
# The shards of a program passed, together, exactly the tests that it lists (but the disabled).
for t in $sharded; do
  [ -f "$build/$t.shard0.log" ] || continue
  program="$(find "$build" -name "$t" -type f -perm -u+x | head -n 1)"
  "$program" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
    grep -v DISABLED_ | sort > "$build/$t.listed"
  cat "$build/$t".shard*.log | sed -n 's/^\[       OK \] \([^ ]*\) (.*/\1/p' | grep -v DISABLED_ |
    sort > "$build/$t.passed"
  if cmp -s "$build/$t.listed" "$build/$t.passed"; then
    echo "sanitized $t: its $(wc -l < "$build/$t.listed") tests passed in $jobs shards"
  else
    echo "sanitized $t: the shards did not pass exactly its tests (< listed, > passed):"
    diff "$build/$t.listed" "$build/$t.passed" | grep '^[<>]' | head -n 40
    failed="$failed $t"
  fi
done
[ -z "$failed" ] || { echo "failed under the sanitizers:$failed"; exit 1; }

# Each fuzzer starts from its seeds and reproducers, in a scratch copy of the seeds, with a
# fixed random seed so that a CI run explores the same inputs each time.
status=0
run_fuzzer() {
  name="$1"
  work="$build/fuzz-work/$name"
  findings="$build/fuzz-findings/$name"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp fuzz/corpus/"$name"/* "$work"/
  extra=""
  [ -d fuzz/reproducers/"$name" ] && extra="fuzz/reproducers/$name"
  # A restored state can leave Quellmark's integrator crawling up to its step limit, which
  # takes tens of seconds under the sanitizers; that is an answer, not a hang.
  limit=30
  [ "$name" = state_image ] && limit=90
  # shellcheck disable=SC2086
  if $build/fuzz/fuzz_"$name" "$work" $extra -max_total_time="$seconds" -seed=1 -max_len=4096 \
      -timeout="$limit" -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$findings/" > "$work.log" 2>&1; then
    echo "fuzz $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $name: FINDING"
    tail -n 60 "$work.log"
    return 1
  fi
}
# As many fuzzers at a time as there are cores.
running=0
pids=""
for f in $fuzzers; do
  run_fuzzer "$f" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    for p in $pids; do wait "$p" || status=1; done
    pids=""
    running=0
  fi
done
for p in $pids; do wait "$p" || status=1; done

# ThreadSanitizer, in a clang build of its own (build-tsan, or THREAD_SANITIZE_BUILD_DIR) that
# builds only what its two programs need: instances of Quellmark and Ostrand on threads of one
# host at once, while the main thread makes and frees instances and states (host_threads_tests),
# and the steering runtime's reports of instances on threads, each inside an export of its own
# (steering_runtime_tests, the runtime's other tests with them). The first report of a race ends
# a program and fails the step.
tsan="${THREAD_SANITIZE_BUILD_DIR:-build-tsan}"
[ -f "$tsan"/CMakeCache.txt ] ||
  CC=clang CXX=clang++ cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DPROJECT_THREAD_SANITIZE=ON -DWARNINGS_AS_ERRORS=ON
tsan_tests="host_threads_tests steering_runtime_tests"
# shellcheck disable=SC2086
cmake --build "$tsan" -j"$build_jobs" --target $tsan_tests
tsan_pids=""
for t in $tsan_tests; do
  program="$(find "$tsan" -name "$t" -type f -perm -u+x | head -n 1)"
  TSAN_OPTIONS="halt_on_error=1" "$program" --gtest_brief=1 > "$tsan/$t.log" 2>&1 &
  tsan_pids="$tsan_pids $!"
done
# shellcheck disable=SC2086
set -- $tsan_pids
for t in $tsan_tests; do
  if wait "$1" && ! grep -q "ThreadSanitizer" "$tsan/$t.log"; then
    echo "thread-sanitized $t: $(grep -E '^\[  PASSED  \]' "$tsan/$t.log")"
  else
    echo "thread-sanitized $t: FAILED"
    tail -n 80 "$tsan/$t.log"
    status=1
  fi
  shift
done
exit $status
