# Shared set-up of the comparison scripts: the build folder, the benchmark program named by
# the caller ($bench_name), and the large symbol-table file, generated on first use.
#   bench_name=kestrix_bench_x; default_runs=N; source "$(dirname "$0")/common.sh"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-$default_runs}"
gen="$build/bench/kestrix_gen_bigsym"
bench="$build/bench/$bench_name"
data="$here/data"
file="$data/bigsym.elf"

for tool in "$gen" "$bench"; do
  [ -x "$tool" ] || { echo "missing $tool: build the bench targets first" >&2; exit 1; }
done
command -v eu-readelf >/dev/null || { echo "eu-readelf not found (elfutils)" >&2; exit 1; }
mkdir -p "$data"
[ -f "$file" ] || "$gen" "$file"
