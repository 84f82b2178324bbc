# The rows of host_path_bench runs (build,stream, then the program's fields)
# set side by side: per build, stream, size and width, the sessions' medians,
# the spread (largest / smallest) of their median cycles, the cycle in copy
# units, processor time and the handover's figures per frame (summed over
# the sessions, since Wine counts thread time in 10 ms ticks), the 64-bit
# overhead in copies, and the server requests per frame counted by
# count_server_requests.awk (the file named in the variable counts).
function median(list,   n, a, i, j, t) {
  n = split(list, a, " ")
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)]
}
function extreme(list, largest,   n, a, i, e) {
  n = split(list, a, " ")
  e = a[1] + 0
  for (i = 2; i <= n; i++) if ((largest && a[i] + 0 > e) || (!largest && a[i] + 0 < e)) e = a[i] + 0
  return e
}
function perFrame(key, field, unit) {
  return sum[key, field] < 0 || sum[key, "frames"] == 0 ? "" : sprintf("%.0f", sum[key, field] * unit / sum[key, "frames"])
}
BEGIN {
  FS = ","
  while (counts != "" && (getline line < counts) > 0) {
    split(line, c, ",")
    requests[c[1] "," c[2] "," c[3] "," c[4]] = sprintf("%.2f / %.2f", c[5], c[6])
  }
}
# Fields: build, stream, then bits, size and the program's own (kHeader).
$3 == "bits" { for (i = 3; i <= NF; i++) col[$i] = i; next }
NF > 10 {
  key = $1 "," $2 "," $4 "," $3
  if (!(key in n)) order[++keys] = key
  n[key]++
  for (f in col) if (f != "bits" && f != "size") v[key, f] = v[key, f] " " $(col[f])
  cycle = $(col["cycle_us"])
  copies[key] = copies[key] " " cycle / $(col["copy_us"])
  cold[key] = cold[key] " " cycle / $(col["cold_copy_us"])
  sum[key, "frames"] += $(col["frames"])
  split("host_cpu_ms stream_cpu_ms helper_cpu_ms writer_spin_us reader_spin_us writer_slept reader_slept wakes lent in_place", summed, " ")
  for (i in summed) {
    x = $(col[summed[i]]) + 0
    if (x < 0 || sum[key, summed[i]] < 0) sum[key, summed[i]] = -1; else sum[key, summed[i]] += x
  }
}
END {
  printf "%-8s %-10s %-6s %-4s %3s %8s %7s %7s %7s %8s %8s %9s %9s %9s %10s %10s %8s %6s %6s %8s %13s %13s %13s %8s\n",
         "build", "stream", "size", "bits", "n", "cycle_us", "spread", "copies", "cold", "copy_us", "cold_us",
         "latency", "host_cpu", "strm_cpu", "helper_cpu", "spin_w/r", "slept", "wakes", "lent", "in_place",
         "requests h/a", "over_copies", "over_cold", "init_ms"
  for (k = 1; k <= keys; k++) {
    key = order[k]
    split(key, p, ",")
    cyc = median(v[key, "cycle_us"])
    spread = extreme(v[key, "cycle_us"], 1) / extreme(v[key, "cycle_us"], 0)
    over = overCold = ""
    if (p[4] == "64") {
      base = p[1] "," p[2] "," p[3] ",32"
      if (base in n) {
        over = sprintf("%+.2f", (cyc - median(v[base, "cycle_us"])) / median(v[key, "copy_us"]))
        overCold = sprintf("%+.2f", (cyc - median(v[base, "cycle_us"])) / median(v[key, "cold_copy_us"]))
      }
    }
    spin = perFrame(key, "writer_spin_us", 1) "/" perFrame(key, "reader_spin_us", 1)
    slept = sum[key, "writer_slept"] < 0 ? "" : sprintf("%.2f", (sum[key, "writer_slept"] + sum[key, "reader_slept"]) / sum[key, "frames"])
    wakes = sum[key, "wakes"] < 0 ? "" : sprintf("%.2f", sum[key, "wakes"] / sum[key, "frames"])
    lent = sum[key, "lent"] < 0 ? "" : sprintf("%.0f%%", 100 * sum[key, "lent"] / sum[key, "frames"])
    inPlace = sum[key, "in_place"] < 0 ? "" : sprintf("%.0f%%", 100 * sum[key, "in_place"] / sum[key, "frames"])
    printf "%-8s %-10s %-6s %-4s %3d %8.0f %7.2f %7.2f %7.2f %8.0f %8.0f %9.0f %9s %9s %10s %10s %8s %6s %6s %8s %13s %13s %13s %8.0f\n",
           p[1], p[2], p[3], p[4], n[key], cyc, spread, median(copies[key]), median(cold[key]),
           median(v[key, "copy_us"]), median(v[key, "cold_copy_us"]), median(v[key, "latency_us"]),
           perFrame(key, "host_cpu_ms", 1000), perFrame(key, "stream_cpu_ms", 1000), perFrame(key, "helper_cpu_ms", 1000),
           spin, slept, wakes, lent, inPlace, requests[key], over, overCold, median(v[key, "first_init_ms"])
  }
}
