# Sourced by the scripts (after setting $here): what follows from a build target.
# QV_TARGET is i686 (the product, PE32, build/) or x86_64 (a test build of the same sources
# for machines that run no 32-bit programs, build-x64/). QV_BUILD overrides the folder.
qv_check_target() {
  case "$1" in i686|x86_64) ;; *) echo "unknown target '$1' (i686 or x86_64)" >&2; return 1 ;; esac
}
qv_triple() { echo "$1-w64-mingw32"; }
qv_default_build() { case "$1" in i686) echo "$here/build" ;; x86_64) echo "$here/build-x64" ;; esac; }
qv_build_dir() { echo "${QV_BUILD:-$(qv_default_build "$1")}"; }
# Whether this machine executes 32-bit programs, as scripts/setup found out (yes/no).
qv_machine_facts="$here/build/machine"
qv_runs_32bit() { [ "$(cat "$qv_machine_facts/runs-32bit" 2>/dev/null)" = yes ]; }
