# Sourced by the install checks. wait_main_window <program> <title> <pid> <tries> <pause>:
# prints xwininfo's line for the program's main window once it is mapped, or nothing when the
# program ends or the tries run out. A main window is at least 800 x 600: the skin's failure
# message box has the same title but is small.
wait_main_window() {
    local program=$1 title=$2 pid=$3 tries=$4 pause=$5 line=""
    for _ in $(seq 1 "$tries"); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\": (\"$program\"" |
               awk '{ if (match($0, / [0-9]+x[0-9]+\+/)) { split(substr($0, RSTART + 1,
                      RLENGTH - 2), s, "x"); if (s[1] >= 800 && s[2] >= 600) { print; exit } } }')
        [ -n "$line" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep "$pause"
    done
    printf '%s' "$line"
}
