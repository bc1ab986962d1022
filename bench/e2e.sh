#!/usr/bin/env bash
# The whole path from a document to the printer, every way in, side by side: Ghostscript
# rendering the pages alone (the yardstick), qvprint, a CUPS queue (a private cupsd, file:
# device), the printer application (ipptool Print-Job, file: device), and two printers of one
# application printing at once. For PDFs of 1, 20 and 200 pages (text pages with a photo page
# every fourth page, made here) it reports medians of the time to the first byte at the device,
# to the last byte, the peak memory (resident sets summed over the processes of the path), the
# processor time of the path (which load hardly changes), and the ratios against Ghostscript
# alone.
#
# Usage: bench/e2e.sh BUILD_DIR [--runs N] [--quick] [--pages "1 20 200"] [--page-groups N]
#   BUILD_DIR   a build tree with the driver, the printer application and the benchmarks built
#   --runs N    runs of each way (default 5); the median is reported
#   --quick     one run each of 1 and 20 pages: a smoke run, not a measurement
#   --pages L   the page counts to measure
#   --page-groups N
#               every way renders with N Ghostscripts (QV_PAGE_GROUPS=N: 1, or 2 for odd and
#               even pages side by side); without it each job decides by the idle processors
# Every daemon is private: 127.0.0.1 and a free port, every folder under a temporary folder,
# stopped at the end by its process id.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '/^# Usage/,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
runs=5
pages_list="1 20 200"
while [ $# -gt 0 ]; do
    case $1 in
        --runs)
            if [ $# -lt 2 ] || [[ ! $2 =~ ^[1-9][0-9]*$ ]]; then
                echo "e2e: --runs N" >&2
                exit 2
            fi
            runs=$2
            shift 2
            ;;
        --quick) runs=1; pages_list="1 20"; shift ;;
        --pages) [ $# -ge 2 ] || exit 2; pages_list=$2; shift 2 ;;
        --page-groups)
            if [ $# -lt 2 ] || [[ ! $2 =~ ^[12]$ ]]; then
                echo "e2e: --page-groups 1|2" >&2
                exit 2
            fi
            export QV_PAGE_GROUPS=$2
            shift 2
            ;;
        *) echo "e2e: unknown argument: $1" >&2; exit 2 ;;
    esac
done

bin=$build/bin
model=pw5100
for program in "$bin/qv_bench_e2e_watch" "$bin/qv_bench_photo" "$bin/qvoptions" "$bin/qvrunjob" \
    "$bin/qvppdgen" "$bin/rastertoquorvel" "$bin/pdftoquorvel" "$bin/quorvel-printer-app" \
    "$build/Printers/$model/inf/rasterfilter"; do
    [ -x "$program" ] || { echo "e2e: $program is not built" >&2; exit 1; }
