# The wineserver requests of a host_path_bench run under WINEDEBUG=+server
# between the two events it opens around its timed frames, per frame: those
# of the host's thread (the one that opened them) and those of every thread
# of the run (the bridge's helper included). Prints "host,all" per frame.
BEGIN { frames = frames ? frames : 300 }
/open_event\( .*norv-bench-stream-begins/ { counting = 1; host = substr($1, 1, 4); next }
/open_event\( .*norv-bench-stream-ends/ { counting = 0; next }
counting && /^[0-9a-f]+: [a-z_]+\( / {
  all++
  if (substr($1, 1, 4) == host) mine++
}
END { printf "%.2f,%.2f\n", mine / frames, all / frames }
