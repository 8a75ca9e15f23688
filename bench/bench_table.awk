# The Markdown table of bench/run.sh, from the figures it collected, one
# measurement a line:
#   unpaced|paced|window|command RUN ours|loop WALL_US CPU_US APP_US APP_RECORDS CHEM_US CHEM_RECORDS
#   window RUN memory IDLE_KIB PEAK_KIB
#   line WHOLE_S WAIT_S BYTES APP_S CHEM_S      (line_time)
#   sim_cost records N cpu_us C wakeups W wall_us T bare_cpu_us C0 bare_wakeups W0
#            bare_wall_us T0 line_us L line_percent P               (sim_cost)
#   idle SECONDS CPU_MS TICKS WAKEUPS STARTUP_MS (utility_probe.sh)
# Cells are medians with [min–max] over the runs; the ratios of ours to the
# plain loop are taken run by run, then summarised the same way.

$3 == "ours" || $3 == "loop" {
  kind = $1; run = $2; side = $3
  if (run > runs[kind]) runs[kind] = run
  seen[kind, run, side] = 1
  wallUs[kind, run, side] = $4; cpuUs[kind, run, side] = $5
  appUs[kind, run, side] = $6; chemUs[kind, run, side] = $8
  appRecords = $7; chemRecords = $9
}
$3 == "memory" { add("idle MiB", $4 / 1024); add("peak MiB", $5 / 1024) }
$1 == "line" { lineWhole = $2; lineWaits = $3; lineBytes = $4; lineApp = $5; lineChem = $6 }
$1 == "sim_cost" {
  simRecords = $3
  for (i = 4; i < NF; i += 2) add("sim " $i, $(i + 1))
}
$1 == "idle" { idleSeconds = $2; idleCpuMs = $3; idleTicks = $4; idleWakeUps = $5; startUpMs = $6 }

function add(series, value) { count[series]++; values[series, count[series]] = value }

# Sorts the series into sorted[1..n] and returns n.
function sort(series,   n, i, j, x) {
  n = count[series]
  for (i = 1; i <= n; i++) {
    x = values[series, i]
    for (j = i - 1; j >= 1 && sorted[j] > x; j--) sorted[j + 1] = sorted[j]
    sorted[j + 1] = x
  }
  return n
}

function median(series,   n) {
  n = sort(series)
  return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
}

# "median [min–max]"; the median alone for one value; "–" for none.
function spread(series, format,   n, text) {
  n = sort(series)
  if (n == 0) return "–"
  text = sprintf(format, median(series))
  if (n > 1) text = text " [" sprintf(format, sorted[1]) "–" sprintf(format, sorted[n]) "]"
  return text
}

function grouped(x,   digits, text) {
  digits = sprintf("%.0f", x)
  for (text = ""; length(digits) > 3; digits = substr(digits, 1, length(digits) - 3))
    text = "," substr(digits, length(digits) - 2) text
  return digits text
}

function verdict(met) { return met ? "met" : "**missed**" }

function row(measure, ours, loop, ratio, target, judged) {
  printf "| %s | %s | %s | %s | %s | %s |\n", measure, ours, loop, ratio, target, judged
}

# Per-run series of one kind, named "KIND SIDE WHAT" and "KIND ratio WHAT".
function collect(kind,   run, side, sides, s, k, o, l) {
  split("ours loop", sides, " ")
  for (run = 1; run <= runs[kind]; run++) {
    for (side in sides) {
      if (!seen[kind, run, sides[side]]) continue
      s = kind " " sides[side]
      k = kind SUBSEP run SUBSEP sides[side]
      add(s " app µs", appUs[k] / appRecords)
      add(s " app records/s", appRecords * 1e6 / appUs[k])
      add(s " chem µs", chemUs[k] / chemRecords)
      add(s " chem records/s", chemRecords * 1e6 / chemUs[k])
      add(s " cpu µs", cpuUs[k] / (appRecords + chemRecords))
      add(s " whole s", wallUs[k] / 1e6)
      add(s " app s", appUs[k] / 1e6)
      add(s " chem s", chemUs[k] / 1e6)
      if (kind == "paced") {
        add(s " whole %", 100 * lineWhole * 1e6 / wallUs[k])
        add(s " app %", 100 * lineApp * 1e6 / appUs[k])
        add(s " chem %", 100 * lineChem * 1e6 / chemUs[k])
      }
    }
    if (!seen[kind, run, "ours"] || !seen[kind, run, "loop"]) continue
    o = kind SUBSEP run SUBSEP "ours"
    l = kind SUBSEP run SUBSEP "loop"
    add(kind " ratio app", appUs[o] / appUs[l])
    add(kind " ratio chem", chemUs[o] / chemUs[l])
    byRun[kind] = byRun[kind] (byRun[kind] == "" ? "" : ", ") \
                  sprintf("%.2f/%.2f", appUs[o] / appUs[l], chemUs[o] / chemUs[l])
    add(kind " ratio cpu", cpuUs[o] / cpuUs[l])
    add(kind " ratio wall", wallUs[o] / wallUs[l])
  }
}

function transferCell(series) {
  if (!count[series " µs"]) return "–"
  return grouped(median(series " records/s")) " records/s; " spread(series " µs", "%.1f") " µs/record"
}

function transferRow(what, records, phase) {
  row("Unpaced line: " what ", " grouped(records) " records", transferCell("unpaced ours " phase),
      transferCell("unpaced loop " phase), spread("unpaced ratio " phase, "%.2f"), "≤ 1.3",
      count["unpaced ratio " phase] ? verdict(median("unpaced ratio " phase) <= 1.3) : "–")
}