done
for tool in gs ipptool lpadmin; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 1; }
done
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || { echo "e2e: cupsd is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-e2e.XXXXXX")
chmod 755 "$work"  # the spooler's filters run as another user
cupsd_pid=
app_pid=
stop() {  # pid
    kill -TERM "$1" 2>/dev/null || return 0
    wait "$1" 2>/dev/null || true
}
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    [ -z "$cupsd_pid" ] || stop "$cupsd_pid"
    [ -z "$app_pid" ] || stop "$app_pid"
    rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
    local port
    for ((try = 0; try < 50; try++)); do
        port=$((20000 + RANDOM % 30000))
        # Nothing answers there now.
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}
wait_port() {  # port seconds
    local end=$((SECONDS + $2))
    while [ "$SECONDS" -lt "$end" ]; do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# ---------------------------------------------------------------------------------------
# Documents: A4 text pages in Times, and every fourth page a photo (a 1240 x 1754 picture
# filling the page). Ghostscript writes each picture of the PDF once.
"$bin/qv_bench_photo" 1240 1754 >"$work/photo.ppm"
header=$(head -c 64 "$work/photo.ppm" | head -n 3 | wc -c)
tail -c "+$((header + 1))" "$work/photo.ppm" >"$work/photo.rgb"
make_document() {  # pages file
    {
        printf '%%!PS\n/Times-Roman findfont 10 scalefont setfont\n'
        printf '/photo { gsave 36 36 translate 523 770 scale 1240 1754 8 [1240 0 0 -1754 0 1754]\n'
        printf '  (%s) (r) file false 3 colorimage grestore } def\n' "$work/photo.rgb"
        awk -v pages="$1" 'BEGIN {
            state = 7
            n = split("the of and to in is that for it as was with be by on not this are or " \
                "from at which but have an they printer paper toner raster driver page colour " \
                "resolution duplex tray network spooler document", w, " ")
            for (p = 1; p <= pages; p++) {
                if (p % 4 == 0) { print "photo showpage"; continue }
                for (l = 0; l < 66; l++) {
                    line = ""
                    while (length(line) < 95) {
                        state = (state * 16807) % 2147483647
                        line = line w[1 + int(state / 2147483647 * n)] " "
                    }
                    printf "72 %d moveto (%s) show\n", 770 - l * 11, line
                }
                print "showpage"
            }
        }'
    } >"$work/doc.ps"
    gs -q -dSAFER -dBATCH -dNOPAUSE "--permit-file-read=$work/photo.rgb" -sDEVICE=pdfwrite \
        -sPAPERSIZE=a4 -sOutputFile="$2" "$work/doc.ps"
    chmod 644 "$2"
}

# ---------------------------------------------------------------------------------------
# The printers root, the PPD and the CUPS programs as the spooler's user can read them.
root=$work/Printers
mkdir -p "$root"
cp -rL "$build/Printers/$model" "$root/"
chmod -R a+rX "$root"
"$bin/qvppdgen" -o "$work/$model.ppd" "$root" "$model"
chmod 644 "$work/$model.ppd"

