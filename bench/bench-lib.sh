# Sourced by the benchmark scripts (after setting $here): which build they measure and how.
#   bench_init DEFAULT   target from QV_TARGET (default: i686 where this machine runs 32-bit
#                        programs, else x86_64), folder from QV_BUILD (default: $here/DEFAULT for
#                        i686, $here/DEFAULT-x64 for x86_64); sets target, build, triple, cc,
#                        cxx, zlib and out (the benchmark programs' folder)
#   bench_build T...     builds those CMake targets (and the Wine prefix) in $build
#   bench_screen         a private X screen; on exit the build's wineserver ends, then the screen
# Every Wine call goes through $build/wine-run.
. "$here/scripts/target-lib.sh"
. "$here/scripts/xvfb-lib.sh"

bench_init() {
  local folder=$1 cached
  bench="bench/$(basename "$0")"
  if [ -n "${QV_TARGET:-}" ]; then target=$QV_TARGET
  elif qv_runs_32bit; then target=i686
  else target=x86_64
  fi
  qv_check_target "$target"
  if [ "$target" = x86_64 ]; then folder="$folder-x64"; fi
  build="${QV_BUILD:-$here/$folder}"
  if [ "$target" = i686 ] && ! qv_runs_32bit; then
    echo "$bench: the i686 build cannot run here: this machine runs no 32-bit programs" \
         "(as scripts/setup found, $qv_machine_facts/runs-32bit); QV_TARGET=x86_64 measures the test build" >&2
    exit 1
  fi
  cached=$(sed -n 's/^QV_TARGET:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$cached" ] && [ "$cached" != "$target" ]; then
    echo "$bench: $build is the $cached build, not $target: name a $target folder in QV_BUILD" >&2
    exit 1
  fi
  triple=$(qv_triple "$target")
  cc="$triple-gcc-posix"
  cxx="$triple-g++-posix"
  zlib="/usr/$triple/lib/libz.a"
  out="$build/bench"
  mkdir -p "$out"
  echo "$bench: $target build in $build"
}

bench_build() {
  if ! QV_TARGET="$target" QV_BUILD="$build" "$here/scripts/build" "$@" >"$out/build.log" 2>&1; then
    tail -n 30 "$out/build.log" >&2
    echo "$bench: building $* in $build failed (whole log: $out/build.log)" >&2
    exit 1
  fi
}

bench_screen() {
  qv_start_xvfb
  trap '"$build/wine-run" --server -k >/dev/null 2>&1 || true; qv_stop_xvfb' EXIT
}