function pacedCell(series, what) {
  if (!count[series " " what " s"]) return "–"
  return sprintf("%.2f s", median(series " " what " s")) ": " spread(series " " what " %", "%.2f") " %"
}

# The target holds for both sides: the utility and the plain loop each reach
# 99 % of the line's time.
function pacedRow(measure, lineSeconds, what, whole,   judged) {
  measure = measure sprintf(", line time %.2f s", lineSeconds)
  if (whole) measure = measure sprintf(" (%s bytes, %.3f s of it waits)", grouped(lineBytes), lineWaits)
  judged = "–"
  if (count["paced ours " what " %"] && count["paced loop " what " %"])
    judged = verdict(median("paced ours " what " %") >= 99 && median("paced loop " what " %") >= 99)
  row(measure, pacedCell("paced ours", what), pacedCell("paced loop", what),
      whole ? spread("paced ratio wall", "%.3f") : "–", "≥ 99 % each", judged)
}

function windowCell(side) {
  return spread("window " side " app µs", "%.1f") " and " spread("window " side " chem µs", "%.1f") \
         " µs/record; " spread("window " side " cpu µs", "%.1f") " µs processor time per record"
}

function commandCell(side) {
  return spread("command " side " app µs", "%.1f") " and " spread("command " side " chem µs", "%.1f") \
         " µs/record"
}

END {
  collect("unpaced")
  collect("paced")
  collect("window")
  collect("command")
  print "| Measure | kv7143-upgrade | Plain loop (baseline) | Ours / baseline | Target | Verdict |"
  print "|---|---|---|---|---|---|"
  if (runs["unpaced"]) {
    transferRow("application 512 KiB", appRecords, "app")
    transferRow("chemistry 128 KiB", chemRecords, "chem")
    row("Unpaced line: processor time of the sending thread, whole run per record",
        spread("unpaced ours cpu µs", "%.1f") " µs/record", spread("unpaced loop cpu µs", "%.1f") " µs/record",
        spread("unpaced ratio cpu", "%.2f"), "–", "–")
  }
  if (runs["paced"]) {
    pacedRow("115200 baud, whole upgrade from the application: wall time, efficiency", lineWhole,
             "whole", 1)
    pacedRow("115200 baud, application transfer alone", lineApp, "app", 0)
    pacedRow("115200 baud, chemistry transfer alone", lineChem, "chem", 0)
  }
  if (count["sim cpu_us"]) {
    row(sprintf("The simulated instrument alone, 115200 baud: its own cost per paced record " \
                "(sim_cost, %s records from the plain loop), and a bare responder's that only " \
                "waits as it does", grouped(simRecords)), "–",
        "simulator: " spread("sim cpu_us", "%.1f") " µs processor time, " \
        spread("sim wakeups", "%.2f") " wake-ups, the exchange " spread("sim wall_us", "%.0f") \
        " µs = " spread("sim line_percent", "%.2f") " % of its line time (" \
        sprintf("%.1f", median("sim line_us")) " µs); bare responder: " \
        spread("sim bare_cpu_us", "%.1f") " µs, " spread("sim bare_wakeups", "%.2f") \
        " wake-ups, " spread("sim bare_wall_us", "%.0f") " µs",
        "–", "< 10 µs", verdict(median("sim cpu_us") < 10))
  }
  if (idleSeconds) {
    percent = idleCpuMs / (idleSeconds * 10)
    row(sprintf("Idle on the Program page, %.0f s, offscreen", idleSeconds),
        sprintf("%.2f ms CPU = %.4f %% of one core; %d clock ticks; %d wake-ups " \
                "(start-up to idle: %.0f ms CPU)", idleCpuMs, percent, idleTicks, idleWakeUps, startUpMs),
        "–", "–", "< 0.1 %", verdict(percent < 0.1))
  }
  if (runs["window"]) {
    row("Peak resident memory (VmHWM) over an unpaced upgrade, under Xvfb",
        spread("peak MiB", "%.1f") " MiB (" spread("idle MiB", "%.1f") " MiB idle before Start)",
        "–", "–", "–", "–")
    row("The same upgrade, application and chemistry: the real executable with its window, " \
        "a process apart from the instrument", windowCell("ours"),
        windowCell("loop") " (in a process of its own)",
        spread("window ratio app", "%.2f") " and " spread("window ratio chem", "%.2f"),
        "≤ 1.10 each run", judgedByRun("window"))
  }
  if (runs["command"]) {
    row("The same upgrade by the command line (`--run`), application and chemistry, " \
        "a process apart from the instrument", commandCell("ours"),
        commandCell("loop") " (in a process of its own)",
        spread("command ratio app", "%.2f") " and " spread("command ratio chem", "%.2f"),
        "≤ 1.10 each run", judgedByRun("command"))
  }
  if (byRun["window"] != "" || byRun["command"] != "") print ""
  if (byRun["window"] != "") print "Window, ours / plain loop run by run (application/chemistry): " byRun["window"] "."
  if (byRun["command"] != "") print "Command line, ours / plain loop run by run (application/chemistry): " byRun["command"] "."
}

# Met when no run's ratio, application or chemistry, is above 1.10.
function judgedByRun(kind,   worst, n) {
  if (!count[kind " ratio app"]) return "–"
  n = sort(kind " ratio app")
  worst = sorted[n]
  n = sort(kind " ratio chem")
  if (sorted[n] > worst) worst = sorted[n]
  return verdict(worst <= 1.10)
}