# A private cupsd with the driver's filter.
cups=$work/cups
mkdir -p "$cups"/{serverroot,spool/tmp,cache,log,state,serverbin,out}
for sub in filter backend daemon; do
    mkdir -p "$cups/serverbin/$sub"
    for entry in /usr/lib/cups/"$sub"/*; do
        [ -e "$entry" ] && ln -s "$entry" "$cups/serverbin/$sub/"
    done
done
for filter in rastertoquorvel pdftoquorvel; do
    rm -f "$cups/serverbin/filter/$filter"
    cp "$bin/$filter" "$cups/serverbin/filter/"
done
chmod -R a+rX "$cups"
chmod 777 "$cups/out"
cups_port=$(free_port)
cat >"$cups/serverroot/cupsd.conf" <<EOF
Listen 127.0.0.1:$cups_port
LogLevel warn
Browsing No
DefaultPolicy open
<Policy open>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Location />
  Order allow,deny
  Allow all
</Location>
EOF
cat >"$cups/serverroot/cups-files.conf" <<EOF
ServerRoot $cups/serverroot
ServerBin $cups/serverbin
DataDir /usr/share/cups
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
Printcap $cups/printcap
FileDevice Yes
EOF
# cupsd gives its filters only the environment it is told to.
[ -z "${QV_PAGE_GROUPS:-}" ] || echo "SetEnv QV_PAGE_GROUPS $QV_PAGE_GROUPS" >>"$cups/serverroot/cups-files.conf"
"$cupsd" -f -c "$cups/serverroot/cupsd.conf" -s "$cups/serverroot/cups-files.conf" \
    >"$cups/log/cupsd.out" 2>&1 &
cupsd_pid=$!
wait_port "$cups_port" 20 || { cat "$cups/log/"* >&2; echo "e2e: cupsd did not start" >&2; exit 1; }
CUPS_SERVER=127.0.0.1:$cups_port lpadmin -p bench -E -v "file://$cups/out/job" -P "$work/$model.ppd"

# A private printer application with two printers.
app=$work/app
mkdir -p "$app/state" "$app/one" "$app/two"
chmod 777 "$app/one" "$app/two"
app_port=$(free_port)
export QUORVEL_PRINTER_APP_DIR=$app/state QUORVEL_PRINTERS_ROOT=$root
"$bin/quorvel-printer-app" server -o "server-port=$app_port" -o listen-hostname=127.0.0.1 \
    -o log-level=warn -o "log-file=$app/app.log" -o "file-device-folder=$app" \
    >"$app/server.out" 2>&1 &
app_pid=$!
wait_port "$app_port" 20 || { cat "$app/server.out" >&2; echo "e2e: the application did not start" >&2; exit 1; }
for printer in one two; do
    "$bin/quorvel-printer-app" add -d "$printer" -v "file://$app/$printer" -m "quorvel_$model" \
        >/dev/null
done

# Print-Job, then the job's state until it has ended; fails unless the job completed.
cat >"$work/print.test" <<'EOF'
{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name bench
  ATTR mimeMediaType document-format application/pdf
  FILE $filename
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
{
  NAME "Wait for the end"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR name requesting-user-name bench
  DELAY "0,0.05"
  STATUS successful-ok
  EXPECT job-state OF-TYPE enum WITH-VALUE >6 REPEAT-LIMIT 100000 REPEAT-NO-MATCH
  EXPECT job-state WITH-VALUE 9
}
EOF
print_ipp() {  # uri document
    ipptool -f "$2" "$1" "$work/print.test" >/dev/null
}
print_two() {  # document
    local one two status=0
    print_ipp "ipp://127.0.0.1:$app_port/ipp/print/one" "$1" &
    one=$!
    print_ipp "ipp://127.0.0.1:$app_port/ipp/print/two" "$1" &
    two=$!
    wait "$one" || status=1
    wait "$two" || status=1
    return "$status"
}
export -f print_ipp print_two
export work app_port

# ---------------------------------------------------------------------------------------
# One run of one way: "first_ms last_ms end_ms peak_kb bytes status cpu_ms".
# The yardstick renders exactly as the driver has Ghostscript render: whole A4 pages in one bitmap,
# allocated on huge pages.
gs_args=(-q -dSAFER -dBATCH -dNOPAUSE -sstdout=%stderr -sDEVICE=ppmraw -r300 -g2480x3508
    "-dMaxBitmap=$((3 * 2480 * 3508 * 9 / 8))" -dFIXEDMEDIA -dFitPage -sOutputFile=-)
gs=(env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 gs)
watch=("$bin/qv_bench_e2e_watch")
# One command runs as it is, without a shell; two at once run in a new shell, which gets the
# functions exported above.
# shellcheck disable=SC2016
run_way() {  # way document
    local doc=$2
    case $1 in
        gsnull) "${watch[@]}" -- "${gs[@]}" "${gs_args[@]}" -f "$doc" ;;
        gs) "${watch[@]}" --stdout -- "${gs[@]}" "${gs_args[@]}" -f "$doc" ;;
        gs2)
            # What the machine gives two jobs at once with no driver at all: the ceiling of the
            # two printers' row.
            "${watch[@]}" -- bash -c '"$@" >/dev/null & "$@" >/dev/null; status=$?
                wait $! && exit "$status"' _ "${gs[@]}" "${gs_args[@]}" -f "$doc"
            ;;
        qvprint)
            rm -rf "$work/qvprint"
            mkdir -p "$work/qvprint"
            "${watch[@]}" --watch "$work/qvprint" -- \
                "$repo/scripts/qvprint" --build "$build" --root "$root" -O "$work/qvprint/job" "$doc"
            ;;
        cups)
            rm -f "$cups/out/job"
            "${watch[@]}" --watch "$cups/out" --tree "$cupsd_pid" -- \
                ipptool -f "$doc" "ipp://127.0.0.1:$cups_port/printers/bench" "$work/print.test"
            ;;
        app)
            rm -f "$app/one/"*
            "${watch[@]}" --watch "$app/one" --tree "$app_pid" -- \
                ipptool -f "$doc" "ipp://127.0.0.1:$app_port/ipp/print/one" "$work/print.test"
            ;;
        app2)
            rm -f "$app/one/"* "$app/two/"*
            "${watch[@]}" --watch "$app/one" --watch "$app/two" --tree "$app_pid" -- \
                bash -c 'print_two "$1"' _ "$doc"
            ;;
    esac
}
median() {  # "values..."
    tr ' ' '\n' <<<"$1" | awk 'NF' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ways=(gsnull gs gs2 qvprint cups app app2)
declare -A label=([gsnull]="Ghostscript alone, to /dev/null" [gs]="Ghostscript alone, into a pipe"
    [gs2]="two Ghostscripts at once, to /dev/null" [qvprint]="qvprint -O" [cups]="CUPS queue"
    [app]="printer application" [app2]="two printers at once")
table=$work/table.md
{
    echo "| pages | way | first byte s | last byte s | pages/s | x Ghostscript | first byte x Ghostscript | peak MB | CPU s | CPU x Ghostscript |"
    echo "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$table"
declare -A first last peak end cpu
for pages in $pages_list; do
    doc=$work/doc-$pages.pdf
    make_document "$pages" "$doc"
    echo "== $pages pages ($(($(stat -c %s "$doc") / 1024)) KiB PDF), $runs runs" >&2
    for ((r = 1; r <= runs; r++)); do
        for way in "${ways[@]}"; do
            read -r f l e p b s c <<<"$(run_way "$way" "$doc")"
            if [ "$s" != 0 ] || { [ "$b" = 0 ] && [ "$way" != gsnull ] && [ "$way" != gs2 ]; }; then
                echo "e2e: $way failed on $pages pages (status $s, $b bytes)" >&2
                exit 1
            fi
            echo "  run $r $way: first $f ms, last $l ms, end $e ms, peak $p KB, $b bytes, CPU $c ms" >&2
            first[$way]+="$f "
            last[$way]+="$l "
            peak[$way]+="$p "
            end[$way]+="$e "
            cpu[$way]+="$c "
        done
    done
    # The yardsticks: the end of Ghostscript rendering to /dev/null, and its first byte into a
    # pipe (page 1 rendered).
    gs_last=$(median "${end[gsnull]}")
    gs_first=$(median "${first[gs]}")
    gs_cpu=$(median "${cpu[gsnull]}")
    for way in "${ways[@]}"; do
        read -r f <<<"$(median "${first[$way]}")"
        read -r l <<<"$(median "${last[$way]}")"
        read -r p <<<"$(median "${peak[$way]}")"
        read -r e <<<"$(median "${end[$way]}")"
        read -r c <<<"$(median "${cpu[$way]}")"
        case $way in gsnull | gs2) l=$e ;; esac
        # Two printers print twice the pages: their ratio is the time per page.
        awk -v pages="$pages" -v l="${label[$way]}" -v f="$f" -v t="$l" -v p="$p" \
            -v gf="$gs_first" -v gl="$gs_last" -v c="$c" -v gc="$gs_cpu" -v two="$(case $way in app2 | gs2) echo 2 ;; *) echo 1 ;; esac)" \
            'BEGIN {
                fs = f < 0 ? "-" : sprintf("%.2f", f / 1e3)
                fr = f < 0 ? "-" : sprintf("%.2f", f / gf)
                printf "| %d | %s | %s | %.2f | %.1f | %.2f%s | %s | %.0f | %.2f | %.2f%s |\n", pages, l,
                    fs, t / 1e3, pages * two / (t / 1e3), t / two / gl,
                    two == 2 ? " per page" : "", fr, p / 1024, c / 1e3, c / two / gc,
                    two == 2 ? " per page" : "" }' >>"$table"
        first[$way]='' last[$way]='' peak[$way]='' end[$way]='' cpu[$way]=''
    done
done
cat "$table"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($(sed -n '/^model name[[:space:]]*: /{s///p;q}' /proc/cpuinfo)), load average $(cut -d' ' -f1-3 /proc/loadavg), $runs runs, medians"
